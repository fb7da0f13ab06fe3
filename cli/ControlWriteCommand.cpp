// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli control-write: a dongle file into a ZRC3 control ("PC -> ZRC-Control").

#include <QJsonObject>
#include <QTextStream>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "DisplayWidth.h"
#include "DongleRun.h"
#include "FileChecks.h"
#include "HeaderOutput.h"
#include "ZRC3Driver.h"

namespace {

int RunControlWrite(const QStringList& arguments) {
    CliSession session(QStringLiteral("control-write"),
                       {"CliAboutControlWrite",
                        {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json,
                         CliOption::Log, CliOption::Addresses},
                        {{"FILE", "CliFileControlWrite"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QStringList& files = session.files();
    if (!session.Setup()) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    TZRC3Driver driver(state.savedComPort, session.pump(), session.MakePort(), session.directory());
    state.controlDriver = &driver;
    CommandReport& report = *CommandReport::Current();
    report.SetDomain(CommandReport::Domain::Control);
    DongleRun run(session, files.first());
    run.SetDomain(CommandReport::Domain::Control);
    run.fields()[QStringLiteral("header")] = QJsonValue::Null;

    // A file that cannot be programmed is found out before a control is searched or erased.
    const SourceCheck source = CheckSourceFile(files.first());
    int status = source.code;
    run.Begin();
    if (!source.ok) {
        session.console().Log(state.Text(SourceMessageKey(source)));
        session.console().Log(source.problem);
        run.SetCause(source.problem);
        run.SetFound(false);
    } else {
        ControlOutcome outcome;
        session.RunAction(
            [&]() { outcome = RunWriteControl(state, session.console(), files.first()); });
        // The desktop program's exit code is the search result; a script needs the failing step.
        status = outcome.completed ? 0 : outcome.failure;
        if (status == rcDongleNotValid) {
            const Catalogue& catalogue = Catalogue::Builtin();
            report.SetFailure(status,
                              JoinSentences(catalogue.Text(QStringLiteral("WrongControl"), 1),
                                            catalogue.Text(QStringLiteral("NOVORIRI"), 1)));
        }
        if (source.regular) {
            run.fields()[QStringLiteral("header")] =
                HeaderJson(DongleRun::HeaderOfFile(source.bytes));
        }
        run.SetFound(outcome.search == rcOk);
    }
    const int exitStatus = run.Finish(status, std::nullopt);
    state.controlDriver = nullptr;
    run.ReportTo(report);
    return exitStatus;
}

const CliCommandRegistrar kControlWriteCommand({QStringLiteral("control-write"),
                                                "CliSummaryControlWrite", RunControlWrite});

}  // namespace
