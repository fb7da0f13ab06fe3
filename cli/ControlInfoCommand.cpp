// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli control-info: the version block of a ZRC3 control ("Read ZRC-Control Info").

#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "DongleRun.h"
#include "HeaderOutput.h"
#include "ZRC3Driver.h"

namespace {

int RunControlInfo(const QStringList& arguments) {
    CliSession session(QStringLiteral("control-info"),
                       {"CliAboutControlInfo",
                        {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json,
                         CliOption::Log, CliOption::Addresses},
                        {}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    if (!session.Setup()) {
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
        run.fields()[QStringLiteral("header")] = HeaderJson(state.headerBuffer);
        if (!session.json()) {
            QTextStream(stdout) << HeaderText(state.headerBuffer, state.messageLanguage,
                                              session.addresses(), state.listAllProgramVersions);
        }
    }
    run.SetFound(outcome.search == rcOk);
    const int exitStatus = run.Finish(status, std::nullopt);
    state.controlDriver = nullptr;
    run.ReportTo(report);
    return exitStatus;
}

const CliCommandRegistrar kControlInfoCommand({QStringLiteral("control-info"),
                                               "CliSummaryControlInfo", RunControlInfo});

}  // namespace
