// marquell-cli control-write: a dongle file into a ZRC3 control ("PC -> ZRC-Control").

#include <QCommandLineParser>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "ZRC3Driver.h"

namespace {

int RunControlWrite(const QStringList& arguments) {
    CliSession session(QStringLiteral("control-write"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Programs a ZRC3 control from FILE: checks that the file is for this control, starts the "
        "loaders, erases the control and writes the file's machine range. The headers go to "
        "stdout, everything else to stderr. Exit status 0, or the code of the failing step: 19 "
        "no control, 34 / 50 a loader not acknowledged, 81 erase, 86 block write, 87 stopped, "
        "17 a file for another control, 128 / 129 the file could not be read, 129 also a "
        "machine range that cannot be programmed, 29 cancelled."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    session.AddCommonOptions(parser);
    session.AddHeaderOptions(parser, false);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The dongle file to program."));

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 1)) {
        return *end;
    }
    const QStringList files = parser.positionalArguments();

    if (!session.Setup(parser, {})) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    state.cmdLineFileName = files.first();
    TZRC3Driver driver(state.savedComPort, session.pump(), std::make_unique<DevicePort>(),
                       session.directory());
    state.controlDriver = &driver;

    ControlOutcome outcome;
    session.RunAction([&]() { outcome = RunWriteControl(state, session.shell()); });
    state.controlDriver = nullptr;
    // The desktop program's exit code is the search result; a script needs the failing step.
    return outcome.completed ? 0 : outcome.failure;
}

const CliCommandRegistrar kControlWriteCommand({QStringLiteral("control-write"),
                                                QStringLiteral("program a ZRC3 control from a "
                                                               "dongle file"),
                                                RunControlWrite});

}  // namespace
