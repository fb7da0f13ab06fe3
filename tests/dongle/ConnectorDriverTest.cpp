// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "DongleDriverConnector.h"
#include "OstraboxDevice.h"
#include "SimPort.h"
#include "TestBytes.h"
#include "VirtualPump.h"

namespace {

// An adapter that answers each write with the next scripted reply, for replies no sane firmware
// sends (a geometry cut short, a status out of the blue). Records every write it hears.
class ScriptedAdapter : public SimDevice {
public:
    // Each write is recorded before any reply goes out, so writes[k] is always the k-th command,
    // even after the script has run out. One scripted reply answers each write, delivered 100 µs
    // later on the pump's virtual clock. Once replies is empty, writes go unanswered.
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override {
        writes.push_back(bytes);
        if (!replies.empty()) {
            link()->Deliver(replies.front(), nowUs + 100);
            replies.pop_front();
        }
    }
    // Consumed front to back, one entry per write, each entry delivered whole in a single Deliver
    // call.
    std::deque<QByteArray> replies;
    std::vector<QByteArray> writes;
};

// The eight driver sizes are compared as one value so that a failed EXPECT_EQ shows all of them
// together through PrintTo.
struct Geometry {
    qint32 sizePage, sizeSubsector, sizeSector, sizeMemory, maxAddress, maxPage, maxSubsector,
        maxSector;
    bool operator==(const Geometry&) const = default;
};

// The call order must match Geometry's field order, because the braced initializer fills the
// fields by position.
Geometry GeometryOf(const TDongleDriverConcrete& driver) {
    return {driver.GetSizePage(),     driver.GetSizeSubsector(), driver.GetSizeSector(),
            driver.GetSizeMemory(),   driver.GetMaxAddress(),    driver.GetMaxPage(),
            driver.GetMaxSubsector(), driver.GetMaxSector()};
}

// gtest finds this by argument-dependent lookup in the same namespace and uses it for Geometry
// values in failure messages.
void PrintTo(const Geometry& g, std::ostream* os) {
    *os << "page " << g.sizePage << " subsector " << g.sizeSubsector << " sector " << g.sizeSector
        << " memory " << g.sizeMemory << " maxAddress " << g.maxAddress << " maxPage " << g.maxPage
        << " maxSubsector " << g.maxSubsector << " maxSector " << g.maxSector;
}

// Each geometry byte in these tests acts as a shift relative to the page. With bytes {8,4,8,12}:
// page 2^8 = 256, subsector 256<<4 = 4096, sector 256<<8 = 65536 and memory 256<<12 = 1 MiB.
// maxAddress is memory minus 1; the other maxima are memory divided by each size, minus 1 (4095,
// 255, 15).
constexpr Geometry kOneMiB{256, 4096, 65536, 1 << 20, (1 << 20) - 1, 4095, 255, 15};
// Expected from a driver that has read no geometry yet.
constexpr Geometry kEmpty{1, 1, 1, 1, 0, 0, 0, 0};

// The driver on an in-process Ostrabox with a 1 MiB dongle, on virtual time.
class ConnectorTest : public ::testing::Test {
protected:
    // The port must be open before any test talks to the driver; ASSERT ends the test here if the
    // simulated device cannot be attached.
    void SetUp() override { ASSERT_TRUE(port.Open(QStringLiteral("sim:ostrabox"), 57600)); }

    // Fills page `page` of the dongle with a pattern that differs from page to page.
    QByteArray Pattern(qint32 page) {
        // Page 3 starts 39, 46, 53. Each step of one page adds 13 to every byte, so neighbouring
        // pages differ at every offset.
        QByteArray bytes(256, '\0');
        for (int i = 0; i < 256; ++i) {
            bytes[i] = static_cast<char>((i * 7 + page * 13) & 0xFF);
        }
        return bytes;
    }

    // Members are built top to bottom, so pump and box exist before port takes them, and port
    // exists before driver takes it.
    VirtualPump pump;
    std::shared_ptr<OstraboxDevice> box = std::make_shared<OstraboxDevice>();
    SimPort port{box, pump};
    TDongleDriverConnector driver{port, pump};
    // Receives each page read; zero-filled so that a read that fills nothing leaves known content.
    quint8 page[256] = {};
};

TEST_F(ConnectorTest, AcceptsTheGeometriesAnAdapterCanReport) {
    EXPECT_EQ(GeometryOf(driver), kEmpty) << "a new driver";
    EXPECT_EQ(driver.Connect(), rcOk);
    EXPECT_TRUE(driver.IsConnected());
    EXPECT_EQ(GeometryOf(driver), kOneMiB);

    // With memory byte 14, memory is 256<<14 = 4 MiB: 16384 pages, 1024 subsectors and 64 sectors.
    // CheckState rereads the geometry without a new Connect.
    box->geometry = {8, 4, 8, 14, 0};
    EXPECT_EQ(driver.CheckState(), rcOk);
    EXPECT_EQ(GeometryOf(driver),
              (Geometry{256, 4096, 65536, 4 << 20, (4 << 20) - 1, 16383, 1023, 63}));

    box->geometry = {8, 0, 22, 22, 0};  // 1 GiB in one sector: large, but addressable
    EXPECT_EQ(driver.CheckState(), rcOk);
    // 2^30 still fits in qint32. The sector byte equals the memory byte, so there is a single
    // sector with index 0.
    EXPECT_EQ(driver.GetSizeMemory(), 1 << 30);
    EXPECT_EQ(driver.GetMaxSector(), 0);
}

TEST_F(ConnectorTest, RefusesGeometryTheProgramCannotAddressAndKeepsThePrevious) {
    ASSERT_EQ(driver.Connect(), rcOk);
    const struct {
        const char* why;
        OstraboxDevice::Geometry bytes;
    } cases[] = {
        {"pages of 512 bytes", {9, 4, 8, 12, 0}},
        {"pages of 1 byte", {0, 4, 8, 12, 0}},
        {"a memory of 2 GiB", {8, 4, 8, 23, 0}},
        {"a memory of 2^255 bytes", {8, 4, 8, 247, 0}},
        {"subsectors larger than the memory", {8, 13, 8, 12, 0}},
        {"sectors larger than the memory", {8, 4, 13, 12, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // With page byte 8, memory byte 23 gives 256<<23 = 2^31, one past qint32's maximum. Memory
        // byte 247 is far beyond that. Subsector or sector byte 13 against memory byte 12 makes
        // one unit larger than the whole chip.
        box->geometry = c.bytes;
        EXPECT_EQ(driver.CheckState(), rcDongleNotValid);
        EXPECT_EQ(GeometryOf(driver), kOneMiB);
    }
}

TEST_F(ConnectorTest, AdapterWithoutAnAcceptedDongleStaysConnected) {
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.noDongle = true;
    EXPECT_EQ(driver.CheckState(), rcDongleNotConnected);
    EXPECT_TRUE(driver.IsConnected()) << "the adapter is there; further commands go to it";
    EXPECT_EQ(GeometryOf(driver), kOneMiB) << "zeros from an adapter without a dongle";
    // The missing dongle is reported before any page data is read.
    EXPECT_EQ(driver.ReadPage(0, page), rcDongleNotConnected);

    box->faults.noDongle = false;
    box->faults.unknownType = true;
    EXPECT_EQ(driver.CheckState(), rcDongleNotValid);
    EXPECT_TRUE(driver.IsConnected());
}

TEST_F(ConnectorTest, CommandsCarryTheLow16BitsOfTheNumberHighByteFirst) {
    box->geometry = {8, 4, 8, 16, 0};  // the adapter claims 16 MiB, so no number is refused
    ASSERT_EQ(driver.Connect(), rcOk);
    // Connect's own traffic is cleared, so Written() holds only the next command.
    port.ClearWritten();
    driver.ReadPage(0x0123, page);
    EXPECT_EQ(port.Written(), Bytes({0x49, 0x01, 0x23}));
    port.ClearWritten();
    // 0x10005 is page 65541. Only its low 16 bits, 0x0005, go on the line; the bit above them is
    // dropped.
    driver.ReadPage(0x10005, page);
    EXPECT_EQ(port.Written(), Bytes({0x49, 0x00, 0x05}));
    port.ClearWritten();
    driver.EraseSector(2);
    EXPECT_EQ(port.Written(), Bytes({0x46, 0x00, 0x02}));
    port.ClearWritten();
    driver.EraseAll();
    EXPECT_EQ(port.Written(), Bytes({0x45}));
}

TEST_F(ConnectorTest, WritePageHandsAll259BytesOverInOneWrite) {
    auto adapter = std::make_shared<ScriptedAdapter>();
    SimPort scriptedPort(adapter, pump);
    ASSERT_TRUE(scriptedPort.Open(QStringLiteral("sim:scripted"), 57600));
    TDongleDriverConnector scripted(scriptedPort, pump);
    // The first reply answers Connect with geometry bytes {8,4,8,12,0}, a 1 MiB dongle; the second
    // reply answers the page write.
    adapter->replies = {Bytes({16, 8, 4, 8, 12, 0}), Bytes({24, 16})};
    ASSERT_EQ(scripted.Connect(), rcOk);
    const QByteArray data = Pattern(0x0201);
    EXPECT_EQ(scripted.WritePage(0x0201, reinterpret_cast<const quint8*>(data.constData())), rcOk);
    // writes[0] is Connect's command. writes[1] must be the header 0x4A 0x02 0x01 followed by all
    // 256 data bytes, 259 bytes in one write rather than several.
    ASSERT_EQ(adapter->writes.size(), 2u);
    EXPECT_EQ(adapter->writes[1], Bytes({0x4A, 0x02, 0x01}) + data);
}

TEST_F(ConnectorTest, ReadsAndWritesThroughToTheFlash) {
    ASSERT_EQ(driver.Connect(), rcOk);
    const QByteArray data = Pattern(42);
    // Page 42 lies in sector 0, which spans pages 0 to 255 at 65536 bytes per sector.
    ASSERT_EQ(driver.EraseSector(0), rcOk);
    EXPECT_EQ(driver.WritePage(42, reinterpret_cast<const quint8*>(data.constData())), rcOk);
    // Checks the chip itself at byte offset 42 × 256 = 10752, not just the driver's own read-back.
    EXPECT_EQ(box->Chip().Read(42 * 256, 256), data);
    ASSERT_EQ(driver.ReadPage(42, page), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), data);
}

TEST_F(ConnectorTest, StatusOtherThanOkEndsTheReadWithoutData) {
    ASSERT_EQ(driver.Connect(), rcOk);
    // Page 4096 is one past the 1 MiB dongle's last page, 4095.
    EXPECT_EQ(driver.ReadPage(4096, page), rcCommandOutOfRange);
    EXPECT_TRUE(driver.IsConnected());
    // This CheckState succeeds only if no page bytes are left waiting to be misread as its reply.
    EXPECT_EQ(driver.CheckState(), rcOk) << "the conversation is still in step";
}

TEST_F(ConnectorTest, BusyAdapterIsWaitedForAsLongAsItKeepsSayingSo) {
    ASSERT_EQ(driver.Connect(), rcOk);
    // The box replies busy every 500 ms for 30 s. Each busy byte comes within a second of the
    // last, so the driver keeps waiting, and the erase command goes out only once.
    box->faults.busyMs = 30'000;
    box->busyIntervalMs = 500;
    const quint64 start = pump.NowMs();
    EXPECT_EQ(driver.EraseSector(3), rcOk);
    EXPECT_GE(pump.NowMs() - start, 30'000u);
    EXPECT_EQ(box->CommandCount(0x46), 1);

    // Busy bytes further apart than a second look like a dead adapter.
    box->busyIntervalMs = 1'100;
    // A 1100 ms gap between busy bytes passes the one-second silence limit, so the wait ends as
    // not found and the connection is dropped.
    EXPECT_EQ(driver.EraseSector(3), rcDongleNotFound);
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(ConnectorTest, ChipThatNeverFinishesEndsWithTheAdaptersOwnTimeout) {
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.busyForever = true;
    const quint64 start = pump.NowMs();
    EXPECT_EQ(driver.EraseAll(), rcCommandOutOfTime);
    // At least 60 s of virtual time passes before the adapter itself reports rcCommandOutOfTime.
    // The connection stays up because the adapter still answered.
    EXPECT_GE(pump.NowMs() - start, 60'000u) << "the driver sets no limit of its own";
    EXPECT_TRUE(driver.IsConnected());
}

// A byte that came after a reply and before the next command is no part of that command's
// reply: read as its status it would shift the page by one and make its last byte the next
// page's status.
TEST_F(ConnectorTest, UnaskedByteBeforeACommandIsNotTakenForItsReply) {
    const QByteArray data = Pattern(3);
    box->Chip().SetMemory(3 * 256, data);
    box->Chip().SetMemory(4 * 256, Pattern(4));
    const struct {
        const char* why;
        quint8 stray;
    } cases[] = {
        {"a status repeated", rcOk},
        {"a late busy byte", rcBusy},
        {"noise", 0xA5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        box->faults.strayByte = c.stray;
        // Counts build up across cases, so the trigger is set one past the 0x44 and 0x49 commands
        // the box has already seen; the stray byte follows the next of them.
        box->faults.strayAfterCommand = box->CommandCount(0x44) + box->CommandCount(0x49) + 1;
        ASSERT_EQ(driver.Connect(), rcOk);
        ASSERT_EQ(driver.ReadPage(3, page), rcOk);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), data);
        ASSERT_EQ(driver.ReadPage(4, page), rcOk) << "the next page is in step too";
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), Pattern(4));
    }
}

// The busy wait has no limit of its own; a stop request ends it the next time the driver looks
// (here, on virtual time, at the next busy byte), and the adapter, still busy, counts as gone
// until it is identified again.
TEST_F(ConnectorTest, StopRequestEndsABusyWait) {
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.busyForever = true;
    box->busyIntervalMs = 900;
    const quint64 stopAtMs = pump.NowMs() + 5'000;
    // The driver polls this query; it turns true at 5000 ms of virtual time.
    driver.SetStopQuery([&] { return pump.NowMs() >= stopAtMs; });
    EXPECT_EQ(driver.EraseSector(0), rcStopped);
    EXPECT_GE(pump.NowMs(), stopAtMs);
    // The stop is noticed at the first busy byte at or after that time, so at most one 900 ms
    // interval late.
    EXPECT_LE(pump.NowMs(), stopAtMs + 900);
    EXPECT_FALSE(driver.IsConnected());
    port.ClearWritten();
    EXPECT_EQ(driver.EraseSector(0), rcDongleNotFound);
    // Once the adapter counts as gone, the command is refused before anything is written.
    EXPECT_TRUE(port.Written().isEmpty());
}

TEST_F(ConnectorTest, ReplyMayTrickleAsLongAsNoGapReachesASecond) {
    const QByteArray data = Pattern(7);
    box->Chip().SetMemory(7 * 256, data);
    box->faults.trickleGapMs = 990;
    ASSERT_EQ(driver.Connect(), rcOk);
    ASSERT_EQ(driver.ReadPage(7, page), rcOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(page), 256), data);

    box->faults.trickleGapMs = 1'010;
    EXPECT_EQ(driver.ReadPage(7, page), rcDongleNotFound);
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(ConnectorTest, ReplyStoppingMidPageTimesOut) {
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.stopAfterBytes = 100;
    box->faults.stopAtPage = 5;
    // Page 4 reads normally, which shows that the cut-off is tied to page 5 alone.
    EXPECT_EQ(driver.ReadPage(4, page), rcOk);
    EXPECT_EQ(driver.ReadPage(5, page), rcDongleNotFound);
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(ConnectorTest, AfterATimeoutEveryCommandFailsWithoutTouchingTheLine) {
    ASSERT_EQ(driver.Connect(), rcOk);
    box->faults.silent = true;
    const quint64 start = pump.NowMs();
    EXPECT_EQ(driver.ReadPage(1, page), rcDongleNotFound);
    // The timeout fires just after one second of silence: more than 1000 ms, at most 1002 ms.
    EXPECT_GT(pump.NowMs() - start, 1000u);
    EXPECT_LE(pump.NowMs() - start, 1002u);

    port.ClearWritten();
    const quint8 data[256] = {};
    EXPECT_EQ(driver.WritePage(1, data), rcDongleNotFound);
    EXPECT_EQ(driver.WritePageVerified(1, data), rcDongleNotFound);
    EXPECT_EQ(driver.ReadPage(1, page), rcDongleNotFound);
    EXPECT_EQ(driver.EraseSector(0), rcDongleNotFound);
    EXPECT_EQ(driver.EraseAll(), rcDongleNotFound);
    // None of the five commands reached the port.
    EXPECT_TRUE(port.Written().isEmpty());

    box->faults.silent = false;
    // CheckState identifies the adapter afresh, which brings the driver back to connected.
    EXPECT_EQ(driver.CheckState(), rcOk) << "identification connects again";
    EXPECT_EQ(driver.ReadPage(1, page), rcOk);
}

TEST_F(ConnectorTest, GeometryCutShortTimesOutAndKeepsThePreviousGeometry) {
    auto adapter = std::make_shared<ScriptedAdapter>();
    SimPort scriptedPort(adapter, pump);
    ASSERT_TRUE(scriptedPort.Open(QStringLiteral("sim:scripted"), 57600));
    TDongleDriverConnector scripted(scriptedPort, pump);
    // The second reply stops one geometry byte short.
    adapter->replies = {Bytes({16, 8, 4, 8, 12, 0}), Bytes({16, 8, 4, 8, 14})};
    ASSERT_EQ(scripted.CheckState(), rcOk);
    // The driver waits for the missing byte, times out and counts the adapter as gone, while
    // keeping the 1 MiB sizes from the first reply.
    EXPECT_EQ(scripted.CheckState(), rcDongleNotFound);
    EXPECT_FALSE(scripted.IsConnected());
    EXPECT_EQ(GeometryOf(scripted), kOneMiB);

    // An adapter that itself says 21 gets no geometry read and counts as absent.
    adapter->replies = {Bytes({21, 8, 4, 8, 14, 0})};
    EXPECT_EQ(scripted.CheckState(), rcDongleNotFound);
    EXPECT_FALSE(scripted.IsConnected());
    EXPECT_EQ(GeometryOf(scripted), kOneMiB);
}

TEST_F(ConnectorTest, VerifiedWriteRetriesOnlyWhileTheReadBackDiffers) {
    const QByteArray data = Pattern(9);
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    ASSERT_EQ(driver.Connect(), rcOk);
    const struct {
        const char* why;
        qint32 wrongReads;
        quint8 writeStatus;
        ResultCode expected;
        int writes, reads;
    } cases[] = {
        {"read-back right at once", 0, 0, rcOk, 1, 1},
        {"read-back differs once", 1, 0, rcOk, 2, 2},
        {"read-back always differs", -1, 0, rcVerifyNotOK, 3, 3},
        {"write fails", 0, rcCommandOutOfTime, rcCommandOutOfTime, 1, 0},
    };
    // Per case, the write and read-back commands are counted. When the read-back always differs
    // (wrongReadTimes -1), the driver stops after three write-and-read rounds and returns
    // rcVerifyNotOK. A failed write returns its own status with no read-back at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        box->faults.wrongReadPage = 9;
        box->faults.wrongReadTimes = c.wrongReads;
        box->faults.writeStatus = c.writeStatus;
        const int writesBefore = box->CommandCount(0x4A);
        const int readsBefore = box->CommandCount(0x49);
        EXPECT_EQ(driver.WritePageVerified(9, bytes), c.expected);
        EXPECT_EQ(box->CommandCount(0x4A) - writesBefore, c.writes);
        EXPECT_EQ(box->CommandCount(0x49) - readsBefore, c.reads);
    }
}

TEST_F(ConnectorTest, AdapterThatVanishesMidTransferTimesOut) {
    ASSERT_EQ(driver.Connect(), rcOk);
    // Reading page 3 unplugs the simulated port in the middle of the reply. After that, even
    // CheckState finds no adapter.
    box->faults.unplugAtPage = 3;
    EXPECT_EQ(driver.ReadPage(2, page), rcOk);
    EXPECT_EQ(driver.ReadPage(3, page), rcDongleNotFound);
    EXPECT_TRUE(port.Unplugged());
    EXPECT_EQ(driver.CheckState(), rcDongleNotFound);
}

}  // namespace
