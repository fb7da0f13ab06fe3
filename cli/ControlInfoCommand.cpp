// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli control-info: the version block of a ZRC3 control ("Read ZRC-Control Info").

#include <QCommandLineParser>
#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "DongleRun.h"
#include "HeaderDecoder.h"
#include "ZRC3Driver.h"

namespace {

int RunControlInfo(const QStringList& arguments) {
    CliSession session(QStringLiteral("control-info"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Finds a ZRC3 control in its bootstrap mode, starts the loaders and shows the control's "
        "version block as a header on stdout; the search and the messages go to stderr. Exit "
        "status 0, or the code of the failing step: 19 no control, 34 / 50 a loader not "
        "acknowledged, 66 the version read failed, 29 cancelled."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    session.AddCommonOptions(parser);
    session.AddHeaderOptions(parser, false);

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 0)) {
        return *end;
    }

    if (!session.Setup(parser, {})) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    TZRC3Driver driver(state.savedComPort, session.pump(), session.MakePort(), session.directory());
    state.controlDriver = &driver;
    session.shell().printHeaders = false;
    CommandReport& report = *CommandReport::Current();
    report.SetDomain(CommandReport::Domain::Control);
    DongleRun run(session, {});
    run.SetDomain(CommandReport::Domain::Control);
    run.fields().remove(QStringLiteral("file"));
    run.fields()[QStringLiteral("header")] = QJsonValue::Null;

    ControlOutcome outcome;
    run.Begin();
    session.RunAction([&]() { outcome = RunReadControlInfo(state, session.console()); });
    const int status = outcome.completed ? 0 : outcome.failure;
    if (outcome.completed) {
        run.fields()[QStringLiteral("header")] = CommandReport::HeaderObject(state.headerBuffer);
        if (!session.json()) {
            const DecodedHeader decoded =
                DecodeHeader(state.headerBuffer, state.messageLanguage, session.addresses(),
                             state.listAllProgramVersions);
            QTextStream(stdout) << TerminalShell::FormatHeader(decoded, state.messageLanguage);
        }
    }
    run.SetFound(outcome.search == rcOk);
    run.Finish(status, std::nullopt);
    state.controlDriver = nullptr;
    report.Merge(run.fields());
    report.SetCause(run.cause());
    return status;
}

const CliCommandRegistrar kControlInfoCommand(
    {QStringLiteral("control-info"), QStringLiteral("show the version block of a ZRC3 control"),
     RunControlInfo});

}  // namespace
