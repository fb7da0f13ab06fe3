// SPDX-License-Identifier: GPL-3.0-or-later
// What a station leaves behind on a line that runs unattended: one record per dongle in the log
// and in the --records file, each complete on its own; a report that stays small however long the
// station ran; one image for every dongle, and a stop when the file on the disk changes; an
// adapter that cannot be reached named with its reason; read stations that share a folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>

#include "ProductionSupport.h"

namespace {

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class StationRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
    }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QTemporaryDir folder;
};

// Twelve dongles: the first pulled out in the middle of its run, the eleventh with a worn cell.
// Every one has its record, complete on its own,
// in the log and in the records file; the report lists the last ten.
TEST_F(StationRecordsTest, EveryDongleHasItsRecordAndTheReportTheLastTen) {
    const QString log = Path("line.log");
    const QString records = Path("line.jsonl");
    QStringList dongles;
    for (int i = 0; i < 12; ++i) {
        dongles << "blank";
    }
    const QString port =
        "sim:ostrabox?erase-ms=0&gap=0&quiet=150&fault=pull:20&worn=11:1100"
        "&dongles=" +
        dongles.join(',');
    BackgroundCli station;
    ASSERT_TRUE(station.Start({"write", "--station", "--json", "--log", log, "--records", records,
                               "--port=" + port, Path("short.dng")}));
    ASSERT_TRUE(station.WaitForErr("Dongle no. 12: ")) << station.err().toStdString();
    ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n", 12));
    station.Interrupt();
    const CliResult run = station.Finish();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 28) << run.err.toStdString();

    // The report: counts and causes of all, the last ten in full.
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    const QJsonObject summary = run.json["station"].toObject();
    EXPECT_EQ(summary["good"].toInt(), 10);
    EXPECT_EQ(summary["failed"].toInt(), 2);
    EXPECT_EQ(summary["causes"].toArray().size(), 2);
    const QJsonArray last = summary["lastDongles"].toArray();
    ASSERT_EQ(last.size(), 10);
    EXPECT_EQ(last.first()["number"].toInt(), 3);
    EXPECT_EQ(last.last()["number"].toInt(), 12);
    EXPECT_EQ(run.json["records"]["written"].toInt(), 12);

    const QString sha = Sha256(ShortDongle());
    const QString runId = run.json["runId"].toString();
    const QList<QJsonObject> lines = RecordLines(records);
    ASSERT_EQ(lines.size(), 12);
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject& record = lines[n - 1];
        EXPECT_EQ(RecordProblems(record), QStringList());
        EXPECT_EQ(record["runId"].toString(), runId);
        EXPECT_EQ(record["number"].toInt(), n);
        EXPECT_EQ(record["station"].toString(), QSysInfo::machineHostName());
        EXPECT_EQ(record["port"].toString(), port);
        const int code = n == 1 ? 19 : n == 11 ? 28 : 16;
        EXPECT_EQ(record["result"]["code"].toInt(), code);
        if (code == 16) {
            // What the dongle holds now: the written header's ID and the verified data.
            EXPECT_EQ(record["dongleId"].toString(), "00012A7F");
            EXPECT_EQ(record["checksum"]["sha256"].toString(), sha);
            EXPECT_TRUE(record["error"].isNull());
        } else {
            EXPECT_TRUE(record["dongleId"].isNull());
            EXPECT_TRUE(record["checksum"].isNull());
            EXPECT_FALSE(record["error"]["message"].toString().isEmpty());
        }
    }
    EXPECT_EQ(lines[0]["error"]["message"].toString(), "Error: No dongle plugged in Ostrabox!");

    // The log's records say the same, each line on its own.
    const QStringList logged = ResultRecords(log);
    ASSERT_EQ(logged.size(), 12);
    const QString where = " station=" + QSysInfo::machineHostName() + " port=";
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(
            logged[n - 1].startsWith(QStringLiteral("RESULT run=%1 number=%2 ").arg(runId).arg(n)))
            << logged[n - 1].toStdString();
        EXPECT_TRUE(logged[n - 1].contains(where)) << logged[n - 1].toStdString();
    }
    EXPECT_TRUE(logged[0].contains(" dongle=- ") && logged[0].contains(" result=19 ") &&
                logged[0].contains(" message=\"Error: No dongle plugged in Ostrabox!\" ") &&
                logged[0].endsWith(" crc32=- sha256=-"))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains(" dongle=00012A7F ") && logged[1].contains(" result=16 ") &&
                logged[1].endsWith(" sha256=" + sha))
        << logged[1].toStdString();
}

// A station programs every dongle with the file as it loaded it; when the file is replaced in the
// middle of a dongle, that dongle still gets the first bytes, is recorded, and the station stops.
TEST_F(StationRecordsTest, TheFileIsLoadedOnceAndAChangeStopsTheStation) {
    QByteArray other = ShortDongle();
    other[0x2000] = 0x55;
    ASSERT_TRUE(WriteFileBytes(Path("other.dng"), other));
    const QString records = Path("line.jsonl");
    BackgroundCli station;
    ASSERT_TRUE(
        station.Start({"write", "--station", "--json", "--records", records,
                       "--port=sim:ostrabox?pace=115200&gap=0&quiet=300&dongles=blank,blank,blank",
                       Path("short.dng")}));
    const QString sha = Sha256(ShortDongle());
    ASSERT_TRUE(station.WaitForErr("Every dongle gets this file as it was loaded now: " +
                                   Path("short.dng") + ", SHA-256 = " + sha + "\n"))
        << station.err().toStdString();
    ASSERT_TRUE(station.WaitForErr("Dongle no. 1: ")) << station.err().toStdString();
    ASSERT_TRUE(station.WaitForErr("Programming and verifying dongle memory ...\n", 2));
    // As `mv other.dng short.dng` does it.
    ASSERT_EQ(::rename(QFile::encodeName(Path("other.dng")).constData(),
                       QFile::encodeName(Path("short.dng")).constData()),
              0);
    const CliResult run = station.Finish();

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 129) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        "Dongle no. 2: Action finished successfully.\n"
        "Error: The file changed on the disk since the station loaded it; the station stops: " +
        Path("short.dng") + " (SHA-256 " + Sha256(other) + ")\n"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Dongle no. 3"));
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    EXPECT_EQ(run.json["error"]["code"].toInt(), 129);
    EXPECT_TRUE(run.json["error"]["cause"].toString().startsWith(Path("short.dng") + ": changed"));
    const QList<QJsonObject> lines = RecordLines(records);
    ASSERT_EQ(lines.size(), 2);
    for (const QJsonObject& record : lines) {
        EXPECT_EQ(record["checksum"]["sha256"].toString(), sha);
    }
}

// --expect-sha256 names the one file a release may write: any other is refused before a port is
// opened.
TEST_F(StationRecordsTest, OnlyTheExpectedFileIsWritten) {
    const QString sha = Sha256(ShortDongle());
    struct Case {
        const char* name;
        QString expected;
        int exitStatus;
        const char* said;
    };
    const Case cases[] = {
        {"TheFileItself", sha.toUpper(), 0, "Action finished successfully.\n"},
        {"AnotherFile", QString(64, u'0'), 129,
         "Error: This is not the file --expect-sha256 names: "},
        {"NoHash", QStringLiteral("e036d7bd"), 2, "--expect-sha256 takes 64 hex digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString after = Path(QStringLiteral("after-%1.dng").arg(QLatin1String(c.name)));
        const CliResult run =
            RunCli({"write", "--yes", "--json", "--expect-sha256", c.expected,
                    "--port=sim:ostrabox?image=&save=" + after, Path("short.dng")});
        EXPECT_EQ(run.exitCode, c.exitStatus) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.said))) << run.err.toStdString();
        EXPECT_EQ(SchemaProblems(run.json), QStringList());
        // Only the file expected reached a dongle.
        EXPECT_EQ(QFileInfo::exists(after), c.exitStatus == 0);
    }
}

// A station whose port cannot be opened, or whose adapter does not answer, says so once with the
// reason and keeps looking; one that never reached its adapter does not end well. A gang too.
TEST_F(StationRecordsTest, AnAdapterThatCannotBeReachedIsNamedOnceAndFails) {
    struct Case {
        const char* name;
        QStringList arguments;
        QString said;   // once, with the reason
        QString cause;  // in the JSON report
    };
    const QString missing = QStringLiteral("/nonexistent/ttyQ9");
    const QString silent = QStringLiteral("sim:ostrabox?fault=silent");
    const Case cases[] = {
        {"NoDevice",
         {"--port", missing},
         "No adapter answers; looking again every second: " + missing + ": no such device\n",
         missing + ": No such file or directory"},
        {"SilentAdapter",
         {"--port", silent},
         "No adapter answers; looking again every second: " + silent + ": no answer\n",
         silent + ": no answer"},
        {"GangOfOne",
         {"--ports", missing},
         "[" + missing + "] No adapter answers; looking again every second: " + missing +
             ": no such device\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundCli station;
        ASSERT_TRUE(station.Start(QStringList{"write", "--station", "--json"} + c.arguments +
                                  QStringList{Path("short.dng")}));
        ASSERT_TRUE(station.WaitForErr(c.said)) << station.err().toStdString();
        // Looked again at least twice: still said only once.
        ASSERT_FALSE(station.WaitForErr("Dongle plugged in.", 1, 4500));
        station.Interrupt();
        const CliResult run = station.Finish();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 21) << run.err.toStdString();
        EXPECT_EQ(run.err.count(c.said), 1) << run.err.toStdString();
        EXPECT_EQ(SchemaProblems(run.json), QStringList());
        EXPECT_FALSE(run.json["ok"].toBool());
        const QJsonObject report =
            c.cause.isEmpty() ? run.json["gang"][0]["report"].toObject() : run.json;
        EXPECT_EQ(report["error"]["code"].toInt(), 21);
        if (!c.cause.isEmpty()) {
            EXPECT_EQ(report["error"]["cause"].toString(), c.cause);
        }
    }
}

// Two read stations writing into one folder pick the same names (the same dongle ID, the same
// second): each file still gets a name of its own, and every file is complete.
TEST_F(StationRecordsTest, TwoReadStationsInOneFolderKeepEveryFile) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("out"));
    const QString slot = "sim:ostrabox?pace=230400&gap=0&quiet=200&dongles=" + Path("short.dng") +
                         "," + Path("short.dng") + "," + Path("short.dng");
    BackgroundCli first;
    BackgroundCli second;
    ASSERT_TRUE(first.Start({"read", "--station", "--json", "--port=" + slot, Path("out")}));
    ASSERT_TRUE(second.Start({"read", "--station", "--json", "--port=" + slot, Path("out")}));
    for (BackgroundCli* station : {&first, &second}) {
        ASSERT_TRUE(station->WaitForErr("Dongle no. 3: ")) << station->err().toStdString();
        ASSERT_TRUE(station->WaitForErr("Waiting for a dongle in the adapter ...\n", 4));
        station->Interrupt();
    }
    QSet<QString> reported;
    for (BackgroundCli* station : {&first, &second}) {
        const CliResult run = station->Finish();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        for (const QJsonValue& dongle : run.json["station"]["lastDongles"].toArray()) {
            reported << QFileInfo(dongle["file"].toString()).fileName();
        }
    }
    const QStringList files = QDir(Path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(files.size(), 6) << files.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), reported);
    for (const QString& file : files) {
        EXPECT_TRUE(
            QRegularExpression("^00012A7F-\\d{8}-\\d{6}(-\\d+)?\\.dng$").match(file).hasMatch())
            << file.toStdString();
        EXPECT_EQ(ReadFileBytes(Path("out/" + file)), ShortDongle()) << file.toStdString();
    }
}

// The simulator's hand plugs and pulls beside its operator, and a worn cell is named by its hex
// address as the program prints it.
TEST_F(StationRecordsTest, TheSimulatorTakesAHandBesideItsOperator) {
    const QString trace = Path("trace.txt");
    Devsim adapter;
    // An operator who would wait an hour for everything.
    ASSERT_TRUE(adapter.Start({"ostrabox", "--dongles", "blank", "--worn", "1:001100", "--operator",
                               "3600000:3600000", "--trace", trace}))
        << adapter.problem().toStdString();
    BackgroundCli station;
    // A verify of its own names the byte that differs.
    ASSERT_TRUE(station.Start({"write", "--station", "--actions", "erase,program,verify",
                               "--port=" + adapter.path(), Path("short.dng")}));
    ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n"));
    adapter.Signal(SIGUSR1);  // the hand plugs the dongle in
    ASSERT_TRUE(station.WaitForErr("Dongle no. 1: ")) << station.err().toStdString();
    station.Interrupt();
    const CliResult run = station.Finish();
    EXPECT_EQ(run.exitCode, 132) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Wrong byte: 001100 ")) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(trace)).contains(" plug 1 blank\n"));
}

}  // namespace
