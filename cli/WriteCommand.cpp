// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli write: a dongle file into a plugged-in dongle ("PC -> Dongle").

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "FileChecks.h"
#include "Gang.h"
#include "PortDirectory.h"
#include "Station.h"

namespace {

// The check boxes of the "Write-Actions" dialog from a list such as "erase,program-and-verify".
// As in the dialog, "program-and-verify" excludes "program" and "verify".
std::optional<WriteActions> ParseActions(const QString& list, const CliSession& session,
                                         QString* problem) {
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
            *problem = session.Text("CliUnknownAction") + raw.trimmed() + u'\'';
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
        *problem = session.Text("CliProgramAndVerifyExcludes");
        return std::nullopt;
    }
    return actions;
}

// Fails the run of a source file that the check refused, before any port is opened.
int RefuseSource(CliSession& session, DongleRun& run, const SourceCheck& source) {
    for (const char* key : {"header", "checksum", "bytes", "dongleBefore"}) {
        run.fields()[QLatin1String(key)] = QJsonValue::Null;
    }
    session.console().Log(session.state().Text(QStringLiteral("ErrorFileNotReadable")));
    session.console().Log(source.problem);
    run.SetCause(source.problem);
    run.Finish(rcFileNotReadable, std::nullopt);
    return rcFileNotReadable;
}

// One dongle from `source` (checked): the workflow writes, and the run gets the file's header and
// checksum, the header the dongle had and the byte counts.
int WriteOneDongle(CliSession& session, DongleRun& run, const SourceCheck& source) {
    ProgramState& state = session.state();
    state.cmdLineFileName = run.fields().value(QStringLiteral("file")).toString();
    QJsonObject& fields = run.fields();
    for (const char* key : {"header", "checksum", "bytes", "dongleBefore"}) {
        fields[QLatin1String(key)] = QJsonValue::Null;
    }

    DongleOutcome outcome;
    run.Begin();
    session.RunAction([&]() { outcome = RunWriteDongle(state, session.console()); });
    const int status = CliSession::ExitStatus(outcome);

    // What was written and verified, as the workflow loaded it (a station's file may change
    // between two dongles); short of that, the file as it was checked.
    std::optional<DataChecksum> checksum;
    if (outcome.completed) {
        checksum = DongleRun::ChecksumOfLoaded(state);
        HeaderBuffer header;
        std::copy_n(state.memoryImage.Data(), header.size(), header.data());
        fields[QStringLiteral("header")] = CommandReport::HeaderObject(header);
    } else if (source.regular) {
        checksum = DongleRun::ChecksumOfFile(source.bytes);
        fields[QStringLiteral("header")] =
            CommandReport::HeaderObject(DongleRun::HeaderOfFile(source.bytes));
    }
    fields[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
    if (outcome.completed) {
        run.LogChecksum(checksum);
        fields[QStringLiteral("bytes")] =
            QJsonObject{{QStringLiteral("loaded"), qint64{state.memoryImage.imageMaxAddress} + 1}};
    }
    if (run.HeaderRead()) {
        fields[QStringLiteral("dongleBefore")] = CommandReport::HeaderObject(state.headerBuffer);
    }
    run.Finish(status, checksum);
    return status;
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
    const QCommandLineOption stationOption(
        QStringLiteral("station"),
        QStringLiteral("Station mode: program one dongle after another as they are plugged into "
                       "the adapter, until Ctrl-C; answers every question with Yes."));
    const QCommandLineOption portsOption(
        QStringLiteral("ports"),
        QStringLiteral("Gang programming: one dongle on each of these ports at the same time "
                       "(device paths or COMn, comma separated; a sim: device as a --ports of its "
                       "own), one process each; answers every question with Yes."),
        QStringLiteral("LIST"));
    const QCommandLineOption allOstraboxesOption(
        QStringLiteral("all-ostraboxes"),
        QStringLiteral("Gang programming on every Ostrabox of the port list."));
    parser.addOptions(
        {actionsOption, eraseAllOption, stationOption, portsOption, allOstraboxesOption});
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
        actions = ParseActions(parser.value(actionsOption), session, &problem);
        if (!actions) {
            return session.UsageError(parser, problem);
        }
    }

    const bool gang = parser.isSet(portsOption) || parser.isSet(allOstraboxesOption);
    if (gang && (parser.isSet(QStringLiteral("port")) ||
                 (parser.isSet(portsOption) && parser.isSet(allOstraboxesOption)))) {
        return session.UsageError(parser, QStringLiteral("--port, --ports and --all-ostraboxes "
                                                         "exclude each other"));
    }
    if (parser.isSet(stationOption) && !gang && !parser.isSet(QStringLiteral("port"))) {
        return session.UsageError(parser, QStringLiteral("--station watches one adapter: give "
                                                         "its --port"));
    }

    CliSession::Markers markers;
    markers.actionWin = actions.has_value();
    if (!session.Setup(parser, markers)) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    state.eraseAll = parser.isSet(eraseAllOption);
    session.shell().writeActions = actions;

    CommandReport& report = *CommandReport::Current();
    WriteActions chosen;
    chosen.program = chosen.verify = !state.defaultProgramAndVerify;
    chosen.programAndVerify = state.defaultProgramAndVerify;
    report.Set(
        QStringLiteral("actions"),
        QJsonArray::fromStringList(
            TerminalShell::ActionNames(actions.value_or(chosen)).split(u',', Qt::SkipEmptyParts)));

    DongleRun run(session, files.first());
    // A file that cannot be written is found out before a dongle is searched or erased.
    const SourceCheck source = CheckSourceFile(files.first());
    if (!source.ok) {
        const int status = RefuseSource(session, run, source);
        report.Merge(run.fields());
        report.SetCause(run.cause());
        return status;
    }
    if (gang) {
        QList<Gang::Port> ports;
        const PortDirectory directory = PortDirectory::FromEnvironment();
        if (parser.isSet(allOstraboxesOption)) {
            for (const PortEntry& entry : directory.Entries()) {
                if (entry.ostrabox) {
                    ports.append({QStringLiteral("COM%1").arg(entry.number), entry.device});
                }
            }
        } else {
            static const QRegularExpression kCom(QStringLiteral("^COM([0-9]+)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
            // A sim: device keeps the commas of its settings; it may be given as a --ports of
            // its own.
            QStringList names;
            for (const QString& value : parser.values(portsOption)) {
                names << (value.startsWith(QLatin1String(DevicePort::kVirtualPrefix))
                              ? QStringList{value}
                              : value.split(u',', Qt::SkipEmptyParts));
            }
            for (const QString& name : names) {
                const QRegularExpressionMatch com = kCom.match(name.trimmed());
                const std::optional<PortEntry> entry =
                    com.hasMatch() ? directory.Find(com.captured(1).toInt()) : std::nullopt;
                ports.append({name.trimmed(), entry ? entry->device : name.trimmed()});
            }
        }
        if (ports.isEmpty()) {
            session.console().Log(state.Text(QStringLiteral("ErrorDongleNotFound")));
            return rcDongleNotFound;
        }
        QStringList worker{QStringLiteral("write"),
                           QStringLiteral("--lang=") + parser.value(QStringLiteral("lang"))};
        if (actions) {
            worker << QStringLiteral("--actions=") + parser.value(actionsOption);
        }
        if (parser.isSet(eraseAllOption)) {
            worker << QStringLiteral("--erase-all");
        }
        if (parser.isSet(stationOption)) {
            worker << QStringLiteral("--station");
        }
        if (parser.isSet(QStringLiteral("log"))) {
            worker << QStringLiteral("--log=") + parser.value(QStringLiteral("log"));
        }
        worker << QStringLiteral("--") << files.first();
        Gang programs(ports, worker, state.messageLanguage, session.json());
        const int status = programs.Run();
        report.Set(QStringLiteral("file"), files.first());
        report.Set(QStringLiteral("gang"), programs.Report());
        return status;
    }
    if (!parser.isSet(stationOption)) {
        const int status = WriteOneDongle(session, run, source);
        report.Merge(run.fields());
        report.SetCause(run.cause());
        return status;
    }

    // The technician's plugging in is the answer to every question.
    session.shell().assumeYes = true;
    Station station(session);
    const int status =
        station.Run([&]() { return files.first(); },
                    [&](DongleRun& dongle) { return WriteOneDongle(session, dongle, source); });
    report.Set(QStringLiteral("file"), files.first());
    report.Set(QStringLiteral("station"), station.Report());
    return status;
}

const CliCommandRegistrar kWriteCommand({QStringLiteral("write"),
                                         QStringLiteral("write a dongle file into a dongle"),
                                         RunWrite});

}  // namespace
