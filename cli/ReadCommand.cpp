// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli read: a plugged-in dongle into a dongle file ("Dongle -> PC").

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <cerrno>
#include <cstring>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleDriver.h"
#include "DongleHeader.h"
#include "DongleRun.h"
#include "DongleWorkflows.h"
#include "FileChecks.h"
#include "HeaderDecoder.h"
#include "HeaderOutput.h"
#include "HexText.h"
#include "Station.h"

namespace {

// One dongle into `run`'s file: the target is checked before the search, the workflow reads, and
// the run gets the header, the checksum and the byte counts.
int ReadOneDongle(CliSession& session, DongleRun& run) {
    ProgramState& state = session.state();
    state.cmdLineFileName = run.fields().value(QStringLiteral("file")).toString();
    QJsonObject& fields = run.fields();
    for (const char* key : {"header", "checksum", "bytes"}) {
        fields[QLatin1String(key)] = QJsonValue::Null;
    }

    // A target the save cannot make is found out before the dongle is searched and read.
    run.Begin();
    const QString problem = CheckTargetFile(state.cmdLineFileName);
    if (!problem.isEmpty()) {
        session.console().Log(state.Text(QStringLiteral("ErrorFileNotWritable")));
        session.console().Log(problem);
        run.SetCause(problem);
        run.Finish(rcFileNotWriteable, std::nullopt);
        return rcFileNotWriteable;
    }

    DongleOutcome outcome;
    session.RunAction([&]() { outcome = RunReadDongle(state, session.console()); });
    const int status = CliSession::ExitStatus(outcome);

    std::optional<DataChecksum> checksum;
    if (outcome.completed) {
        checksum = DongleRun::ChecksumOfRead(state);
        run.LogChecksum(checksum);
        fields[QStringLiteral("bytes")] =
            QJsonObject{{QStringLiteral("read"), state.memoryImage.readLength},
                        {QStringLiteral("saved"),
                         (qint64{state.memoryImage.imageMaxAddress} + 255) / 256 * 256}};
    }
    if (run.HeaderRead()) {
        fields[QStringLiteral("header")] = HeaderJson(state.headerBuffer);
    }
    fields[QStringLiteral("checksum")] = CommandReport::ChecksumValue(checksum);
    run.Finish(status, checksum);
    return status;
}

// A new file in `folder` for the dongle in the adapter: its dongle ID (from the header, read here)
// and the time, "00012A7F-20240501-143012.dng"; "unformatted-…" for a dongle without a header.
QString StationFileName(CliSession& session, const QString& folder) {
    ProgramState& state = session.state();
    TDongleDriver& driver = *state.dongleDriver;
    state.headerBuffer.fill(0xFF);
    const TDongleDriverOpenInfos quiet = [&state](qint32, ResultCode) {
        return state.stopRequested;
    };
    if (driver.Open(quiet) == rcOk) {
        ReadHeaderFromDongle(state);
    }
    driver.Close();
    const QString id = HasHeaderMagic(state.headerBuffer)
                           ? HexWord(DecodeHeaderFields(state.headerBuffer).dongleId)
                           : QStringLiteral("unformatted");
    const QString base = folder + u'/' + id + u'-' +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base + QStringLiteral(".dng");
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = base + u'-' + QString::number(n) + QStringLiteral(".dng");
    }
    return name;
}

int RunRead(const QStringList& arguments) {
    CliSession session(QStringLiteral("read"),
                       {"CliAboutRead",
                        {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json,
                         CliOption::Log, CliOption::Addresses, CliOption::AllVersions,
                         CliOption::Size, CliOption::ReadStation, CliOption::Verify},
                        {{"FILE", "CliFileRead"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QStringList& files = session.files();
    const bool sizeGiven = session.isSet(CliOption::Size);
    if (sizeGiven && !QRegularExpression(QStringLiteral("^[0-9]{1,7}$"))
                          .match(session.value(CliOption::Size))
                          .hasMatch()) {
        return session.UsageError(session.Message("CliSizeTakesKB"));
    }

    const bool stationMode = session.isSet(CliOption::ReadStation);
    if (stationMode && !session.isSet(CliOption::Port)) {
        return session.UsageError(session.Message("CliStationNeedsPort"));
    }
    if (!stationMode && session.isSet(CliOption::Json) && IsStandardOutput(files.first())) {
        return session.UsageError(session.Message("CliJsonOwnsStdout") + files.first());
    }

    CliSession::Markers markers;
    markers.maxAddressWin = sizeGiven;
    if (!session.Setup(markers)) {
        return kUsageError;
    }
    session.state().verifyRead = session.isSet(CliOption::Verify);
    if (sizeGiven) {
        session.shell().memorySize = session.value(CliOption::Size);
    }
    CommandReport& report = *CommandReport::Current();
    if (!stationMode) {
        DongleRun run(session, files.first());
        const int status = ReadOneDongle(session, run);
        run.ReportTo(report);
        return status;
    }

    // The folder must take files before the first dongle is read.
    const QString folder = files.first();
    report.Set(QStringLiteral("folder"), folder);
    const QFileInfo folderInfo(folder);
    const QString problem =
        folderInfo.isDir()
            ? CheckTargetFile(folder + QStringLiteral("/.marquell-station.dng"))
            : folder + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(folderInfo.exists() ? ENOTDIR : ENOENT));
    if (!problem.isEmpty()) {
        session.console().Log(session.state().Text(QStringLiteral("ErrorFileNotWritable")));
        session.console().Log(problem);
        report.SetCause(problem);
        return rcFileNotWriteable;
    }
    session.shell().assumeYes = true;
    Station station(session);
    const int status =
        station.Run([&]() { return StationFileName(session, folder); },
                    [&](DongleRun& dongle) { return ReadOneDongle(session, dongle); });
    report.Set(QStringLiteral("station"), station.Report());
    return status;
}

const CliCommandRegistrar kReadCommand({QStringLiteral("read"), "CliSummaryRead", RunRead});

}  // namespace
