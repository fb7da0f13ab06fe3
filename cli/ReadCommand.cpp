// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli read: a plugged-in dongle into a dongle file ("Dongle -> PC").

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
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
#include "HeaderWorkflows.h"
#include "HexText.h"
#include "Station.h"

namespace {

// Where a read station saves a dongle: the workflow writes a file of the station's own, made
// exclusively in the folder, and only a complete file takes its name, by a rename that never
// replaces a file: two stations reading into one folder can pick the same name in the same
// second, and neither may overwrite the other's file. A name taken already gets the next number.
struct StationFile {
    QString part;  // the station's own file, hidden, ".<name>.<pid>-<n>.part"
    QString base;  // "<folder>/<dongle ID>-<time>", without ".dng"
};

// Gives the complete `file.part` the first free name of base.dng, base-2.dng, …; the name, or
// nothing with the system's reason in `problem`.
std::optional<QString> ClaimName(const StationFile& file, QString* problem) {
    const QByteArray from = QFile::encodeName(file.part);
    for (int n = 1;; ++n) {
        const QString name =
            file.base + (n == 1 ? QString() : u'-' + QString::number(n)) + QStringLiteral(".dng");
        const QByteArray to = QFile::encodeName(name);
        int result =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename (NFS, older kernels): a second link to the file
            // fails the same way when the name is taken.
            result = ::link(from.constData(), to.constData());
            if (result == 0) {
                ::unlink(from.constData());
            }
        }
        if (result == 0) {
            return name;
        }
        if (errno != EEXIST) {
            *problem = name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
    }
}

// One dongle into `run`'s file (for a station through `stationFile`), as `chosen` says (the size,
// the reads twice): the target is checked before the search, the workflow reads, and the run gets
// the header, the checksum and the byte counts.
int ReadOneDongle(CliSession& session, DongleRun& run, const ReadRequest& chosen,
                  const std::optional<StationFile>& stationFile = std::nullopt) {
    ProgramState& state = session.state();
    ReadRequest request = chosen;
    request.fileName =
        stationFile ? stationFile->part : run.fields().value(QStringLiteral("file")).toString();
    QJsonObject& fields = run.fields();
    for (const char* key : {"header", "checksum", "bytes"}) {
        fields[QLatin1String(key)] = QJsonValue::Null;
    }
    const auto dropPart = [&]() {
        if (stationFile) {
            ::unlink(QFile::encodeName(stationFile->part).constData());
        }
    };

    // A target the save cannot make is found out before the dongle is searched and read.
    run.Begin();
    const QString problem = CheckTargetFile(request.fileName);
    if (!problem.isEmpty()) {
        dropPart();
        session.console().Log(state.Text(QStringLiteral("ErrorFileNotWritable")));
        session.console().Log(problem);
        run.SetCause(problem);
        return run.Finish(rcFileNotWriteable, std::nullopt);
    }

    DongleOutcome outcome;
    session.RunAction([&]() { outcome = RunReadDongle(state, session.console(), request); });
    int status = CliSession::ExitStatus(outcome);
    if (stationFile && status == 0) {
        QString claimProblem;
        if (const std::optional<QString> name = ClaimName(*stationFile, &claimProblem)) {
            run.SetFile(*name);
        } else {
            session.console().Log(state.Text(QStringLiteral("ErrorFileNotWritable")));
            session.console().Log(claimProblem);
            run.SetCause(claimProblem);
            status = rcFileNotWriteable;
        }
    }
    if (status != 0) {
        dropPart();
    }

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
    return run.Finish(status, checksum);
}

// A new file in `folder` for the dongle in the adapter: its dongle ID (from the header, read here)
// and the time, "00012A7F-20240501-143012.dng"; "unformatted-…" for a dongle without a header.
// The station's own file is made here; the name is taken once the read is complete.
std::optional<StationFile> StationFileFor(CliSession& session, const QString& folder,
                                          QString* problem) {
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
    const QString name =
        id + u'-' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    StationFile file{{}, folder + u'/' + name};
    static int made = 0;
    for (;;) {
        file.part = folder + QStringLiteral("/.") + name + u'.' + QString::number(::getpid()) +
                    u'-' + QString::number(++made) + QStringLiteral(".part");
        const int fd = ::open(QFile::encodeName(file.part).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        if (errno != EEXIST) {
            *problem =
                file.part + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
    }
}

int RunRead(const QStringList& arguments) {
    CliSession session(
        QStringLiteral("read"),
        {"CliAboutRead",
         {CliOption::Port, CliOption::Yes, CliOption::Lang, CliOption::Json, CliOption::Log,
          CliOption::Records, CliOption::OnResult, CliOption::OnResultTimeout, CliOption::Addresses,
          CliOption::AllVersions, CliOption::Size, CliOption::ReadStation, CliOption::Verify},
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

    if (!session.Setup()) {
        return kUsageError;
    }
    ReadRequest chosen;
    chosen.verifyRead = session.isSet(CliOption::Verify);
    if (sizeGiven) {
        chosen.memorySizeKb = session.value(CliOption::Size).toLongLong();
    }
    CommandReport& report = *CommandReport::Current();
    report.Set(QStringLiteral("runId"), session.runId());
    report.Set(QStringLiteral("records"), session.RecordsReport());
    if (!stationMode) {
        DongleRun run(session, files.first());
        const int status = ReadOneDongle(session, run, chosen);
        run.ReportTo(report);
        report.Set(QStringLiteral("records"), session.RecordsReport());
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
    std::optional<StationFile> stationFile;
    QString fileProblem;
    const int status = station.Run(
        [&]() {
            stationFile = StationFileFor(session, folder, &fileProblem);
            return stationFile ? stationFile->base + QStringLiteral(".dng") : folder;
        },
        [&](DongleRun& dongle) {
            if (!stationFile) {
                session.console().Log(session.state().Text(QStringLiteral("ErrorFileNotWritable")));
                session.console().Log(fileProblem);
                dongle.SetCause(fileProblem);
                return dongle.Finish(rcFileNotWriteable, std::nullopt);
            }
            return ReadOneDongle(session, dongle, chosen, stationFile);
        });
    station.ReportTo(report);
    report.Set(QStringLiteral("records"), session.RecordsReport());
    return status;
}

const CliCommandRegistrar kReadCommand({QStringLiteral("read"), "CliSummaryRead", RunRead});

}  // namespace
