// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <vector>

#include "FlashChip.h"
#include "OstraboxDevice.h"
#include "SimDevice.h"
#include "SimPort.h"
#include "SpiFlashOnModemLines.h"
#include "VirtualPump.h"

namespace {

// Answers every write with `reply`, `delayUs` after the last written byte arrived; can vanish
// instead of answering.
class ScriptedDevice : public SimDevice {
public:
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override {
        received.push_back({bytes, nowUs});
        if (unplugOnReceive) {
            link()->Unplug();
            return;
        }
        if (!reply.isEmpty()) {
            link()->Deliver(reply, nowUs + delayUs);
        }
    }
    void OnLines(bool dtr, bool rts, bool breakOn, quint64) override {
        lines = {dtr, rts, breakOn};
    }
    bool Dsr(quint64) override { return dsr; }

    struct Received {
        QByteArray bytes;
        quint64 atUs;
    };
    std::vector<Received> received;
    QByteArray reply;
    quint64 delayUs = 0;
    bool unplugOnReceive = false;
    bool dsr = false;
    std::vector<bool> lines;
    SimLink* Link() const { return link(); }
};

class SimPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 57600)); }

    qint64 ReadAll(QByteArray* into) {
        quint8 buffer[64];
        const qint64 n = port.Read(buffer, sizeof buffer);
        into->append(reinterpret_cast<const char*>(buffer), n);
        return n;
    }

    VirtualPump pump;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    SimPort port{device, pump};
};

TEST_F(SimPortTest, ReplyBecomesReadableAtItsTimeAndTheWaitJumpsThere) {
    device->reply = QByteArray("\x10\x08", 2);
    device->delayUs = 250'000;
    const quint64 start = pump.NowUs();
    ASSERT_TRUE(port.WriteByte(0x44));
    EXPECT_EQ(port.BytesAvailable(), 0);

    pump.WaitUntil(pump.NowMs() + 1000, &port);
    EXPECT_EQ(pump.NowUs(), start + 250'000) << "the wait ends when the reply is due, not later";
    QByteArray got;
    EXPECT_EQ(ReadAll(&got), 2);
    EXPECT_EQ(got, QByteArray("\x10\x08", 2));

    // Nothing more is due: the next wait runs to its deadline.
    const quint64 deadline = pump.NowMs() + 1000;
    pump.WaitUntil(deadline, &port);
    EXPECT_EQ(pump.NowMs(), deadline);
}

TEST_F(SimPortTest, WaitReturnsAtOnceWhenBytesAreWaitingOrTheDeadlinePassed) {
    device->reply = QByteArray("\x10", 1);
    port.WriteByte(0x44);
    const quint64 now = pump.NowUs();
    pump.WaitUntil(pump.NowMs() + 1000, &port);
    EXPECT_EQ(pump.NowUs(), now) << "an undelayed reply is readable at once";
    pump.WaitUntil(pump.NowMs() - 1, nullptr);
    EXPECT_EQ(pump.NowUs(), now);
}

TEST_F(SimPortTest, PacedWriteTakesTheWireTimeAndTheDeviceHearsTheLastByte) {
    port.SetPace(10'000);  // 1000 us a byte
    QSignalSpy transmitEmpty(&port, &SerialPort::transmitEmpty);
    QSignalSpy readyRead(&port, &SerialPort::readyRead);
    device->reply = QByteArray("abc");
    const quint64 start = pump.NowUs();
    const quint8 command[4] = {1, 2, 3, 4};
    ASSERT_TRUE(port.Write(command, 4));

    ASSERT_EQ(device->received.size(), 1u);
    EXPECT_EQ(device->received[0].atUs, start + 4000);
    EXPECT_FALSE(port.TransmitFinished());

    pump.WaitUntil(pump.NowMs() + 1000, &port);
    EXPECT_EQ(pump.NowUs(), start + 4000);
    EXPECT_TRUE(port.TransmitFinished());
    EXPECT_EQ(transmitEmpty.count(), 1);
    EXPECT_EQ(port.BytesAvailable(), 0) << "the reply's first byte is still on the wire";

    // The reply comes back one byte per millisecond.
    std::vector<quint64> arrivals;
    QByteArray got;
    while (got.size() < 3) {
        pump.WaitUntil(pump.NowMs() + 1000, &port);
        if (ReadAll(&got) > 0) {
            arrivals.push_back(pump.NowUs() - start);
        }
    }
    EXPECT_EQ(got, QByteArray("abc"));
    EXPECT_EQ(arrivals, (std::vector<quint64>{5000, 6000, 7000}));
    EXPECT_EQ(readyRead.count(), 3);
}

// A USB bridge between device and program passes bytes on in packets of at most 62: a packet
// leaves when it is full or at the next tick of the bridge's latency timer, which ticks on from
// the last packet sent (here from the opening); a port asked for low latency has the timer at
// 1 ms. When the reply's bytes become readable, for replies that fill no packet, exactly whole
// packets, and a few bytes more.
TEST_F(SimPortTest, AUsbBridgeHoldsBytesUntilItsPacketIsFullOrItsTimerTicks) {
    struct Case {
        const char* why;
        int replyBytes;
        bool lowLatency;
        // Microseconds after the command at which the reads got their bytes, and how many.
        std::vector<std::pair<quint64, int>> reads;
    };
    // 100000 baud: 100 us a byte; the command byte is on the wire first, so reply byte k is in
    // at 100 + 100 k us.
    std::vector<std::pair<quint64, int>> everyMillisecond = {{1000, 9}};
    for (quint64 t = 2000; t <= 12000; t += 1000) {
        everyMillisecond.emplace_back(t, 10);
    }
    everyMillisecond.emplace_back(13000, 8);
    const Case cases[] = {
        {"a status byte", 1, false, {{16000, 1}}},
        {"a status byte, low latency", 1, true, {{1000, 1}}},
        {"two whole packets", 124, false, {{6300, 62}, {12500, 62}}},
        {"two packets and three bytes", 127, false, {{6300, 62}, {12500, 62}, {12500 + 16000, 3}}},
        {"two packets and three bytes, low latency", 127, true, everyMillisecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        port.Close();
        ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 100'000));
        port.SetPace(100'000);
        port.SetUsbLatency(16);
        if (c.lowLatency) {
            EXPECT_TRUE(port.RequestLowLatency());
        }
        device->reply = QByteArray(c.replyBytes, 'r');
        const quint64 start = pump.NowUs();
        ASSERT_TRUE(port.WriteByte(0x49));
        std::vector<std::pair<quint64, int>> reads;
        int total = 0;
        while (total < c.replyBytes) {
            pump.WaitUntil(pump.NowMs() + 1000, &port);
            QByteArray got;
            while (ReadAll(&got) > 0) {
            }
            if (!got.isEmpty()) {
                reads.emplace_back(pump.NowUs() - start, static_cast<int>(got.size()));
                total += static_cast<int>(got.size());
            }
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(port.LowLatencyRequested(), c.lowLatency);
    }
    port.Close();
    ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 100'000));
    EXPECT_FALSE(port.LowLatencyRequested()) << "a new opening starts with the bridge's default";
}

TEST_F(SimPortTest, BackToBackWritesQueueOnTheWire) {
    port.SetPace(10'000);
    const quint64 start = pump.NowUs();
    port.WriteByte(1);
    port.WriteByte(2);
    ASSERT_EQ(device->received.size(), 2u);
    EXPECT_EQ(device->received[1].atUs, start + 2000);
}

TEST_F(SimPortTest, RepliesNeverOvertakeEarlierOnes) {
    device->reply = QByteArray("x");
    device->delayUs = 5000;
    port.WriteByte(1);
    device->reply = QByteArray("y");
    device->delayUs = 0;
    port.WriteByte(2);
    QByteArray got;
    pump.WaitUntil(pump.NowMs() + 1000, &port);
    ReadAll(&got);
    EXPECT_EQ(got, QByteArray("xy"));
}

TEST_F(SimPortTest, UnplugKeepsWhatWasQueuedAndSwallowsTheRest) {
    device->reply = QByteArray("ok");
    device->delayUs = 1000;
    port.WriteByte(1);
    device->unplugOnReceive = true;
    EXPECT_TRUE(port.WriteByte(2)) << "the driver cannot tell a dead line from a live one";
    EXPECT_TRUE(port.Unplugged());
    device->Link()->Deliver(QByteArray("late"), pump.NowUs());
    EXPECT_TRUE(port.WriteByte(3));
    EXPECT_EQ(device->received.size(), 2u) << "writes after unplugging reach nobody";
    EXPECT_FALSE(port.SetDtr(true));

    QByteArray got;
    pump.WaitUntil(pump.NowMs() + 1000, &port);
    ReadAll(&got);
    EXPECT_EQ(got, QByteArray("ok"));
    port.Close();
    EXPECT_FALSE(port.Open(QStringLiteral("sim:test"), 57600)) << "the device is gone";
}

TEST_F(SimPortTest, CloseDropsWhatIsOnTheWayAndLinesAreCounted) {
    device->reply = QByteArray("zz");
    device->delayUs = 1000;
    port.WriteByte(1);
    port.SetDtr(true);
    port.SetRts(true);
    port.SetBreak(true);
    device->dsr = true;
    EXPECT_TRUE(port.Dsr());
    EXPECT_EQ(device->lines, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(port.lineCalls().dtr, 1);
    EXPECT_EQ(port.lineCalls().rts, 1);
    EXPECT_EQ(port.lineCalls().breakCalls, 1);
    EXPECT_EQ(port.lineCalls().dsr, 1);

    port.Close();
    ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 57600));
    pump.AdvanceUs(5000);
    EXPECT_EQ(port.BytesAvailable(), 0);
}

// A loopback plug: DSR follows DTR. Remembers when the lines last changed.
class LoopbackDevice : public SimDevice {
public:
    void OnReceive(const QByteArray&, quint64) override {}
    void OnLines(bool dtr, bool, bool, quint64 nowUs) override {
        m_dtr = dtr;
        changedUs = nowUs;
    }
    bool Dsr(quint64) override { return m_dtr; }
    quint64 changedUs = 0;

private:
    bool m_dtr = false;
};

UsbBridge Bridge(const char* driver, quint32 statusIntervalUs = 0) {
    UsbBridge bridge;
    bridge.present = !QByteArray(driver).isEmpty();
    bridge.driver = QLatin1String(driver);
    bridge.statusCached = bridge.present && !UsbBridge::ReadsStatusOnDemand(bridge.driver);
    bridge.statusIntervalUs = statusIntervalUs;
    return bridge;
}

// Through a bridge each line call holds the caller for its control transfers, 1 ms each here;
// the line changes half-way through the last. A read of DSR is a transfer where the driver asks
// the bridge, and free where it answers from the bridge's last report.
struct LineCallCase {
    const char* name;
    const char* driver;
    quint64 setUs;
    quint64 breakUs;
    quint64 dsrUs;
};

void PrintTo(const LineCallCase& c, std::ostream* os) {
    *os << c.name;
}

class SimPortBridgeTest : public ::testing::TestWithParam<LineCallCase> {};

TEST_P(SimPortBridgeTest, EachLineCallTakesItsRoundTrips) {
    const LineCallCase& c = GetParam();
    VirtualPump pump;
    auto device = std::make_shared<LoopbackDevice>();
    SimPort port(device, pump);
    port.SetBridge(Bridge(c.driver, 1000), 1000);
    ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 57600));

    quint64 start = pump.NowUs();
    ASSERT_TRUE(port.SetDtr(false));
    EXPECT_EQ(pump.NowUs() - start, c.setUs);
    EXPECT_EQ(device->changedUs - start, c.setUs / 2);
    start = pump.NowUs();
    ASSERT_TRUE(port.SetRts(false));
    EXPECT_EQ(pump.NowUs() - start, c.setUs);
    start = pump.NowUs();
    ASSERT_TRUE(port.SetBreak(true));
    EXPECT_EQ(pump.NowUs() - start, c.breakUs);
    EXPECT_EQ(device->changedUs - start, c.breakUs - c.setUs / 2);
    start = pump.NowUs();
    port.Dsr();
    EXPECT_EQ(pump.NowUs() - start, c.dsrUs);
    EXPECT_EQ(port.lineCalls().transfers,
              static_cast<qint64>((2 * c.setUs + c.breakUs + c.dsrUs) / 1000));
}

INSTANTIATE_TEST_SUITE_P(Bridges, SimPortBridgeTest,
                         ::testing::Values(LineCallCase{"BuiltInPort", "", 0, 0, 0},
                                           LineCallCase{"Ftdi", "ftdi_sio", 1000, 1000, 1000},
                                           LineCallCase{"Cp210x", "cp210x", 1000, 1000, 1000},
                                           LineCallCase{"Pl2303", "pl2303", 1000, 1000, 0},
                                           LineCallCase{"Ch341", "ch341", 1000, 2000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bridge that keeps the modem status shows the line as it was when the host last polled its
// interrupt endpoint: up to one interval after a change, the state before it.
TEST(SimPortCachedStatusTest, DsrFollowsTheLineOnlyAtTheNextPoll) {
    VirtualPump pump;
    auto device = std::make_shared<LoopbackDevice>();
    SimPort port(device, pump);
    port.SetBridge(Bridge("pl2303", 8000), 1000);
    const quint64 opened = pump.NowUs();
    ASSERT_TRUE(port.Open(QStringLiteral("sim:test"), 57600));
    EXPECT_TRUE(port.Dsr()) << "the opening raised DTR, and the driver read the status then";

    ASSERT_TRUE(port.SetDtr(false));
    EXPECT_TRUE(port.Dsr()) << "no poll since the change";
    pump.AdvanceUs(opened + 8000 - 1 - pump.NowUs());
    EXPECT_TRUE(port.Dsr());
    pump.AdvanceUs(1);
    EXPECT_FALSE(port.Dsr()) << "the poll at 8 ms has seen it";

    // A change that comes and goes between two polls is never shown.
    ASSERT_TRUE(port.SetDtr(true));
    ASSERT_TRUE(port.SetDtr(false));
    pump.AdvanceUs(opened + 16'000 - pump.NowUs());
    EXPECT_FALSE(port.Dsr());
    EXPECT_EQ(port.lineCalls().transfers, 3);
}

TEST(FlashChipTest, ProgrammingClearsBitsOnlyAndEraseSetsOnes) {
    FlashChip chip(4 * 1024, 256, 1024);
    const quint8 first[2] = {0xF0, 0x3C};
    chip.ProgramPage(1, first, 2, 0);
    const quint8 second[2] = {0x0F, 0xFF};
    chip.ProgramPage(1, second, 2, 0);
    EXPECT_EQ(chip.Read(256, 3), QByteArray("\x00\x3C\xFF", 3));

    chip.EraseSector(0, 0);
    EXPECT_EQ(chip.Read(256, 2), QByteArray("\xFF\xFF", 2));
    chip.SetMemory(1024, QByteArray("\x01", 1));
    chip.EraseSector(0, 0);
    EXPECT_EQ(chip.Read(1024, 1), QByteArray("\x01", 1)) << "the next sector is left alone";
    EXPECT_EQ(chip.Read(4095, 2), QByteArray("\xFF\xFF", 2)) << "beyond the end reads erased";
}

TEST(FlashChipTest, LoadFillsFromAddressZeroAndRefusesOversizedFiles) {
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.dng"));
    const QString large = dir.filePath(QStringLiteral("large.dng"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x12\x34", 2);
        QFile big(large);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(2049, 'x'));
    }
    FlashChip chip(2048, 256, 1024);
    chip.SetMemory(100, QByteArray("\x00", 1));
    ASSERT_TRUE(chip.Load(small));
    EXPECT_EQ(chip.Read(0, 3), QByteArray("\x12\x34\xFF", 3));
    EXPECT_EQ(chip.Read(100, 1), QByteArray("\xFF", 1)) << "old contents do not survive a load";
    EXPECT_FALSE(chip.Load(large));
    EXPECT_FALSE(chip.Load(dir.filePath(QStringLiteral("missing.dng"))));

    const QString saved = dir.filePath(QStringLiteral("saved.dng"));
    ASSERT_TRUE(chip.Save(saved));
    QFile back(saved);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), chip.Memory());
}

// Devices and pipes have no size to look at first; /dev/zero never ends. A load reads at most
// one byte beyond the chip, and the virtual devices refuse such an image instead of growing.
TEST(FlashChipTest, ImagesWithoutASizeAreReadNoFurtherThanTheChip) {
    FlashChip chip(2048, 256, 1024);
    chip.SetMemory(0, QByteArray("\x55", 1));
    EXPECT_FALSE(chip.Load(QStringLiteral("/dev/zero")));
    EXPECT_EQ(chip.Read(0, 1), QByteArray("\x55", 1)) << "a refused image changes nothing";
    ASSERT_TRUE(chip.Load(QStringLiteral("/dev/null")));
    EXPECT_EQ(chip.Memory(), QByteArray(2048, '\xFF'));

    const VirtualDevices::Settings zero = {{QStringLiteral("image"), QStringLiteral("/dev/zero")}};
    EXPECT_EQ(OstraboxDevice::FromSettings(zero), nullptr);
    EXPECT_EQ(SpiFlashOnModemLines::FromSettings(zero), nullptr);
}

TEST(FlashChipTest, BusyTimesFollowTheOperation) {
    FlashChip chip(64 * 1024, 256, 4096);
    chip.timings.sectorEraseUs = 600;
    chip.EraseSector(1, 1000);
    EXPECT_TRUE(chip.Busy(1599));
    EXPECT_FALSE(chip.Busy(1600));
    chip.busyForever = true;
    chip.EraseAll(2000);
    EXPECT_TRUE(chip.Busy(2000 + 1'000'000'000ULL));
}

}  // namespace
