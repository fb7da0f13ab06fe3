// marquell-cli control-info: the version block of a ZRC3 control ("Read ZRC-Control Info").

#include <QCommandLineParser>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "ControlWorkflows.h"
#include "DevicePort.h"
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
    const QCommandLineOption jsonOption = CliSession::JsonOption();
    parser.addOption(jsonOption);

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 0)) {
        return *end;
    }

    if (!session.Setup(parser, {})) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    TZRC3Driver driver(state.savedComPort, session.pump(), std::make_unique<DevicePort>(),
                       session.directory());
    state.controlDriver = &driver;
    session.shell().printHeaders = false;

    ControlOutcome outcome;
    session.RunAction([&]() { outcome = RunReadControlInfo(state, session.shell()); });
    state.controlDriver = nullptr;
    if (!outcome.completed) {
        return outcome.failure;
    }
    const DecodedHeader decoded = DecodeHeader(state.headerBuffer, state.messageLanguage,
                                               session.addresses(), state.listAllProgramVersions);
    QTextStream(stdout) << TerminalShell::HeaderOutput(
        state.headerBuffer, decoded, state.messageLanguage, parser.isSet(jsonOption));
    return 0;
}

const CliCommandRegistrar kControlInfoCommand(
    {QStringLiteral("control-info"), QStringLiteral("show the version block of a ZRC3 control"),
     RunControlInfo});

}  // namespace
