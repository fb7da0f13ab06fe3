// marquell-cli dongle-info: the header of a plugged-in dongle ("Read Dongle Info").

#include <QCommandLineParser>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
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
    const QCommandLineOption jsonOption = CliSession::JsonOption();
    parser.addOption(jsonOption);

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

    DongleOutcome outcome;
    session.RunAction([&]() { outcome = RunReadDongleInfo(state, session.shell()); });
    if (outcome.completed) {
        const DecodedHeader decoded =
            DecodeHeader(state.headerBuffer, state.messageLanguage, session.addresses(),
                         state.listAllProgramVersions);
        QTextStream(stdout) << TerminalShell::HeaderOutput(
            state.headerBuffer, decoded, state.messageLanguage, parser.isSet(jsonOption));
    }
    return CliSession::ExitStatus(outcome);
}

const CliCommandRegistrar kDongleInfoCommand({QStringLiteral("dongle-info"),
                                              QStringLiteral("show the header of a plugged-in "
                                                             "dongle"),
                                              RunDongleInfo});

}  // namespace
