// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli dongle-info: the header of a plugged-in dongle ("Read Dongle Info").

#include <QCommandLineParser>
#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "HeaderDecoder.h"

namespace {

int RunDongleInfo(const QStringList& arguments) {
    CliSession session(QStringLiteral("dongle-info"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the header of a plugged-in dongle on stdout, as 'marquell-cli info' shows the "
        "header of a file; the search and the messages go to stderr."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    session.AddCommonOptions(parser);
    session.AddHeaderOptions(parser, true);
    const QCommandLineOption checksumOption(
        QStringLiteral("checksum"),
        QStringLiteral("Also read the data up to the header's highest data address and report "
                       "its SHA-256 and CRC-32 (as long as a read of that much)."));
    parser.addOption(checksumOption);

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 0)) {
        return *end;
    }

    if (!session.Setup(parser, {})) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    // The header is printed once the action is over, the same way for every header (also one
    // without its magic, for which the dialog stays closed).
    session.shell().printHeaders = false;

    const bool withChecksum = parser.isSet(checksumOption);
    CommandReport& report = *CommandReport::Current();
    DongleRun run(session, {});
    run.fields().remove(QStringLiteral("file"));
    run.fields()[QStringLiteral("header")] = QJsonValue::Null;
    run.fields()[QStringLiteral("checksum")] = QJsonValue::Null;

    DongleOutcome outcome;
    run.Begin();
    session.RunAction(
        [&]() { outcome = RunReadDongleInfo(state, session.console(), withChecksum); });
    const int status = CliSession::ExitStatus(outcome);
    std::optional<DataChecksum> checksum;
    if (outcome.completed) {
        run.fields()[QStringLiteral("header")] = CommandReport::HeaderObject(state.headerBuffer);
        if (withChecksum) {
            checksum = DongleRun::ChecksumOfRead(state);
            run.LogChecksum(checksum);
            run.fields()[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
        }
        if (!session.json()) {
            const DecodedHeader decoded =
                DecodeHeader(state.headerBuffer, state.messageLanguage, session.addresses(),
                             state.listAllProgramVersions);
            QTextStream(stdout) << TerminalShell::FormatHeader(decoded, state.messageLanguage);
        }
    }
    run.Finish(status, checksum);
    report.Merge(run.fields());
    report.SetCause(run.cause());
    return status;
}

const CliCommandRegistrar kDongleInfoCommand({QStringLiteral("dongle-info"),
                                              QStringLiteral("show the header of a plugged-in "
                                                             "dongle"),
                                              RunDongleInfo});

}  // namespace
