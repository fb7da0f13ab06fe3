// SPDX-License-Identifier: GPL-3.0-or-later
// The directly wired dongle behind a USB serial adapter: every bit right through each kind of
// bridge, the adapter named by the search, and the time a read or write takes told before it.

#include <QRegularExpression>
#include <utility>
#include <vector>

#include "DongleHeader.h"
#include "DongleWorkflows.h"
#include "WorkflowFixture.h"

namespace {

constexpr quint32 kTransferUs = 1000;

UsbBridge Bridge(const char* driver, quint32 statusIntervalUs = 0) {
    UsbBridge bridge;
    bridge.present = true;
    bridge.driver = QLatin1String(driver);
    bridge.statusCached = !UsbBridge::ReadsStatusOnDemand(bridge.driver);
    bridge.statusIntervalUs = statusIntervalUs;
    return bridge;
}

QByteArray Sample() {
    QFile file(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The seconds a "... takes about 79 min for 192 KiB" line tells, or -1.
double ToldSeconds(const QString& line) {
    static const QRegularExpression about(
        QStringLiteral("about (?:(\\d+) h )?(\\d+) (s|min) for "));
    const QRegularExpressionMatch match = about.match(line);
    if (!match.hasMatch()) {
        return -1;
    }
    const double hours = match.captured(1).toDouble();
    const double value = match.captured(2).toDouble();
    return hours * 3600 + (match.captured(3) == QLatin1String("s") ? value : value * 60);
}

class UsbBridgeWorkflowTest : public WorkflowTest {
public:
    void SetUp() override {
        WorkflowTest::SetUp();
        shell.onLog = [this](const QString& line) { logTimes.emplace_back(line, pump.NowUs()); };
        shell.onTimeLeft = [this](qint64 seconds) {
            timeLeft.emplace_back(static_cast<double>(pump.NowUs()) / 1e6, seconds);
        };
    }

    // Every time left told during the loop from `start` to `end` (seconds of virtual time), from
    // the fourth page on, is the time the loop then still took, give or take a tenth of the loop.
    void ExpectTimeLeftTrue(double start, double end) const {
        int told = 0;
        for (const auto& [at, seconds] : timeLeft) {
            if (at <= start || at >= end || ++told <= 3) {
                continue;
            }
            EXPECT_NEAR(static_cast<double>(seconds), end - at, 0.1 * (end - start))
                << "told at " << at - start << " s into the loop";
        }
        EXPECT_GT(told, 3);
    }

    // When `line` was logged (the first time), in seconds of virtual time.
    double LoggedAt(const QString& line) const {
        for (const auto& [logged, us] : logTimes) {
            if (logged == line) {
                return static_cast<double>(us) / 1e6;
            }
        }
        ADD_FAILURE() << "never logged: " << line.toStdString();
        return 0;
    }
    QStringList ToldLines() const {
        return shell.logLines.filter(QStringLiteral("Through this USB adapter"));
    }

    std::vector<std::pair<QString, quint64>> logTimes;
    std::vector<std::pair<double, qint64>> timeLeft;
};

struct BridgeCase {
    const char* name;
    UsbBridge bridge;
    const char* searchLine;  // what the search says about the port; empty: nothing
};

void PrintTo(const BridgeCase& c, std::ostream* os) {
    *os << c.name;
}

class SampleThroughBridgeTest : public UsbBridgeWorkflowTest,
                                public ::testing::WithParamInterface<BridgeCase> {};

// The sample read with --verify (every page twice, until two reads agree): the file is the sample
// byte for byte. A bridge that showed a bit late would make both reads equally wrong.
TEST_P(SampleThroughBridgeTest, ReadWithVerifyGivesTheSampleByteForByte) {
    const BridgeCase& c = GetParam();
    UseDirect(c.bridge, kTransferUs);
    const QByteArray sample = Sample();
    ASSERT_EQ(sample.size(), 192 * 1024);
    Chip().SetMemory(0, sample);
    const qint64 dataEnd = GetHighestDataAddress([&sample] {
        HeaderBuffer header{};
        std::copy_n(sample.constData(), header.size(), header.begin());
        return header;
    }());
    ASSERT_GT(dataEnd, 0);
    shell.saveFileAnswer = Path(QStringLiteral("copy.dng"));

    Read({.verifyRead = true});

    ASSERT_EQ(state.exitCode, rcOk) << shell.logLines.join(u'\n').toStdString();
    const QByteArray copy = ReadFile(Path(QStringLiteral("copy.dng")));
    ASSERT_GE(copy.size(), dataEnd);
    EXPECT_TRUE(copy == sample.left(copy.size())) << "the copy differs from the sample";
    const double readStart = LoggedAt(QStringLiteral("Reading dongle ..."));
    const double readEnd = LoggedAt(QStringLiteral("Writing file ..."));
    ExpectTimeLeftTrue(readStart, readEnd);

    const QStringList search = shell.logLines.filter(QStringLiteral("USB serial adapter"));
    if (QByteArray(c.searchLine).isEmpty()) {
        EXPECT_TRUE(search.isEmpty());
        EXPECT_TRUE(ToldLines().isEmpty());
        return;
    }
    EXPECT_EQ(search, QStringList{QLatin1String(c.searchLine)});
    // The header's time, then the data's: each told once, before its read was far.
    const QStringList told = ToldLines();
    ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].endsWith(QStringLiteral(" for 4 KiB"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(" for %1 KiB").arg(copy.size() / 1024)))
        << told[1].toStdString();
    const double readSeconds = readEnd - readStart;
    EXPECT_LT(LoggedAt(told[1]) - readStart, 0.01 * readSeconds);
    EXPECT_NEAR(ToldSeconds(told[1]), readSeconds, 0.1 * readSeconds) << told[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, SampleThroughBridgeTest,
    ::testing::Values(
        BridgeCase{"BuiltInPort", UsbBridge{}, ""},
        BridgeCase{"Ftdi", Bridge("ftdi_sio"),
                   "COM1 (sim:dongle): USB serial adapter, driver ftdi_sio"},
        BridgeCase{"Cp210x", Bridge("cp210x"),
                   "COM1 (sim:dongle): USB serial adapter, driver cp210x"},
        BridgeCase{"Pl2303", Bridge("pl2303", 1000),
                   "COM1 (sim:dongle): USB serial adapter, driver pl2303, modem status reported "
                   "every 1 ms"},
        BridgeCase{"Ch341PolledEvery8ms", Bridge("ch341", 8000),
                   "COM1 (sim:dongle): USB serial adapter, driver ch341, modem status reported "
                   "every 8 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// Erased pages are not written, so the time told counts only the pages that are; the verify that
// follows reads them all.
TEST_F(UsbBridgeWorkflowTest, AWriteTellsTheTimeOfThePagesItWrites) {
    UseDirect(Bridge("ftdi_sio"), kTransferUs);
    QByteArray file = DongleHeader(0x7FFF);
    // Data in every other block of eight pages up to 32 KiB: 48 of the 128 pages written.
    for (qint32 block = 2; block < 16; block += 2) {
        file.append(QByteArray(8 * 256, '\xFF'));
        file.append(Pattern(8 * 256));
    }
    ASSERT_EQ(file.size(), 32 * 1024);
    state.lastOpenFileName = WriteFile(QStringLiteral("program.dng"), file);
    shell.openFileAnswer = state.lastOpenFileName;
    state.defaultProgramAndVerify = false;

    Write();

    ASSERT_EQ(state.exitCode, rcOk) << shell.logLines.join(u'\n').toStdString();
    EXPECT_EQ(Chip().Memory().left(file.size()), file);
    const QStringList told = ToldLines();
    ASSERT_EQ(told.size(), 3) << told.join(u'\n').toStdString();  // header, program, verify
    const double programStart = LoggedAt(QStringLiteral("Programming dongle memory ..."));
    const double verifyStart = LoggedAt(QStringLiteral("Verifying dongle content ... "));
    const double programSeconds = verifyStart - programStart;
    EXPECT_NEAR(ToldSeconds(told[1]), programSeconds, 0.1 * programSeconds)
        << told[1].toStdString();
    const double verifyEnd =
        LoggedAt(shell.logLines.filter(QStringLiteral("Required Time")).value(0));
    const double verifySeconds = verifyEnd - verifyStart;
    EXPECT_NEAR(ToldSeconds(told[2]), verifySeconds, 0.1 * verifySeconds) << told[2].toStdString();
    {
        SCOPED_TRACE("program");
        ExpectTimeLeftTrue(programStart, verifyStart);
    }
    {
        SCOPED_TRACE("verify");
        ExpectTimeLeftTrue(verifyStart, verifyEnd);
    }
}

// Through an adapter the header alone takes a minute and more: Cancel ends it after the page in
// hand, in every workflow that reads it, before anything is asked or erased. (On a fast line the
// sixteen pages are read whole, and the dongle the search found is shown.)
TEST_F(UsbBridgeWorkflowTest, CancelEndsTheHeaderReadAfterThePageInHand) {
    const std::function<void()> workflows[] = {[this]() { RunReadDongleInfo(state, shell); },
                                               [this]() { RunReadDongle(state, shell, {}); },
                                               [this]() { RunWriteDongle(state, shell, {}); }};
    for (const std::function<void()>& workflow : workflows) {
        UseDirect(Bridge("cp210x"), kTransferUs);
        Chip().SetMemory(0, DongleHeader(0xFFFF));
        shell = RecordingShell();
        shell.saveFileAnswer = Path(QStringLiteral("copy.dng"));
        shell.openFileAnswer = WriteFile(QStringLiteral("program.dng"), DongleHeader(0x0FFF));
        state.stopRequested = false;
        CancelAfter(QStringLiteral("Reading header from dongle ..."));

        Run(workflow);

        EXPECT_EQ(
            Transcript().mid(Transcript().size() - 3),
            QStringList({"log: Reading header from dongle ...", "idle", "log: Action stopped!"}));
        EXPECT_EQ(state.exitCode, rcStopped);
        EXPECT_EQ(direct->CommandCount(0x03), 1);
        EXPECT_EQ(direct->frames().back().byteCount, 4 + 256) << "one page read, no more";
        EXPECT_EQ(Chip().Memory().left(4096), DongleHeader(0xFFFF)) << "nothing erased";
        pump.onEvents = nullptr;
    }
}

// A bridge that keeps the modem status without the system telling how often it is reported: the
// search says why the directly wired dongle is not tried there, and what to use instead.
TEST_F(UsbBridgeWorkflowTest, ABridgeOfUnknownStatusAgeIsNamedAndRefused) {
    UseDirect(Bridge("mos7720"), kTransferUs);
    Chip().SetMemory(0, DongleHeader(0xFFFF));

    ReadDongleInfo();

    EXPECT_EQ(Transcript().mid(2, 4),
              QStringList({
                  "log: Ports: COM1 = sim:dongle",
                  "log: Looking for dongle at COM1 ...",
                  "log: COM1 (sim:dongle): USB serial adapter, driver mos7720; it keeps the modem "
                  "status without telling how old it may be, so a directly wired dongle is not "
                  "tried here (its bits could be read wrong): use the Ostrabox",
                  "log: Error: No dongle or Ostrabox found!",
              }));
    EXPECT_EQ(state.exitCode, rcDongleNotFound);
    EXPECT_TRUE(direct->frames().empty());
}

}  // namespace
