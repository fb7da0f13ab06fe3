// marquell-cli write: a dongle file into a plugged-in dongle ("PC -> Dongle").

#include <QCommandLineParser>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "DongleWorkflows.h"

namespace {

// The check boxes of the "Write-Actions" dialog from a list such as "erase,program-and-verify".
// As in the dialog, "program-and-verify" excludes "program" and "verify".
std::optional<WriteActions> ParseActions(const QString& list, QString* problem) {
    WriteActions actions;
    actions.erase = actions.blankCheck = actions.program = actions.verify =
        actions.programAndVerify = false;
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("erase")) {
            actions.erase = true;
        } else if (name == QLatin1String("blank-check")) {
            actions.blankCheck = true;
        } else if (name == QLatin1String("program")) {
            actions.program = true;
        } else if (name == QLatin1String("verify")) {
            actions.verify = true;
        } else if (name == QLatin1String("program-and-verify")) {
            actions.programAndVerify = true;
        } else {
            *problem = QStringLiteral("unknown action '%1'").arg(raw.trimmed());
            return std::nullopt;
        }
    }
    // An empty list would run nothing and still end with "Dongle is ready.".
    if (!actions.erase && !actions.blankCheck && !actions.program && !actions.verify &&
        !actions.programAndVerify) {
        *problem = QStringLiteral("--actions needs at least one action");
        return std::nullopt;
    }
    if (actions.programAndVerify && (actions.program || actions.verify)) {
        *problem = QStringLiteral("program-and-verify excludes program and verify");
        return std::nullopt;
    }
    return actions;
}

int RunWrite(const QStringList& arguments) {
    CliSession session(QStringLiteral("write"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes FILE into a dongle: erase, then program and verify unless --actions says "
        "otherwise. The dongle's current header goes to stdout, everything else to stderr."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    session.AddCommonOptions(parser);
    const QCommandLineOption actionsOption(
        QStringLiteral("actions"),
        QStringLiteral("The actions to run, comma separated, from erase, blank-check, program, "
                       "verify, program-and-verify (they always run in that order)."),
        QStringLiteral("LIST"));
    const QCommandLineOption eraseAllOption(
        QStringLiteral("erase-all"),
        QStringLiteral("Erase and blank-check the whole dongle, not only the sectors the file "
                       "uses."));
    parser.addOptions({actionsOption, eraseAllOption});
    session.AddHeaderOptions(parser, true);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The dongle file to write."));

    if (const std::optional<int> end = session.ParseArguments(parser, helpOption, arguments, 1)) {
        return *end;
    }
    const QStringList files = parser.positionalArguments();
    std::optional<WriteActions> actions;
    if (parser.isSet(actionsOption)) {
        QString problem;
        actions = ParseActions(parser.value(actionsOption), &problem);
        if (!actions) {
            return session.UsageError(parser, problem);
        }
    }

    CliSession::Markers markers;
    markers.actionWin = actions.has_value();
    if (!session.Setup(parser, markers)) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    state.cmdLineFileName = files.first();
    state.eraseAll = parser.isSet(eraseAllOption);
    session.shell().writeActions = actions;

    DongleOutcome outcome;
    session.RunAction([&]() { outcome = RunWriteDongle(state, session.shell()); });
    return CliSession::ExitStatus(outcome);
}

const CliCommandRegistrar kWriteCommand({QStringLiteral("write"),
                                         QStringLiteral("write a dongle file into a dongle"),
                                         RunWrite});

}  // namespace
