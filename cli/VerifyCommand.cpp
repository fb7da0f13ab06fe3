// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli verify: compares a plugged-in dongle with a dongle file, without erasing it.

#include <QJsonObject>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleDriver.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "FileChecks.h"
#include "HeaderOutput.h"

namespace {

// How many differing ranges the log names at the end; the JSON has them all.
constexpr int kRangesLogged = 8;

int RunVerify(const QStringList& arguments) {
    CliSession session(QStringLiteral("verify"),
                       {"CliAboutVerify",
                        {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json,
                         CliOption::Log, CliOption::Addresses, CliOption::AllVersions},
                        {{"FILE", "CliFileVerify"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QStringList& files = session.files();
    if (!session.Setup()) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    ProductionShell& console = session.console();
    CommandReport& report = *CommandReport::Current();
    DongleRun run(session, files.first());
    QJsonObject& fields = run.fields();
    for (const char* key : {"header", "checksum", "dongle", "differences"}) {
        fields[QLatin1String(key)] = QJsonValue::Null;
    }

    const SourceCheck source = CheckSourceFile(files.first());
    int status = source.code;
    std::optional<DataChecksum> checksum;
    run.Begin();
    if (!source.ok) {
        console.Log(state.Text(SourceMessageKey(source)));
        console.Log(source.problem);
        run.SetCause(source.problem);
    } else {
        console.ClearDifferences();
        DongleOutcome outcome;
        session.RunAction([&]() { outcome = RunVerifyDongle(state, console, files.first()); });
        status = CliSession::ExitStatus(outcome);

        if (source.regular) {
            checksum = DongleRun::ChecksumOfFile(source.bytes);
            fields[QStringLiteral("header")] = HeaderJson(DongleRun::HeaderOfFile(source.bytes));
        } else if (outcome.completed) {
            checksum = DongleRun::ChecksumOfLoaded(state);
        }
        if (outcome.completed) {
            run.LogChecksum(checksum);
        }
        if (run.HeaderRead()) {
            fields[QStringLiteral("dongle")] = HeaderJson(state.headerBuffer);
        }
        if (status == rcCompareNotOK) {
            console.Log(state.Text(QStringLiteral("DifferingAddresses")) +
                        console.differences().Summary(kRangesLogged));
            fields[QStringLiteral("differences")] = console.differences().Json();
        }
    }
    fields[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
    const int exitStatus = run.Finish(status, checksum);
    run.ReportTo(report);
    return exitStatus;
}

const CliCommandRegistrar kVerifyCommand({QStringLiteral("verify"), "CliSummaryVerify", RunVerify});

}  // namespace
