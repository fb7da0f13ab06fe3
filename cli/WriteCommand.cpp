// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli write: a dongle file into a plugged-in dongle ("PC -> Dongle").

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DongleHeader.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "FileChecks.h"
#include "Gang.h"
#include "HeaderDecoder.h"
#include "HeaderOutput.h"
#include "HexText.h"
#include "PinnedImage.h"
#include "PortDirectory.h"
#include "ResultCode.h"
#include "Station.h"

namespace {

// The check boxes of the "Write-Actions" dialog from a list such as "erase,program-and-verify".
// As in the dialog, "program-and-verify" excludes "program" and "verify".
std::optional<WriteActions> ParseActions(const QString& list, const CliSession& session,
                                         CliMessage* problem) {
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
            *problem = session.Message("CliUnknownAction") + raw.trimmed() + QStringLiteral("'");
            return std::nullopt;
        }
    }
    // An empty list would run nothing and still end with "Dongle is ready.".
    if (!actions.erase && !actions.blankCheck && !actions.program && !actions.verify &&
        !actions.programAndVerify) {
        *problem = session.Message("CliActionsNeedOne");
        return std::nullopt;
    }
    if (actions.programAndVerify && (actions.program || actions.verify)) {
        *problem = session.Message("CliProgramAndVerifyExcludes");
        return std::nullopt;
    }
    return actions;
}

// The ports of a gang: every Ostrabox of the port list, or the --ports names (COMn as the port list
// has it). False with `problem` for a name that is no port of this system or names no device, and
// for a --ports that names none at all.
bool GangPorts(const CliSession& session, bool allOstraboxes, QList<Gang::Port>& ports,
               CliMessage& problem) {
    const PortDirectory directory = PortDirectory::FromEnvironment();
    if (allOstraboxes) {
        for (const PortEntry& entry : directory.Entries()) {
            if (!entry.ostrabox) {
                continue;
            }
            if (PortDirectory::NamesNoDevice(entry.device)) {
                problem = CliMessage::Same(QStringLiteral("MARQUELL_PORTS: ") + entry.device) +
                          session.Message("CliNamesNoDevice");
                return false;
            }
            ports.append({QStringLiteral("COM%1").arg(entry.number), entry.device});
        }
        return true;
    }
    static const QRegularExpression kCom(QStringLiteral("^COM([0-9]+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A sim: device keeps the commas of its settings; it may be given as a --ports of its own.
    QStringList names;
    for (const QString& value : session.values(CliOption::Ports)) {
        names << (value.startsWith(QLatin1String(DevicePort::kVirtualPrefix))
                      ? QStringList{value}
                      : value.split(u',', Qt::SkipEmptyParts));
    }
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch com = kCom.match(name);
        QString device = name;
        if (com.hasMatch()) {
            const std::optional<PortEntry> entry = directory.Find(com.captured(1).toInt());
            if (!entry) {
                problem = CliMessage::Same(name) + session.Message("CliNotAPort");
                return false;
            }
            device = entry->device;
        }
        if (PortDirectory::NamesNoDevice(device)) {
            problem = CliMessage::Same(name) + session.Message("CliNamesNoDevice");
            return false;
        }
        ports.append({name, device});
    }
    if (ports.isEmpty()) {
        problem = session.Message("CliPortsNeedOne");
        return false;
    }
    return true;
}

// Fails the run of a source file that was refused before any port is opened: the message of
// `key`, then the problem; `code` is the result.
int RefuseSource(CliSession& session, DongleRun& run, const QString& key, const QString& problem,
                 ResultCode code) {
    for (const char* key : {"header", "checksum", "bytes", "dongleBefore"}) {
        run.fields()[QLatin1String(key)] = QJsonValue::Null;
    }
    session.console().Log(session.state().Text(key));
    session.console().Log(problem);
    run.SetCause(problem);
    return run.Finish(code, std::nullopt);
}

// One dongle from `source` (checked): the workflow writes the file `request` names (the file
// itself, or the copy a run pinned), and the run gets the file's header and checksum, the header
// the dongle had and the byte counts.
int WriteOneDongle(CliSession& session, DongleRun& run, const SourceCheck& source,
                   const WriteRequest& request) {
    ProgramState& state = session.state();
    QJsonObject& fields = run.fields();
    for (const char* key : {"header", "checksum", "bytes", "dongleBefore"}) {
        fields[QLatin1String(key)] = QJsonValue::Null;
    }

    DongleOutcome outcome;
    run.Begin();
    session.RunAction([&]() { outcome = RunWriteDongle(state, session.console(), request); });
    const int status = CliSession::ExitStatus(outcome);

    // What was written and verified, as the workflow loaded it; short of that, the file as it was
    // checked.
    std::optional<DataChecksum> checksum;
    // After a failure what the dongle holds is not known: it may be erased, half written, or
    // untouched.
    QString dongleIdAfter;
    if (outcome.completed) {
        checksum = DongleRun::ChecksumOfLoaded(state);
        HeaderBuffer header;
        std::copy_n(state.memoryImage.Data(), header.size(), header.data());
        fields[QStringLiteral("header")] = HeaderJson(header);
        if (status == 0 && HasHeaderMagic(header)) {
            dongleIdAfter = HexWord(DecodeHeaderFields(header).dongleId);
        }
    } else if (!source.bytes.isEmpty() || source.regular) {
        checksum = DongleRun::ChecksumOfFile(source.bytes);
        fields[QStringLiteral("header")] = HeaderJson(DongleRun::HeaderOfFile(source.bytes));
    }
    fields[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
    if (outcome.completed) {
        run.LogChecksum(checksum);
        fields[QStringLiteral("bytes")] =
            QJsonObject{{QStringLiteral("loaded"), outcome.loadedBytes}};
    }
    if (run.HeaderRead()) {
        fields[QStringLiteral("dongleBefore")] = HeaderJson(state.headerBuffer);
    }
    run.SetDongleIdAfter(dongleIdAfter);
    return run.Finish(status, checksum);
}

// The file a station or a release procedure asks for: `image` checked against --expect-sha256.
// Empty when it is that file; otherwise the problem, logged.
QString CheckExpectedImage(CliSession& session, const PinnedImage& image) {
    const QString expected = session.value(CliOption::ExpectSha256).toLower();
    const QString actual = image.Sha256Hex();
    if (expected.isEmpty() || expected == actual) {
        return {};
    }
    session.console().Log(session.Text("FileNotExpected") + image.path() +
                          QStringLiteral(", SHA-256 = ") + actual);
    return image.path() + QStringLiteral(": SHA-256 ") + actual + QStringLiteral(", expected ") +
           expected;
}

int RunWrite(const QStringList& arguments) {
    CliSession session(
        QStringLiteral("write"),
        {"CliAboutWrite",
         {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json, CliOption::Log,
          CliOption::Records, CliOption::OnResult, CliOption::OnResultTimeout, CliOption::Actions,
          CliOption::EraseAll, CliOption::WriteStation, CliOption::Ports, CliOption::AllOstraboxes,
          CliOption::ExpectSha256, CliOption::Addresses, CliOption::AllVersions},
         {{"FILE", "CliFileWrite"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QStringList& files = session.files();
    std::optional<WriteActions> actions;
    if (session.isSet(CliOption::Actions)) {
        CliMessage problem;
        actions = ParseActions(session.value(CliOption::Actions), session, &problem);
        if (!actions) {
            return session.UsageError(problem);
        }
    }
    const bool expectSha256 = session.isSet(CliOption::ExpectSha256);
    if (expectSha256 && !QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{64}$"))
                             .match(session.value(CliOption::ExpectSha256))
                             .hasMatch()) {
        return session.UsageError(session.Message("CliExpectSha256Hex"));
    }

    const bool stationMode = session.isSet(CliOption::WriteStation);
    const bool allOstraboxes = session.isSet(CliOption::AllOstraboxes);
    const bool gang = session.isSet(CliOption::Ports) || allOstraboxes;
    if (gang &&
        (session.isSet(CliOption::Port) || (session.isSet(CliOption::Ports) && allOstraboxes))) {
        return session.UsageError(session.Message("CliGangExcludes"));
    }
    if (stationMode && !gang && !session.isSet(CliOption::Port)) {
        return session.UsageError(session.Message("CliStationNeedsPort"));
    }

    // The gang's ports are known before anything else is set up, so that a list that names no
    // device is a usage error like any other of the command line.
    QList<Gang::Port> ports;
    if (gang) {
        CliMessage problem;
        if (!GangPorts(session, allOstraboxes, ports, problem)) {
            return session.UsageError(problem);
        }
    }

    if (!session.Setup()) {
        return kUsageError;
    }
    ProgramState& state = session.state();
    state.eraseAll = session.isSet(CliOption::EraseAll);

    CommandReport& report = *CommandReport::Current();
    report.Set(QStringLiteral("actions"),
               QJsonArray::fromStringList(
                   TerminalShell::ActionNames(actions.value_or(PresetWriteActions(state)))
                       .split(u',', Qt::SkipEmptyParts)));
    if (!gang) {
        report.Set(QStringLiteral("runId"), session.runId());
        report.Set(QStringLiteral("records"), session.RecordsReport());
    }

    DongleRun run(session, files.first());
    // A file that cannot be written is found out before a dongle is searched or erased. A
    // station and a release procedure take the file's bytes once, even from a pipe, and work from
    // that copy alone. (The workers of a gang read the file each.)
    const bool pinAlways = (stationMode || expectSha256) && !gang;
    const SourceCheck source =
        pinAlways ? ReadSourceFile(files.first()) : CheckSourceFile(files.first());
    const auto refuse = [&](const QString& key, const QString& problem, ResultCode code) {
        const int status = RefuseSource(session, run, key, problem, code);
        run.ReportTo(report);
        // Refused before a gang started, the object is that of one write.
        report.Set(QStringLiteral("runId"), session.runId());
        report.Set(QStringLiteral("records"), session.RecordsReport());
        return status;
    };
    if (!source.ok) {
        return refuse(SourceMessageKey(source), source.problem, source.code);
    }
    std::optional<PinnedImage> image;
    if (source.regular || pinAlways) {
        QString problem;
        image = PinnedImage::Pin(files.first(), source.bytes, source.regular,
                                 session.state().programDirectory, &problem);
        if (!image) {
            return refuse(QStringLiteral("ErrorFileNotReadable"), problem, rcFileNotReadable);
        }
        const QString unexpected = CheckExpectedImage(session, *image);
        if (!unexpected.isEmpty()) {
            return refuse(QStringLiteral("ErrorFileNotReadable"), unexpected, rcFileNotReadable);
        }
    }
    const WriteRequest request{image ? image->copyPath() : files.first(), actions};

    if (gang) {
        if (ports.isEmpty()) {
            // --all-ostraboxes, and no Ostrabox among the ports.
            session.console().Log(state.Text(QStringLiteral("ErrorDongleNotFound")));
            report.Set(QStringLiteral("file"), files.first());
            report.Set(QStringLiteral("gang"), QJsonArray());
            return rcDongleNotFound;
        }
        QStringList worker{QStringLiteral("write"),
                           QStringLiteral("--lang=") + session.value(CliOption::Lang)};
        if (actions) {
            worker << QStringLiteral("--actions=") + session.value(CliOption::Actions);
        }
        if (session.isSet(CliOption::EraseAll)) {
            worker << QStringLiteral("--erase-all");
        }
        if (stationMode) {
            worker << QStringLiteral("--station");
        }
        if (session.isSet(CliOption::Log)) {
            worker << QStringLiteral("--log=") + session.value(CliOption::Log);
        }
        if (session.isSet(CliOption::Records)) {
            worker << QStringLiteral("--records=") + session.value(CliOption::Records);
        }
        if (session.isSet(CliOption::OnResult)) {
            worker << QStringLiteral("--on-result=") + session.value(CliOption::OnResult)
                   << QStringLiteral("--on-result-timeout=") +
                          session.value(CliOption::OnResultTimeout);
        }
        // Every worker programs the bytes checked here, whatever happens to the file while they
        // start; a file that a pipe gave once cannot be read again by them.
        if (source.regular) {
            worker << QStringLiteral("--expect-sha256=") + image->Sha256Hex();
        }
        worker << QStringLiteral("--") << files.first();
        Gang programs(ports, worker, state.messageLanguage, session.json());
        const int status = programs.Run();
        report.Set(QStringLiteral("file"), files.first());
        report.Set(QStringLiteral("gang"), programs.Report());
        return status;
    }
    if (!stationMode) {
        const int status = WriteOneDongle(session, run, source, request);
        run.ReportTo(report);
        report.Set(QStringLiteral("records"), session.RecordsReport());
        return status;
    }

    // The technician's plugging in is the answer to every question.
    session.shell().assumeYes = true;
    session.console().Log(session.Text("StationImage") + files.first() +
                          QStringLiteral(", SHA-256 = ") + image->Sha256Hex());
    Station station(session);
    station.SetGuard([&]() -> std::optional<Station::Failure> {
        QString shaNow;
        const PinnedImage::OnDisk onDisk = image->Check(&shaNow);
        if (onDisk == PinnedImage::OnDisk::Same) {
            return std::nullopt;
        }
        const QString now = onDisk == PinnedImage::OnDisk::Gone
                                ? QStringLiteral("gone")
                                : QStringLiteral("SHA-256 ") + shaNow;
        session.console().Log(session.Text("StationFileChanged") + files.first() +
                              QStringLiteral(" (") + now + u')');
        return Station::Failure{
            rcFileNotReadable,
            CommandReport::EnglishText(QStringLiteral("StationFileChanged")) + files.first(),
            files.first() + QStringLiteral(": changed since the station loaded it (") + now +
                QStringLiteral(", loaded SHA-256 ") + image->Sha256Hex() + u')'};
    });
    const int status = station.Run(
        [&]() { return files.first(); },
        [&](DongleRun& dongle) { return WriteOneDongle(session, dongle, source, request); });
    report.Set(QStringLiteral("file"), files.first());
    station.ReportTo(report);
    report.Set(QStringLiteral("records"), session.RecordsReport());
    return status;
}

const CliCommandRegistrar kWriteCommand({QStringLiteral("write"), "CliSummaryWrite", RunWrite});

}  // namespace
