// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli dongle-info: the header of a plugged-in dongle ("Read Dongle Info").

#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "HeaderOutput.h"

namespace {

int RunDongleInfo(const QStringList& arguments) {
    CliSession session(
        QStringLiteral("dongle-info"),
        {"CliAboutDongleInfo",
         {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json, CliOption::Log,
          CliOption::Addresses, CliOption::AllVersions, CliOption::HeaderOnly, CliOption::Checksum},
         {}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    if (session.isSet(CliOption::Checksum) && session.isSet(CliOption::HeaderOnly)) {
        return session.UsageError(session.Message("CliChecksumExcludes"));
    }
    if (!session.Setup()) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    // The header is printed once the action is over, the same way for every header (also one
    // without its magic, for which the dialog stays closed).
    session.shell().printHeaders = false;

    // The checksums need the data up to the header's highest data address, which takes as long
    // as a read of that much; --header-only reads the header alone, as the window's button does.
    const bool withChecksum = !session.isSet(CliOption::HeaderOnly);
    CommandReport& report = *CommandReport::Current();
    DongleRun run(session, {});
    run.fields().remove(QStringLiteral("file"));
    run.fields()[QStringLiteral("header")] = QJsonValue::Null;
    run.fields()[QStringLiteral("checksum")] = QJsonValue::Null;
    run.fields()[QStringLiteral("headerReadsAgree")] = QJsonValue::Null;

    DongleOutcome outcome;
    run.Begin();
    session.RunAction(
        [&]() { outcome = RunReadDongleInfo(state, session.console(), withChecksum); });
    const int status = CliSession::ExitStatus(outcome);
    std::optional<DataChecksum> checksum;
    if (outcome.completed) {
        run.fields()[QStringLiteral("header")] = HeaderJson(state.headerBuffer);
        run.fields()[QStringLiteral("headerReadsAgree")] = outcome.headerReadsAgree;
        if (withChecksum) {
            checksum = DongleRun::ChecksumOfRead(state);
            run.LogChecksum(checksum);
            run.fields()[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
        }
        if (!session.json()) {
            QTextStream(stdout) << HeaderText(state.headerBuffer, state.messageLanguage,
                                              session.addresses(), state.listAllProgramVersions);
        }
    }
    const int exitStatus = run.Finish(status, checksum);
    run.ReportTo(report);
    return exitStatus;
}

const CliCommandRegistrar kDongleInfoCommand({QStringLiteral("dongle-info"), "CliSummaryDongleInfo",
                                              RunDongleInfo});

}  // namespace
