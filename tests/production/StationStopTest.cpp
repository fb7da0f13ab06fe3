// SPDX-License-Identifier: GPL-3.0-or-later
// How a station and a gang end when they are asked to: Ctrl-C, SIGTERM (kill, a service manager)
// and SIGHUP (a closed terminal) are one stop request. The first finishes the dongle in hand and
// records it, the second stops it at once; either way the log, the records and the JSON object
// are all there, and a gang passes each request on to its workers exactly once.

#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "ProductionSupport.h"

namespace {

// A slot into which one blank dongle is plugged at once and never pulled, on a line slow enough
// (57600 baud: some six seconds for the short dongle) that a request comes while it is written.
const QString kSlowSlot =
    QStringLiteral("sim:ostrabox?pace=57600&dongles=blank&gap=0&quiet=3600000");

class StationStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
    }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QTemporaryDir folder;
};

struct StopCase {
    const char* name;
    QList<int> signals_;  // sent one after another, each once the one before was heard
    int exitStatus;
    int dongleResult;  // of the dongle in hand
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StationStopRequestTest : public StationStopTest,
                               public ::testing::WithParamInterface<StopCase> {};

TEST_P(StationStopRequestTest, TheDongleInHandIsFinishedOrStoppedAndRecorded) {
    const StopCase& c = GetParam();
    const QString log = Path("line.log");
    const QString records = Path("line.jsonl");
    BackgroundCli station;
    ASSERT_TRUE(station.Start({"write", "--station", "--json", "--log", log, "--records", records,
                               "--port=" + kSlowSlot, Path("short.dng")}));
    ASSERT_TRUE(station.WaitForErr("Erasing dongle memory ...\n")) << station.err().toStdString();
    const char* heard[] = {"Stopping after the dongle in hand;", "Stopping the dongle in hand"};
    // A second request is heard only when the dongle in hand is stopped at once.
    const qsizetype requests = c.dongleResult == 16 ? 1 : 2;
    for (qsizetype i = 0; i < c.signals_.size(); ++i) {
        station.Signal(c.signals_[i]);
        if (i < requests) {
            ASSERT_TRUE(station.WaitForErr(QLatin1String(heard[i]))) << station.err().toStdString();
        }
    }
    const CliResult run = station.Finish();

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitStatus) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Dongle no. 1: ")));
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("Station stopped. Good dongles: %1\n").arg(c.dongleResult == 16 ? 1 : 0)))
        << run.err.toStdString();

    // The JSON object, the log and the records each have the dongle, with the same result.
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    const QJsonArray dongles = run.json["station"]["lastDongles"].toArray();
    ASSERT_EQ(dongles.size(), 1) << run.out.toStdString();
    EXPECT_EQ(dongles[0]["result"]["code"].toInt(), c.dongleResult);
    const QStringList logged = ResultRecords(log);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral(" result=%1 ").arg(c.dongleResult)))
        << logged[0].toStdString();
    const QList<QJsonObject> lines = RecordLines(records);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]["result"]["code"].toInt(), c.dongleResult);
    EXPECT_EQ(lines[0]["runId"].toString(), run.json["runId"].toString());
    EXPECT_EQ(run.json["records"]["written"].toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StationStopRequestTest,
    ::testing::Values(StopCase{"CtrlC", {SIGINT}, 0, 16}, StopCase{"Term", {SIGTERM}, 0, 16},
                      StopCase{"HangUp", {SIGHUP}, 0, 16},
                      // A closing terminal is told by its shell and by the kernel: one hang-up.
                      StopCase{"HangUpToldTwice", {SIGHUP, SIGHUP}, 0, 16},
                      StopCase{"CtrlCTwice", {SIGINT, SIGINT}, 29, 29},
                      StopCase{"TermThenHangUp", {SIGTERM, SIGHUP}, 29, 29}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A station that waits for a dongle ends at the first request, with nothing to record.
TEST_F(StationStopTest, AWaitingStationEndsAtOnce) {
    BackgroundCli station;
    ASSERT_TRUE(
        station.Start({"write", "--station", "--json",
                       "--port=sim:ostrabox?dongles=blank&gap=3600000", Path("short.dng")}));
    ASSERT_TRUE(station.WaitForErr("Waiting for a dongle in the adapter ...\n"));
    station.Signal(SIGTERM);
    const CliResult run = station.Finish(20000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    EXPECT_EQ(run.json["station"]["good"].toInt(), 0);
}

struct GangStopCase {
    const char* name;
    int signal;
    bool toTheGroup;  // as a terminal or a shell sends it to its job
};

void PrintTo(const GangStopCase& c, std::ostream* os) {
    *os << c.name;
}

class GangStopTest : public StationStopTest, public ::testing::WithParamInterface<GangStopCase> {};

// Each worker hears the request once, however it reached the gang: each finishes its dongle,
// records it, and the gang prints every worker's object.
TEST_P(GangStopTest, EveryWorkerFinishesItsDongleOnce) {
    const GangStopCase& c = GetParam();
    const QString log = Path("line.log");
    const QString records = Path("line.jsonl");
    // Two names for the same kind of slot: each worker's lines come under its own.
    const QString first = kSlowSlot + "&erase-ms=600";
    const QString second = kSlowSlot;
    BackgroundCli gang;
    ASSERT_TRUE(gang.Start({"write", "--station", "--json", "--log", log, "--records", records,
                            "--ports", first, "--ports", second, Path("short.dng")},
                           QProcessEnvironment::systemEnvironment(), true));
    ASSERT_TRUE(gang.WaitForErr("[" + first + "] Erasing dongle memory ...\n"))
        << gang.err().toStdString();
    ASSERT_TRUE(gang.WaitForErr("[" + second + "] Erasing dongle memory ...\n"))
        << gang.err().toStdString();
    gang.Signal(c.signal, c.toTheGroup);
    const CliResult run = gang.Finish();

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    const QJsonArray workers = run.json["gang"].toArray();
    ASSERT_EQ(workers.size(), 2) << run.out.toStdString();
    for (const QJsonValue& worker : workers) {
        EXPECT_EQ(worker["exitStatus"].toInt(), 0);
        EXPECT_EQ(worker["report"]["station"]["good"].toInt(), 1);
        EXPECT_EQ(worker["report"]["station"]["failed"].toInt(), 0);
    }
    EXPECT_EQ(run.err.count("Stopping after the dongle in hand;"), 2) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Stopping the dongle in hand at once"));
    const QStringList logged = ResultRecords(log);
    ASSERT_EQ(logged.size(), 2);
    for (const QString& record : logged) {
        EXPECT_TRUE(record.contains(" result=16 ")) << record.toStdString();
    }
    const QList<QJsonObject> lines = RecordLines(records);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_NE(lines[0]["runId"].toString(), lines[1]["runId"].toString());
}

INSTANTIATE_TEST_SUITE_P(Requests, GangStopTest,
                         ::testing::Values(GangStopCase{"TermToTheGang", SIGTERM, false},
                                           GangStopCase{"CtrlCToTheGroup", SIGINT, true},
                                           GangStopCase{"HangUpToTheGroup", SIGHUP, true}),
                         [](const ::testing::TestParamInfo<GangStopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
