// marquell-cli read: a plugged-in dongle into a dongle file ("Dongle -> PC").

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "DongleWorkflows.h"

namespace {

int RunRead(const QStringList& arguments) {
    CliSession session(QStringLiteral("read"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads a dongle into FILE. The amount is the dongle header's highest data address unless "
        "--size gives it. The header goes to stdout, everything else to stderr. Exit status 0, "
        "or the result code of what failed: 133 the dongle holds no valid header and no --size "
        "was given (nothing is saved), 28 a page that --verify never read the same twice, 130 "
        "the file could not be written, 21 no dongle found, 29 stopped."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    session.AddCommonOptions(parser);
    session.AddHeaderOptions(parser, true);
    const QCommandLineOption sizeOption(
        QStringLiteral("size"),
        QStringLiteral("Read KB kilobytes instead (as the memory size "
                       "dialog would ask)."),
        QStringLiteral("KB"));
    parser.addOption(sizeOption);
    const QCommandLineOption verifyOption(
        QStringLiteral("verify"),
        QStringLiteral("Read every page twice; a page whose copies differ is read again, up to "
                       "three times, until two copies agree."));
    parser.addOption(verifyOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The dongle file to write."));

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 1)) {
        return *end;
    }
    const QStringList files = parser.positionalArguments();
    const bool sizeGiven = parser.isSet(sizeOption);
    if (sizeGiven && !QRegularExpression(QStringLiteral("^[0-9]{1,7}$"))
                          .match(parser.value(sizeOption))
                          .hasMatch()) {
        return session.UsageError(parser, QStringLiteral("--size takes a number of KB"));
    }

    CliSession::Markers markers;
    markers.maxAddressWin = sizeGiven;
    if (!session.Setup(parser, markers)) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    state.cmdLineFileName = files.first();
    state.verifyRead = parser.isSet(verifyOption);
    if (sizeGiven) {
        session.shell().memorySize = parser.value(sizeOption);
    }

    DongleOutcome outcome;
    session.RunAction([&]() { outcome = RunReadDongle(state, session.shell()); });
    return CliSession::ExitStatus(outcome);
}

const CliCommandRegistrar kReadCommand({QStringLiteral("read"),
                                        QStringLiteral("read a dongle into a dongle file"),
                                        RunRead});

}  // namespace
