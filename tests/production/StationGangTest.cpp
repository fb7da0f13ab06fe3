// SPDX-License-Identifier: GPL-3.0-or-later
// Station mode and gang programming: dongles plugged and pulled at simulated adapters while the
// port stays open, several adapters at once, the summary, the table and the records.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ProductionSupport.h"

namespace {

class StationGangTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
        ASSERT_TRUE(WriteFileBytes(Path("erased.dng"), {}));
    }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QTemporaryDir folder;
};

// Four dongles plugged into one adapter one after another, the third with a worn cell that never
// takes its data; a technician's Ctrl-C ends the station with its summary.
TEST_F(StationGangTest, StationProgramsDonglesAsTheyArePluggedAndPulled) {
    const QString trace = Path("trace.txt");
    const QString log = Path("station.log");
    Devsim adapter;
    ASSERT_TRUE(adapter.Start({"ostrabox", "--dongles", "blank,blank,blank,blank", "--worn",
                               "3:0x1100", "--trace", trace}))
        << adapter.problem().toStdString();
    BackgroundCli station;
    ASSERT_TRUE(station.Start({"write", "--station", "--json", "--log", log,
                               "--port=" + adapter.path(), Path("short.dng")}));
    ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n"))
        << station.err().toStdString();

    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        adapter.Signal(SIGUSR1);  // plugged in
        ASSERT_TRUE(station.WaitForErr(QStringLiteral("Dongle no. %1: ").arg(n)))
            << station.err().toStdString();
        ASSERT_TRUE(station.WaitForErr("Please pull the dongle.\n", n));
        adapter.Signal(SIGUSR1);  // pulled out
        ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n", n + 1))
            << station.err().toStdString();
    }
    station.Interrupt();
    const CliResult run = station.Finish();

    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 28);
    for (const char* line : {"Dongle no. 1: Action finished successfully.\n",
                             "Dongle no. 2: Action finished successfully.\n",
                             "Dongle no. 3: Error: Dongle data is wrong!\n",
                             "Dongle no. 4: Action finished successfully.\n"}) {
        EXPECT_TRUE(run.err.contains(QLatin1String(line))) << line;
    }
    EXPECT_TRUE(
        run.err.contains("Station stopped. Good dongles: 3\nFailed dongles: 1\n"
                         "  Error: Dongle data is wrong! (28) = 1\n"))
        << run.err.toStdString();

    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    const QJsonObject summary = run.json["station"].toObject();
    EXPECT_EQ(summary["good"].toInt(), 3);
    EXPECT_EQ(summary["failed"].toInt(), 1);
    EXPECT_EQ(summary["causes"].toArray(),
              (QJsonArray{QJsonObject{{"code", 28},
                                      {"name", "rcVerifyNotOK"},
                                      {"message", "Error: Dongle data is wrong!"},
                                      {"count", 1}}}));
    const QJsonArray dongles = summary["lastDongles"].toArray();
    ASSERT_EQ(dongles.size(), 4);
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(ShortDongle(), QCryptographicHash::Sha256).toHex());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dongles[i]["number"].toInt(), i + 1);
        EXPECT_EQ(dongles[i]["ok"].toBool(), i != 2);
        EXPECT_EQ(dongles[i]["checksum"]["sha256"].toString(), sha);
        EXPECT_EQ(dongles[i]["port"]["device"].toString(), adapter.path());
    }

    // Each dongle was programmed while it sat in the adapter, and only then.
    const QStringList events =
        QString::fromUtf8(ReadFileBytes(trace)).split(u'\n', Qt::SkipEmptyParts);
    int plugged = 0;
    int pulls = 0;
    int writesWhilePlugged = 0;
    bool in = false;
    for (const QString& event : events) {
        const QString what = event.section(u' ', 1);
        if (what.startsWith("plug ")) {
            ++plugged;
            in = true;
            writesWhilePlugged = 0;
        } else if (what == "pull") {
            EXPECT_GT(writesWhilePlugged, 0) << "dongle " << plugged;
            ++pulls;
            in = false;
        } else if (what.startsWith("4A ")) {
            EXPECT_TRUE(in) << event.toStdString();
            ++writesWhilePlugged;
        }
    }
    EXPECT_EQ(plugged, 4);
    EXPECT_EQ(pulls, 4);

    // One record a dongle in the log.
    const QString records = QString::fromUtf8(ReadFileBytes(log));
    EXPECT_EQ(records.count("\tRESULT "), 4);
    EXPECT_EQ(records.count(" result=16 name=rcOk "), 3);
    EXPECT_EQ(records.count(" result=28 name=rcVerifyNotOK "), 1);
}

// The virtual adapter's operator plugs two dongles one after another; the read station names each
// file by its dongle ID and the time.
TEST_F(StationGangTest, ReadStationNamesFilesByDongleId) {
    QByteArray other = ShortDongle();
    const char id[4] = {0x00, char(0xC0), char(0xFF), char(0xEE)};
    other.replace(42, 4, QByteArray(id, 4));
    ASSERT_TRUE(WriteFileBytes(Path("other.dng"), other));
    ASSERT_TRUE(QDir(folder.path()).mkdir("out"));

    BackgroundCli station;
    ASSERT_TRUE(station.Start({"read", "--station", "--json",
                               "--port=sim:ostrabox?gap=100&quiet=1500&dongles=" +
                                   Path("short.dng") + "," + Path("other.dng"),
                               Path("out")}));
    ASSERT_TRUE(station.WaitForErr("Dongle no. 2: ")) << station.err().toStdString();
    ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n", 3));
    station.Interrupt();
    const CliResult run = station.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());

    const QStringList files = QDir(Path("out")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    const QRegularExpression name(QStringLiteral("^(00012A7F|00C0FFEE)-\\d{8}-\\d{6}\\.dng$"));
    for (const QString& file : files) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
    }
    EXPECT_TRUE(files[0].startsWith("00012A7F-"));
    EXPECT_TRUE(files[1].startsWith("00C0FFEE-"));
    EXPECT_EQ(ReadFileBytes(Path("out/" + files[0])), ShortDongle());
    EXPECT_EQ(ReadFileBytes(Path("out/" + files[1])), other);
    const QJsonArray dongles = run.json["station"]["lastDongles"].toArray();
    ASSERT_EQ(dongles.size(), 2);
    EXPECT_EQ(dongles[1]["file"].toString(), Path("out/" + files[1]));
    EXPECT_EQ(dongles[1]["header"]["dongleId"].toInteger(), 0x00C0FFEE);
}

// Two adapters at once, one dongle with a worn cell: one process each, every line under its port,
// one table, and a failure in the exit status.
TEST_F(StationGangTest, GangProgramsOnePortPerProcess) {
    Devsim good;
    Devsim worn;
    ASSERT_TRUE(good.Start({"ostrabox", "--image", Path("erased.dng")}));
    // The operator plugs the worn dongle at once and never pulls it.
    ASSERT_TRUE(worn.Start(
        {"ostrabox", "--dongles", "blank", "--worn", "1:0x1100", "--operator", "0:3600000"}));
    const CliResult run =
        RunCli({"write", "--json", "--ports", good.path() + "," + worn.path(), Path("short.dng")});
    EXPECT_EQ(run.exitCode, 28) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());

    const QJsonArray gang = run.json["gang"].toArray();
    ASSERT_EQ(gang.size(), 2);
    EXPECT_EQ(gang[0]["port"].toString(), good.path());
    EXPECT_EQ(gang[0]["exitStatus"].toInt(), 0);
    EXPECT_EQ(gang[1]["exitStatus"].toInt(), 28);
    EXPECT_EQ(gang[1]["report"]["error"]["name"].toString(), "rcVerifyNotOK");

    // The workers' lines, each under its port.
    for (const QString& port : {good.path(), worn.path()}) {
        EXPECT_TRUE(run.err.contains("[" + port + "] Looking for dongle at COM1 ...\n"))
            << run.err.toStdString();
    }
    EXPECT_TRUE(run.err.contains("[" + good.path() + "] Action finished successfully.\n"));
    EXPECT_TRUE(run.err.contains("[" + worn.path() + "] Error: Dongle data is wrong!\n"));

    // The table: heads, then a row per port in the given order.
    const qsizetype head = run.err.indexOf("PORT");
    ASSERT_GE(head, 0);
    const QStringList rows = run.err.mid(head).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(
        QRegularExpression("^PORT +DEVICE +DONGLE ID +RESULT +TIME$").match(rows[0]).hasMatch());
    // A good write's dongle holds the file, and with it the file's dongle ID; the worn one kept
    // the blank header it came with.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(good.path()) +
                                   " +[^ ]+ +00012A7F +OK +\\d+\\.\\d s$")
                    .match(rows[1])
                    .hasMatch())
        << rows[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(worn.path()) +
                                   " +[^ ]+ +- +28 Error: Dongle data is wrong! +\\d+\\.\\d s$")
                    .match(rows[2])
                    .hasMatch())
        << rows[2].toStdString();
}

TEST_F(StationGangTest, GangOnEveryOstraboxSucceedsOnlyWhenAllDo) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MARQUELL_PORTS",
                       "sim:ostrabox?image=" + Path("erased.dng") +
                           " /nonexistent/ttyQ9 sim:ostrabox?image=" + SampleDongle());
    const CliResult run = RunCli({"write", "--all-ostraboxes", Path("short.dng")}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("Programming at the same time on: COM1, COM3\n"))
        << run.err.toStdString();
    // The table goes to stdout without --json: both dongles now hold the file, with its ID.
    const QStringList rows = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(QRegularExpression("^COM1 +sim:ostrabox\\?image=[^ ]+ +00012A7F +OK ")
                    .match(rows[1])
                    .hasMatch())
        << rows[1].toStdString();
    EXPECT_TRUE(QRegularExpression("^COM3 +sim:ostrabox\\?image=[^ ]+ +00012A7F +OK ")
                    .match(rows[2])
                    .hasMatch())
        << rows[2].toStdString();
}

// A gang of stations: each worker is a station, an interrupt sent to the gang reaches them all, and
// the table has a row for every dongle.
TEST_F(StationGangTest, GangOfStationsStopsTogether) {
    BackgroundCli gang;
    const QString first = "sim:ostrabox?gap=0&quiet=1500&dongles=blank";
    const QString second = "sim:ostrabox?gap=0&quiet=1500&dongles=blank,blank";
    ASSERT_TRUE(gang.Start(
        {"write", "--station", "--json", "--ports", first, "--ports", second, Path("short.dng")}));
    ASSERT_TRUE(gang.WaitForErr("[" + first + "] Dongle no. 1: ")) << gang.err().toStdString();
    ASSERT_TRUE(gang.WaitForErr("[" + second + "] Dongle no. 2: ")) << gang.err().toStdString();
    ASSERT_TRUE(gang.WaitForErr("Waiting for a dongle in the adapter ...\n", 5));
    gang.Interrupt();
    const CliResult run = gang.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    EXPECT_TRUE(run.err.contains("[" + first + "] Station stopped. Good dongles: 1\n"));
    EXPECT_TRUE(run.err.contains("[" + second + "] Station stopped. Good dongles: 2\n"));
    const qsizetype head = run.err.indexOf("PORT");
    ASSERT_GE(head, 0);
    EXPECT_EQ(run.err.mid(head).split(u'\n', Qt::SkipEmptyParts).size(), 4);
}

}  // namespace
