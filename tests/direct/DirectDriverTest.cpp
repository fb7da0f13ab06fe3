// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <memory>

#include "DongleDriver.h"
#include "DongleDriverDirect.h"
#include "SimPort.h"
#include "SpiFlashOnModemLines.h"
#include "TestBytes.h"
#include "VirtualDevices.h"
#include "VirtualPump.h"
#include "WireTraceCapture.h"

namespace {

constexpr quint8 kReadData = 0x03;
constexpr quint8 kPageProgram = 0x02;
constexpr quint8 kWriteEnable = 0x06;
constexpr quint8 kBulkErase = 0xC7;
constexpr quint8 kSectorErase = 0xD8;
constexpr quint8 kReadStatus = 0x05;
constexpr quint8 kIdentification = 0x9F;
constexpr quint8 kSignature = 0xAB;

using Page = std::array<quint8, 256>;

QByteArray PageOf(const QByteArray& memory, qint32 page) {
    return memory.mid(page * 256, 256);
}

QByteArray ToBytes(const Page& page) {
    return QByteArray(reinterpret_cast<const char*>(page.data()), static_cast<qint32>(page.size()));
}

// A SimPort whose DTR calls can be made to report failure (the line still changes, as on an
// adapter whose answer got lost).
class FlakyPort : public SimPort {
public:
    using SimPort::SimPort;
    bool SetDtr(bool on) override {
        const bool done = SimPort::SetDtr(on);
        return done && !failDtr;
    }
    bool failDtr = false;
};

class DirectDriverTest : public ::testing::Test {
protected:
    DirectDriverTest()
        : chip(std::make_shared<SpiFlashOnModemLines>()),
          port(chip, pump),
          driver(port, pump),
          memory(Pattern(1 << 20)) {
        chip->chip().SetMemory(0, memory);
        port.Open("sim:direct", 57600);
    }

    // Ends an open streaming read, so that its frame shows up in the chip's list.
    void CloseRead() { ASSERT_EQ(driver.CheckState(), rcOk); }

    VirtualPump pump;
    std::shared_ptr<SpiFlashOnModemLines> chip;
    FlakyPort port;
    TDongleDriverDirect driver;
    QByteArray memory;
};

TEST_F(DirectDriverTest, NothingOnTheLinesIsNotFoundAfterPowerOn) {
    SpiFlashOnModemLines::Faults faults;
    faults.dsrStuckOff = true;
    chip->SetFaults(faults);
    const quint64 startMs = pump.NowMs();

    EXPECT_EQ(driver.Connect(), rcDongleNotFound);

    // Identification came after the second of power-up, read 0xFF and fell back to the signature.
    ASSERT_EQ(chip->frames().size(), 2U);
    EXPECT_EQ(chip->frames()[0].head, Bytes({kIdentification, 0xFF, 0xFF, 0xFF}));
    EXPECT_GE(chip->frames()[0].startUs, (startMs + 1000) * 1000);
    EXPECT_EQ(chip->frames()[1].head, Bytes({kSignature, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(driver.GetMaxPage(), 0);
    EXPECT_EQ(driver.GetMaxSubsector(), 0);
    EXPECT_EQ(driver.GetMaxSector(), 0);
    EXPECT_EQ(driver.GetMaxAddress(), 0);
    EXPECT_EQ(driver.GetSizePage(), 1);
    Page page{};
    EXPECT_EQ(driver.ReadPage(0, page.data()), rcDongleNotFound);
}

struct IdentityCase {
    const char* name;
    SpiFlashOnModemLines::Identity identity;
    bool dsrStuckOn;
    ResultCode expected;
    bool signatureAsked;
};

class DirectIdentificationTest : public DirectDriverTest,
                                 public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(DirectIdentificationTest, AcceptsTheOneChipOnlyByTypeAndCapacityOrSignature) {
    const IdentityCase& c = GetParam();
    chip->identity = c.identity;
    SpiFlashOnModemLines::Faults faults;
    faults.dsrStuckOn = c.dsrStuckOn;
    chip->SetFaults(faults);

    EXPECT_EQ(driver.Connect(), c.expected);
    EXPECT_EQ(chip->CommandCount(kSignature), c.signatureAsked ? 1 : 0);
    EXPECT_EQ(driver.IsConnected(), c.expected == rcOk);
    if (c.expected == rcOk) {
        EXPECT_EQ(driver.GetSizePage(), 256);
        EXPECT_EQ(driver.GetSizeSubsector(), 4096);
        EXPECT_EQ(driver.GetSizeSector(), 65536);
        EXPECT_EQ(driver.GetSizeMemory(), 1048576);
        EXPECT_EQ(driver.GetMaxAddress(), 0xFFFFF);
        EXPECT_EQ(driver.GetMaxPage(), 4095);
        EXPECT_EQ(driver.GetMaxSubsector(), 255);
        EXPECT_EQ(driver.GetMaxSector(), 15);
    } else {
        EXPECT_EQ(driver.GetMaxPage(), 0);
        EXPECT_EQ(driver.GetMaxAddress(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Identities, DirectIdentificationTest,
    ::testing::Values(
        IdentityCase{"Usual", {0x20, 0x20, 0x14, 0x13}, false, rcOk, false},
        IdentityCase{"OtherMaker", {0xC2, 0x20, 0x14, 0x00}, false, rcOk, false},
        IdentityCase{"AllZeroWithSignature", {0x00, 0x00, 0x00, 0x13}, false, rcOk, true},
        IdentityCase{"AllOnesWithSignature", {0xFF, 0xFF, 0xFF, 0x13}, false, rcOk, true},
        IdentityCase{"NoMakerWithSignature", {0x00, 0x20, 0x14, 0x13}, false, rcOk, true},
        IdentityCase{
            "NoMakerOtherSignature", {0x00, 0x20, 0x14, 0x14}, false, rcDongleNotFound, true},
        IdentityCase{"OtherCapacity", {0x20, 0x20, 0x15, 0x13}, false, rcDongleNotFound, false},
        IdentityCase{"OtherType", {0x20, 0x30, 0x14, 0x13}, false, rcDongleNotFound, false},
        IdentityCase{"DsrStuckOn", {0x20, 0x20, 0x14, 0x13}, true, rcDongleNotFound, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectDriverTest, RefusesNumbersBeyondTheMemoryAndEverythingWhenDisconnected) {
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    EXPECT_EQ(driver.ReadPage(4096, page.data()), rcCommandOutOfRange);
    EXPECT_EQ(driver.WritePage(4096, page.data()), rcCommandOutOfRange);
    EXPECT_EQ(driver.EraseSector(16), rcCommandOutOfRange);
    EXPECT_EQ(chip->CommandCount(kWriteEnable), 0);

    driver.Disconnect();
    chip->ClearFrames();
    EXPECT_EQ(driver.ReadPage(0, page.data()), rcDongleNotFound);
    EXPECT_EQ(driver.WritePage(0, page.data()), rcDongleNotFound);
    EXPECT_EQ(driver.WritePageVerified(0, page.data()), rcDongleNotFound);
    EXPECT_EQ(driver.EraseSector(0), rcDongleNotFound);
    EXPECT_EQ(driver.EraseAll(), rcDongleNotFound);
    EXPECT_TRUE(chip->frames().empty());
    EXPECT_EQ(chip->chip().Memory(), memory);
}

TEST_F(DirectDriverTest, ReadingTheWholeMemoryInOrderIsOneReadCommand) {
    ASSERT_EQ(driver.Connect(), rcOk);
    chip->ClearFrames();

    QByteArray read;
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    read.append(ToBytes(page));
    const int eventsBefore = pump.ProcessEventsCount();
    for (qint32 p = 1; p <= 4095; ++p) {
        ASSERT_EQ(driver.ReadPage(p, page.data()), rcOk);
        read.append(ToBytes(page));
    }

    // No frame was opened or closed after the first page: exactly one event pass per page.
    EXPECT_EQ(pump.ProcessEventsCount() - eventsBefore, 4095);
    EXPECT_EQ(read, memory);
    EXPECT_FALSE(driver.IsReadingCompleted());
    EXPECT_EQ(driver.GetReadingNextPage(), 0);

    // The read runs on from the end of the memory to its start.
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), PageOf(memory, 0));
    CloseRead();
    EXPECT_EQ(chip->CommandCount(kReadData), 1);
    EXPECT_EQ(chip->frames()[0].head.left(4), Bytes({kReadData, 0, 0, 0}));
    EXPECT_EQ(chip->frames()[0].byteCount, 4 + 4097 * 256);
}

TEST_F(DirectDriverTest, ReadingOutOfOrderStartsANewReadCommand) {
    ASSERT_EQ(driver.Connect(), rcOk);
    chip->ClearFrames();
    Page page{};
    ASSERT_EQ(driver.ReadPage(3, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), PageOf(memory, 3));
    ASSERT_EQ(driver.ReadPage(5, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), PageOf(memory, 5));
    EXPECT_EQ(driver.GetReadingNextPage(), 6);
    CloseRead();

    ASSERT_EQ(chip->CommandCount(kReadData), 2);
    EXPECT_EQ(chip->frames()[0].head.left(4), Bytes({kReadData, 0x00, 0x03, 0x00}));
    EXPECT_EQ(chip->frames()[1].head.left(4), Bytes({kReadData, 0x00, 0x05, 0x00}));
    // The first read was closed (DTR off for the deselect time) before the second began.
    EXPECT_GE(chip->frames()[1].startUs - chip->frames()[0].endUs, 16'000U);
}

TEST_F(DirectDriverTest, IdentificationRightAfterAStreamingReadSucceeds) {
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    for (qint32 p = 0; p < 16; ++p) {
        ASSERT_EQ(driver.ReadPage(p, page.data()), rcOk);
    }
    chip->ClearFrames();

    EXPECT_EQ(driver.CheckState(), rcOk);
    EXPECT_TRUE(driver.IsReadingCompleted());
    ASSERT_EQ(chip->frames().size(), 2U);
    EXPECT_EQ(chip->frames()[0].head.at(0), static_cast<char>(kReadData));
    EXPECT_EQ(chip->frames()[1].head, Bytes({kIdentification, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DirectDriverTest, EraseAllClosesTheOpenReadFirst) {
    chip->chip().timings.bulkEraseUs = 40'000;
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    chip->ClearFrames();

    EXPECT_EQ(driver.EraseAll(), rcOk);

    const auto& frames = chip->frames();
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0].head.at(0), static_cast<char>(kReadData));
    EXPECT_EQ(frames[1].head, Bytes({kWriteEnable}));
    EXPECT_EQ(frames[2].head, Bytes({kBulkErase}));
    EXPECT_EQ(frames[3].head.at(0), static_cast<char>(kReadStatus));
    EXPECT_GE(frames[1].startUs - frames[0].endUs, 16'000U);
    EXPECT_EQ(chip->chip().Memory(), QByteArray(1 << 20, static_cast<char>(0xFF)));
}

TEST_F(DirectDriverTest, EraseSectorSendsTheSectorAddressAndErasesOnlyThatSector) {
    ASSERT_EQ(driver.Connect(), rcOk);
    chip->ClearFrames();

    EXPECT_EQ(driver.EraseSector(3), rcOk);

    ASSERT_GE(chip->frames().size(), 3U);
    EXPECT_EQ(chip->frames()[0].head, Bytes({kWriteEnable}));
    EXPECT_EQ(chip->frames()[1].head, Bytes({kSectorErase, 0x03, 0x00, 0x00}));
    const QByteArray& now = chip->chip().Memory();
    EXPECT_EQ(now.mid(3 * 65536, 65536), QByteArray(65536, static_cast<char>(0xFF)));
    EXPECT_EQ(now.left(3 * 65536), memory.left(3 * 65536));
    EXPECT_EQ(now.mid(4 * 65536), memory.mid(4 * 65536));
}

TEST_F(DirectDriverTest, WrittenDataReadsBack) {
    ASSERT_EQ(driver.Connect(), rcOk);
    ASSERT_EQ(driver.EraseSector(1), rcOk);
    const QByteArray data = Pattern(3 * 256).mid(256);
    for (qint32 i = 0; i < 2; ++i) {
        EXPECT_EQ(driver.WritePageVerified(
                      256 + 7 + i, reinterpret_cast<const quint8*>(data.constData()) + i * 256),
                  rcOk);
    }
    Page page{};
    ASSERT_EQ(driver.ReadPage(256 + 7, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), data.left(256));
    ASSERT_EQ(driver.ReadPage(256 + 8, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), data.mid(256));
    EXPECT_EQ(chip->chip().Memory().mid((256 + 7) * 256, 512), data);
    EXPECT_EQ(chip->chip().Memory().mid((256 + 9) * 256, 256), QByteArray(256, '\xFF'));
}

TEST_F(DirectDriverTest, WritingOverDataThatIsNotErasedFailsVerification) {
    // Flash programming only clears bits, so ones over zeros never read back.
    ASSERT_EQ(driver.Connect(), rcOk);
    Page ones;
    ones.fill(0xFF);
    chip->ClearFrames();

    EXPECT_EQ(driver.WritePageVerified(10, ones.data()), rcVerifyNotOK);

    CloseRead();
    EXPECT_EQ(chip->CommandCount(kPageProgram), 3);
    EXPECT_EQ(chip->CommandCount(kReadData), 3);
    EXPECT_EQ(chip->chip().Memory(), memory);
}

TEST_F(DirectDriverTest, WrongReadBackIsTriedThreeTimes) {
    SpiFlashOnModemLines::Faults faults;
    faults.wrongReadBackPage = 20;
    chip->SetFaults(faults);
    ASSERT_EQ(driver.Connect(), rcOk);
    ASSERT_EQ(driver.EraseSector(0), rcOk);
    const QByteArray data = Pattern(256);
    chip->ClearFrames();

    EXPECT_EQ(driver.WritePageVerified(20, reinterpret_cast<const quint8*>(data.constData())),
              rcVerifyNotOK);
    EXPECT_EQ(driver.WritePageVerified(21, reinterpret_cast<const quint8*>(data.constData())),
              rcOk);

    CloseRead();
    EXPECT_EQ(chip->CommandCount(kPageProgram), 4);
    EXPECT_EQ(chip->CommandCount(kReadData), 4);
    EXPECT_EQ(chip->CommandCount(kWriteEnable), 4);
}

TEST_F(DirectDriverTest, ChipThatNeverFinishesTimesOutAndStaysConnected) {
    SpiFlashOnModemLines::Faults faults;
    faults.busyForever = true;
    chip->SetFaults(faults);
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    const quint64 startMs = pump.NowMs();

    EXPECT_EQ(driver.WritePage(0, page.data()), rcCommandOutOfTime);

    EXPECT_TRUE(driver.IsConnected());
    // Three frames with their select and deselect waits, and 30 ms of status polling.
    EXPECT_GE(pump.NowMs() - startMs, 3 * 18 + 30U);
    EXPECT_EQ(driver.EraseSector(0), rcCommandOutOfTime);
}

TEST_F(DirectDriverTest, DongleUnpluggedDuringReadGivesErasedPagesAndFailsTheCheck) {
    ASSERT_EQ(driver.Connect(), rcOk);
    SpiFlashOnModemLines::Faults faults;
    faults.unplugAfterPages = 2;
    chip->SetFaults(faults);

    Page page{};
    for (qint32 p = 0; p < 4; ++p) {
        ASSERT_EQ(driver.ReadPage(p, page.data()), rcOk);
        EXPECT_EQ(ToBytes(page), p < 2 ? PageOf(memory, p) : QByteArray(256, '\xFF')) << p;
    }
    EXPECT_EQ(driver.CheckState(), rcDongleNotFound);
    EXPECT_EQ(driver.GetMaxPage(), 0);
}

// The line calls one page of a running read costs. Every bit clocks out a 1 (the idle byte 0xFF),
// so DTR is on when the bit starts and set on again after the clock: both DTR calls would change
// nothing and are not made. What is left per bit is the DSR read, break on and break off: 3 calls
// instead of 5, 2048 bits a page.
TEST_F(DirectDriverTest, OnePageOfAStreamingReadCostsThreeLineCallsPerBit) {
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    port.ResetLineCalls();

    ASSERT_EQ(driver.ReadPage(1, page.data()), rcOk);

    EXPECT_EQ(ToBytes(page), PageOf(memory, 1));
    const SimPort::LineCalls& calls = port.lineCalls();
    EXPECT_EQ(calls.dsr, 2048);
    EXPECT_EQ(calls.breakCalls, 2 * 2048);
    EXPECT_EQ(calls.dtr, 0);
    EXPECT_EQ(calls.rts, 0);
}

// A page written costs the zero bits too: DTR goes off for a 0 and back on after its clock. What
// the chip takes in is clocked without reading DSR: only the status bytes are read back.
TEST_F(DirectDriverTest, WritingAZeroBitSetsDtrOffAndOnAgainAndReadsOnlyTheStatus) {
    ASSERT_EQ(driver.Connect(), rcOk);
    ASSERT_EQ(driver.EraseSector(0), rcOk);
    Page page;
    page.fill(0x7F);  // one zero bit a byte
    port.ResetLineCalls();
    chip->ClearFrames();

    ASSERT_EQ(driver.WritePage(0, page.data()), rcOk);

    // Frames: write enable, page program, status. Each is selected (DTR on) and released (DTR
    // off); the address 00 00 00 has 24 zero bits, the write enable 0x06 six, the program 0x02
    // seven and the status command 0x05 six; each zero bit is one DTR off and one DTR on.
    const int zeroBits = 6 + 7 + 24 + 256 + 6;
    EXPECT_EQ(port.lineCalls().dtr, 3 * 2 + 2 * zeroBits);
    ASSERT_EQ(chip->frames().size(), 3U);
    const qint64 statusBytesRead = chip->frames()[2].byteCount - 1;
    EXPECT_GE(statusBytesRead, 1);
    EXPECT_EQ(port.lineCalls().dsr, 8 * statusBytesRead);
    EXPECT_EQ(chip->chip().Memory().left(256), QByteArray(256, '\x7F'));
}

TEST_F(DirectDriverTest, AFailedLineCallIsMadeForRealNextTime) {
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);

    // While every DTR call reports failure the state is never trusted: the deselect and select,
    // then for each of the 4 command and 256 data bytes two calls a bit and one at its end.
    port.failDtr = true;
    port.ResetLineCalls();
    ASSERT_EQ(driver.ReadPage(5, page.data()), rcOk);
    EXPECT_EQ(port.lineCalls().dtr, 2 + 260 * (8 * 2 + 1));
    EXPECT_EQ(ToBytes(page), PageOf(memory, 5));

    // Once the port answers again, the first call is made and then the cache takes over.
    port.failDtr = false;
    port.ResetLineCalls();
    ASSERT_EQ(driver.ReadPage(6, page.data()), rcOk);
    EXPECT_EQ(port.lineCalls().dtr, 1);
    EXPECT_EQ(ToBytes(page), PageOf(memory, 6));
}

// The wire trace of the dongle on the modem lines: the changes of RTS and DTR that power it and
// frame its commands, a line each, and the bytes it clocks out and in, a line for each run.
class DirectTraceTest : public DirectDriverTest {
protected:
    static QString Hex(const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toHex(' ')).toUpper();
    }

    WireTraceCapture trace;
};

TEST_F(DirectTraceTest, APageReadNamesItsBytesInTheFramesThatCarryThem) {
    chip->chip().SetMemory(0x0103 * 256, QByteArray(256, '\xFF'));
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0x0102, page.data()), rcOk);
    ASSERT_EQ(driver.ReadPage(0x0103, page.data()), rcOk);
    CloseRead();

    const QStringList expected = {
        QStringLiteral("sim:direct RTS on (power)"),
        QStringLiteral("sim:direct DTR off (deselect)"),
        QStringLiteral("sim:direct DTR on (select)"),
        QStringLiteral("sim:direct > 9F"),
        QStringLiteral("sim:direct < 20 20 14"),
        QStringLiteral("sim:direct DTR off (deselect)"),
        QStringLiteral("sim:direct DTR on (select)"),
        QStringLiteral("sim:direct > 03 01 02 00"),
        QStringLiteral("sim:direct < ") + Hex(PageOf(memory, 0x0102)),
        // The read goes on into the next page, which is erased.
        QStringLiteral("sim:direct < FF x256"),
        QStringLiteral("sim:direct DTR off (deselect)"),
        QStringLiteral("sim:direct DTR on (select)"),
        QStringLiteral("sim:direct > 9F"),
        QStringLiteral("sim:direct < 20 20 14"),
        QStringLiteral("sim:direct DTR off (deselect)"),
    };
    EXPECT_EQ(trace.Untimed(), expected);
}

TEST_F(DirectTraceTest, IsLookedAtForEachOperationAndWritesNothingWhileOff) {
    WireTraceCapture::Switch(false);
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    EXPECT_EQ(trace.Untimed(), QStringList());

    WireTraceCapture::Switch(true);
    ASSERT_EQ(driver.ReadPage(1, page.data()), rcOk);
    EXPECT_EQ(trace.Untimed(),
              QStringList{QStringLiteral("sim:direct < ") + Hex(PageOf(memory, 1))});
}

TEST_F(DirectTraceTest, AnEraseAndAWriteShowTheirBytesAndTheStatusPolled) {
    ASSERT_EQ(driver.Connect(), rcOk);
    trace.Clear();
    Page page;
    page.fill(0x5A);

    ASSERT_EQ(driver.EraseSector(0), rcOk);
    ASSERT_EQ(driver.WritePage(7, page.data()), rcOk);

    const QString select = QStringLiteral("sim:direct DTR on (select)");
    const QString deselect = QStringLiteral("sim:direct DTR off (deselect)");
    const QStringList lines = trace.Untimed();
    ASSERT_EQ(lines.size(), 20) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.mid(0, 8), QStringList({select, QStringLiteral("sim:direct > 06"), deselect,
                                            select, QStringLiteral("sim:direct > D8 00 00 00"),
                                            deselect, select, QStringLiteral("sim:direct > 05")}));
    // Busy through the erase, then ready: however long the poll, one short line.
    static const QRegularExpression poll(QStringLiteral("^sim:direct < 01 x[0-9]+ 00$"));
    EXPECT_TRUE(poll.match(lines[8]).hasMatch()) << lines[8].toStdString();
    EXPECT_EQ(lines.mid(9),
              QStringList({deselect, select, QStringLiteral("sim:direct > 06"), deselect, select,
                           QStringLiteral("sim:direct > 02 00 07 00 5A x256"), deselect, select,
                           QStringLiteral("sim:direct > 05"), QStringLiteral("sim:direct < 00"),
                           deselect}));
}

TEST_F(DirectTraceTest, NamesTheLineChangesThePortRefused) {
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    trace.Clear();

    // Every DTR call reports failure: the frame's own two, and 17 for each byte clocked (two a
    // bit, one at its end).
    port.failDtr = true;
    ASSERT_EQ(driver.ReadPage(5, page.data()), rcOk);

    const QStringList expected = {
        QStringLiteral("sim:direct DTR off (deselect) refused"),
        QStringLiteral("sim:direct DTR on (select) refused"),
        QStringLiteral("sim:direct > 03 00 05 00 (68 line changes refused)"),
        QStringLiteral("sim:direct < ") + Hex(PageOf(memory, 5)) +
            QStringLiteral(" (4352 line changes refused)"),
    };
    EXPECT_EQ(trace.Untimed(), expected);
}

// The search tries the Ostrabox protocol first on every port: its probe byte 0x44 goes out on
// TXD, which is the clock of a directly wired dongle, while the DTR the system raised at the
// opening selects the chip. Three changes from mark to space in 0x44 clock three bits into the
// chip; unless the driver ends that frame before it identifies the chip, the identification
// command arrives shifted. A chip that knows only the identification command (no older signature
// command to fall back on) shows it.
TEST(DirectAfterProbeTest, TheDongleIsFoundAndReadAfterTheOstraboxProbeOnTheSamePort) {
    VirtualPump pump;
    // Handling events takes time on a real machine: the hundred passes after an opening take a
    // few milliseconds, about as long as setting up the line of a USB adapter.
    pump.onEvents = [&pump] { pump.AdvanceUs(30); };
    auto chip = std::make_shared<SpiFlashOnModemLines>();
    chip->identity.signature = 0xFF;
    const QByteArray memory = Pattern(1 << 20);
    chip->chip().SetMemory(0, memory);
    TDongleDriver driver(1, pump, std::make_unique<SimPort>(chip, pump),
                         [] { return PortDirectory::FromList({QStringLiteral("sim:direct")}); });
    driver.SetDriverTypes(3);

    ASSERT_EQ(driver.Open(nullptr), rcOk);
    ASSERT_GE(chip->frames().size(), 2U);
    EXPECT_EQ(chip->frames()[0].bitCount, 3) << "the probe reached the chip";
    EXPECT_EQ(chip->frames()[0].byteCount, 0);
    EXPECT_EQ(chip->frames()[1].head, Bytes({kIdentification, 0xFF, 0xFF, 0xFF}));
    Page page{};
    for (qint32 n = 0; n < 4; ++n) {
        ASSERT_EQ(driver.ReadPage(n, page.data()), rcOk);
        EXPECT_EQ(ToBytes(page), PageOf(memory, n)) << "page " << n;
    }
    EXPECT_EQ(driver.CheckState(), rcOk);
    driver.Close();
}

UsbBridge Bridge(const char* driver, quint32 statusIntervalUs = 0) {
    UsbBridge bridge;
    bridge.present = true;
    bridge.driver = QLatin1String(driver);
    bridge.statusCached = !UsbBridge::ReadsStatusOnDemand(bridge.driver);
    bridge.statusIntervalUs = statusIntervalUs;
    return bridge;
}

// What a page of a running read costs through each kind of USB bridge, in line calls and in USB
// round trips: DSR, break on and break off for every bit, where a set is one control transfer (two
// for the CH341's break, which reads its register first), and a read of DSR one where the bridge
// is asked and none where its driver answers from the last report.
struct BridgeCostCase {
    const char* name;
    UsbBridge bridge;
    qint64 transfersPerBit;
};

void PrintTo(const BridgeCostCase& c, std::ostream* os) {
    *os << c.name;
}

class DirectBridgeCostTest : public DirectDriverTest,
                             public ::testing::WithParamInterface<BridgeCostCase> {};

TEST_P(DirectBridgeCostTest, APageOfARunningRead) {
    port.SetBridge(GetParam().bridge, 1000);
    ASSERT_EQ(driver.Connect(), rcOk);
    Page page{};
    ASSERT_EQ(driver.ReadPage(0, page.data()), rcOk);
    port.ResetLineCalls();

    ASSERT_EQ(driver.ReadPage(1, page.data()), rcOk);

    EXPECT_EQ(ToBytes(page), PageOf(memory, 1));
    const SimPort::LineCalls& calls = port.lineCalls();
    EXPECT_EQ(calls.dsr, 2048);
    EXPECT_EQ(calls.breakCalls, 2 * 2048);
    EXPECT_EQ(calls.dtr + calls.rts, 0);
    EXPECT_EQ(calls.transfers, GetParam().transfersPerBit * 2048);
}

INSTANTIATE_TEST_SUITE_P(Bridges, DirectBridgeCostTest,
                         ::testing::Values(BridgeCostCase{"BuiltInPort", UsbBridge{}, 0},
                                           BridgeCostCase{"Ftdi", Bridge("ftdi_sio"), 3},
                                           BridgeCostCase{"Cp210x", Bridge("cp210x"), 3},
                                           BridgeCostCase{"Pl2303", Bridge("pl2303", 1000), 2},
                                           BridgeCostCase{"Ch341", Bridge("ch341", 1000), 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SimPort behind a bridge that keeps the modem status, which can keep that from the driver: the
// driver then reads DSR without waiting for the bridge's next report.
class StatusHidingPort : public SimPort {
public:
    using SimPort::SimPort;
    UsbBridge Bridge() const override {
        UsbBridge bridge = SimPort::Bridge();
        bridge.statusCached = bridge.statusCached && !hideCache;
        return bridge;
    }
    bool hideCache = false;
};

// The bridge's last report shows the chip's previous bit for up to one polling interval after the
// clock fell. Read at once, the identification comes out wrong and the dongle is not found; read
// after the wait, every bit is right.
TEST(DirectCachedStatusTest, BitsAreReadOnlyOnceTheBridgeCanHaveReportedThem) {
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "read at once" : "read after the wait");
        VirtualPump pump;
        auto chip = std::make_shared<SpiFlashOnModemLines>();
        const QByteArray memory = Pattern(1 << 20);
        chip->chip().SetMemory(0, memory);
        StatusHidingPort port(chip, pump);
        port.SetBridge(Bridge("pl2303", 8000), 1000);
        port.hideCache = hide;
        ASSERT_TRUE(port.Open(QStringLiteral("sim:direct"), 57600));
        TDongleDriverDirect driver(port, pump);

        const ResultCode connected = driver.Connect();

        if (hide) {
            EXPECT_EQ(connected, rcDongleNotFound);
            continue;
        }
        ASSERT_EQ(connected, rcOk);
        Page page{};
        for (const qint32 n : {0, 1, 77}) {
            ASSERT_EQ(driver.ReadPage(n, page.data()), rcOk);
            EXPECT_EQ(ToBytes(page), PageOf(memory, n)) << "page " << n;
        }
    }
}

// A bridge that keeps the modem status but whose polling interval the system does not tell: no
// wait could be known to be long enough, so the dongle is not even powered.
TEST_F(DirectDriverTest, ABridgeWithoutAKnownStatusIntervalIsRefusedUntouched) {
    port.SetBridge(Bridge("pl2303", 0), 1000);
    EXPECT_FALSE(TDongleDriverDirect::CanReadThrough(port.Bridge()));

    EXPECT_EQ(driver.Connect(), rcDongleNotFound);

    EXPECT_FALSE(driver.IsConnected());
    EXPECT_EQ(port.lineCalls().rts + port.lineCalls().dtr + port.lineCalls().breakCalls +
                  port.lineCalls().dsr,
              0);
    EXPECT_TRUE(chip->frames().empty());
    for (const UsbBridge& usable : {UsbBridge{}, Bridge("ftdi_sio"), Bridge("ch341", 1000)}) {
        EXPECT_TRUE(TDongleDriverDirect::CanReadThrough(usable)) << usable.driver.toStdString();
    }
}

// Records the line sequence exactly as the port sees it.
class LineRecorder : public SimDevice {
public:
    void OnReceive(const QByteArray&, quint64) override {}
    void OnLines(bool dtr, bool rts, bool breakOn, quint64 nowUs) override {
        if (dtr != m_dtr) {
            events += dtr ? 'D' : 'd';
        }
        if (rts != m_rts) {
            events += rts ? 'R' : 'r';
        }
        if (breakOn != m_break) {
            events += breakOn ? 'B' : 'b';
        }
        m_dtr = dtr;
        m_rts = rts;
        m_break = breakOn;
        Q_UNUSED(nowUs);
    }
    bool Dsr(quint64 nowUs) override {
        events += 's';
        dsrTimes.push_back(nowUs);
        policies.push_back(sched_getscheduler(0));
        return false;
    }
    QString events;
    std::vector<quint64> dsrTimes;
    std::vector<int> policies;

private:
    bool m_dtr = false, m_rts = false, m_break = false;
};

TEST(DirectDriverWireTest, BitsGoOutMostSignificantFirstWithDsrSampledBeforeTheClock) {
    VirtualPump pump;
    auto recorder = std::make_shared<LineRecorder>();
    SimPort port(recorder, pump);
    ASSERT_TRUE(port.Open("sim:recorder", 57600));
    TDongleDriverDirect driver(port, pump);

    const int policyBefore = sched_getscheduler(0);
    EXPECT_EQ(driver.Connect(), rcDongleNotFound);
    EXPECT_EQ(sched_getscheduler(0), policyBefore);

    // DTR and RTS as the system raised them at the opening; the deselect that ends whatever frame
    // that began, the select, then 0x9F = 1001 1111: a 1 leaves DTR on; a 0 is DTR off, then on
    // again after the clock edge. The command is only clocked out; in the three bytes of the
    // reply DSR is read before every break on.
    const QString one = "Bb";
    const QString zero = "dBDb";
    const QString command = one + zero + zero + one + one + one + one + one;
    const QString readOne = "sBb";
    EXPECT_TRUE(recorder->events.startsWith("DR" + QStringLiteral("dD") + command +
                                            readOne.repeated(24) + "d"))
        << recorder->events.left(80).toStdString();
    // Three 1 µs waits per bit.
    for (std::size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(recorder->dsrTimes[i] - recorder->dsrTimes[i - 1], 3U);
    }
    // While a byte is clocked the thread runs at real-time priority where the system allows it.
    sched_param fifo{};
    fifo.sched_priority = 1;
    sched_param old{};
    sched_getparam(0, &old);
    const bool realTimeAllowed = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    sched_setscheduler(0, policyBefore, &old);
    if (realTimeAllowed) {
        EXPECT_EQ(recorder->policies.front(), SCHED_FIFO);
    }
}

// The "sim:direct" device the programs open, with the settings they pass.
class VirtualDirectDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VirtualDevices::Register(); }

    // Opens the device on a port of virtual time and connects the driver to it.
    ResultCode Connect(const QString& name) {
        device = VirtualDevices::Find(name, &openError);
        if (device == nullptr) {
            return rcNoPortTried;
        }
        port = std::make_unique<SimPort>(device, pump);
        VirtualDevices::ConfigurePort(name, *port);
        port->Open(name, 57600);
        driver = std::make_unique<TDongleDriverDirect>(*port, pump);
        return driver->Connect();
    }

    VirtualPump pump;
    std::shared_ptr<SimDevice> device;
    PortOpenError openError;
    std::unique_ptr<SimPort> port;
    std::unique_ptr<TDongleDriverDirect> driver;
};

TEST_F(VirtualDirectDeviceTest, HoldsTheSampleDongleAndSavesWhatWasWrittenWhenClosed) {
    QFile sample(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray sampleBytes = sample.readAll();
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("out.dng"));

    ASSERT_EQ(Connect(QStringLiteral("sim:direct?save=") + saved), rcOk);
    Page page{};
    ASSERT_EQ(driver->ReadPage(0, page.data()), rcOk);
    EXPECT_EQ(ToBytes(page), sampleBytes.left(256));
    ASSERT_EQ(driver->EraseSector(15), rcOk);
    const QByteArray data = Pattern(256);
    ASSERT_EQ(driver->WritePageVerified(4095, reinterpret_cast<const quint8*>(data.constData())),
              rcOk);
    driver->Disconnect();
    port->Close();

    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    ASSERT_EQ(written.size(), 1 << 20);
    EXPECT_EQ(written.left(sampleBytes.size()), sampleBytes);
    EXPECT_EQ(written.right(256), data);
}

struct FaultSettingCase {
    const char* name;
    const char* device;
    ResultCode connect;
};

class VirtualDirectFaultTest : public VirtualDirectDeviceTest,
                               public ::testing::WithParamInterface<FaultSettingCase> {};

TEST_P(VirtualDirectFaultTest, FaultSettingsReachTheChip) {
    EXPECT_EQ(Connect(QString::fromLatin1(GetParam().device)), GetParam().connect);
}

// The bridge the settings ask for is the one the driver sees, and a bridge is refused elsewhere.
TEST_F(VirtualDirectDeviceTest, BridgeSettingsReachThePort) {
    ASSERT_EQ(Connect(QStringLiteral("sim:direct?bridge=ch341&status-ms=4")), rcOk);
    const UsbBridge bridge = port->Bridge();
    EXPECT_TRUE(bridge.present);
    EXPECT_EQ(bridge.driver, "ch341");
    EXPECT_TRUE(bridge.statusCached);
    EXPECT_EQ(bridge.statusIntervalUs, 4000U);
    EXPECT_GT(port->lineCalls().transfers, 0);

    EXPECT_EQ(Connect(QStringLiteral("sim:direct?bridge=pl2303&status-ms=x")), rcNoPortTried);
    EXPECT_EQ(openError.detail,
              "invalid status-ms 'x' (the interrupt endpoint's polling interval, 1 to 255 ms)");
    EXPECT_EQ(Connect(QStringLiteral("sim:ostrabox?bridge=ftdi_sio")), rcNoPortTried);
    EXPECT_EQ(openError.detail,
              "unknown setting 'bridge' (valid: image, save, fault, dongles, worn, gap, quiet, "
              "erase-ms, pace, usb-latency)");
    EXPECT_EQ(Connect(QStringLiteral("sim:direct?bridges=ftdi_sio")), rcNoPortTried);
    EXPECT_EQ(openError.detail,
              "unknown setting 'bridges' (valid: image, save, fault, bridge, line-us, status-ms, "
              "pace, usb-latency)");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VirtualDirectFaultTest,
    ::testing::Values(
        FaultSettingCase{"Plain", "sim:direct", rcOk},
        FaultSettingCase{"DsrOff", "sim:direct?fault=dsroff", rcDongleNotFound},
        FaultSettingCase{"DsrOn", "sim:direct?fault=dsron", rcDongleNotFound},
        FaultSettingCase{"UnpluggedAtOnce", "sim:direct?fault=unplug:0", rcDongleNotFound},
        FaultSettingCase{"TwoFaults", "sim:direct?fault=busyforever,dsroff", rcDongleNotFound},
        FaultSettingCase{"UnknownFault", "sim:direct?fault=melted", rcNoPortTried},
        FaultSettingCase{"BadNumber", "sim:direct?fault=unplug:x", rcNoPortTried},
        FaultSettingCase{"MissingImage", "sim:direct?image=/nonexistent/x.dng", rcNoPortTried},
        FaultSettingCase{"Ftdi", "sim:direct?bridge=ftdi_sio", rcOk},
        FaultSettingCase{"Pl2303Slow", "sim:direct?bridge=pl2303&status-ms=8&line-us=2000", rcOk},
        FaultSettingCase{"Ch341", "sim:direct?bridge=ch341&line-us=125", rcOk},
        FaultSettingCase{"UnknownBridge", "sim:direct?bridge=prolific", rcNoPortTried},
        FaultSettingCase{"CostWithoutBridge", "sim:direct?line-us=1000", rcNoPortTried},
        FaultSettingCase{"NoCost", "sim:direct?bridge=cp210x&line-us=0", rcNoPortTried},
        FaultSettingCase{"IntervalOfABridgeAsked", "sim:direct?bridge=cp210x&status-ms=1",
                         rcNoPortTried},
        FaultSettingCase{"IntervalTooLong", "sim:direct?bridge=ch341&status-ms=256",
                         rcNoPortTried}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
