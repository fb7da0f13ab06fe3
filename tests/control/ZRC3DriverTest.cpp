// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "ResultCode.h"
#include "TestBytes.h"

namespace {

class ZRC3DriverTest : public testing::Test, public ControlFixture {};

// Where the search starts ------------------------------------------------------------------------

struct StartCase {
    qint32 lastComPort;
    qint32 answeredOn;
};

class SearchStartTest : public testing::TestWithParam<StartCase>, public ControlFixture {};

TEST_P(SearchStartTest, StartsAtTheRememberedPortWhenItIsOneOfTwenty) {
    ports.clear();
    for (int n = 1; n <= 20; ++n) {
        ports.append(Port(n));
    }
    MakeDriver(GetParam().lastComPort);
    EXPECT_EQ(driver->Open(shell, state), rcOk);
    EXPECT_EQ(driver->GetComPort(), GetParam().answeredOn);
    EXPECT_EQ(shell.boxes.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(LastPorts, SearchStartTest,
                         testing::Values(StartCase{0, 1}, StartCase{25, 1}, StartCase{-3, 1},
                                         StartCase{7, 7}, StartCase{20, 20}));

// The rates of the search cycles ------------------------------------------------------------------

struct CycleCase {
    const char* name;
    QList<PortEntry> ports;
    QList<qint32> rates;  // every opening, in order
};

class SearchCycleTest : public testing::TestWithParam<CycleCase>, public ControlFixture {};

TEST_P(SearchCycleTest, FallingRatesAndAResetRequestForEveryPortOpened) {
    ports = GetParam().ports;
    device->fault = Zrc3Device::Fault::NoAnswer;
    MakeDriver(1);
    EXPECT_EQ(driver->Open(shell, state), rcDongleNotConnected);
    EXPECT_EQ(device->openedRates, GetParam().rates);
    ASSERT_EQ(shell.boxes.size(), GetParam().rates.size());
    for (const RecordingShell::Box& box : shell.boxes) {
        EXPECT_EQ(box.caption, "Informations");
        EXPECT_EQ(box.text, "Please reset the ZRC3 by turning the power off and on!");
        EXPECT_EQ(box.icon, MessageIcon::Information);
        EXPECT_EQ(box.buttons, MessageButtons::OkCancel);
    }
    EXPECT_EQ(driver->GetComPort(), 1);
    EXPECT_FALSE(driver->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Directories, SearchCycleTest,
    testing::Values(
        // The later cycles follow the rate of the last listed port of the first one.
        CycleCase{"OrdinaryThenOstrabox",
                  {ControlFixture::Port(1), ControlFixture::Port(3, true)},
                  {38400, 125000, 57600, 57600, 38400, 38400, 19200, 19200, 9600, 9600}},
        CycleCase{"OstraboxThenOrdinary",
                  {ControlFixture::Port(1, true), ControlFixture::Port(3)},
                  {125000, 38400, 19200, 19200, 9600, 9600}},
        CycleCase{"NoPortListed", {}, {}}),
    [](const testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

TEST_F(ZRC3DriverTest, SearchLogsEveryPortOpenedWithItsRate) {
    ports = {Port(1), Port(3, true)};
    device->answerRate = 125000;
    MakeDriver(1);
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    EXPECT_EQ(shell.logLines,
              QStringList({"Ports: COM1 = sim:zrc3, COM3 = sim:ostrabox",
                           "Open Port: COM1 with Baudrate: 38400",
                           "Open Port: COM3 with Baudrate: 125000", "Connected with control!"}));
}

TEST_F(ZRC3DriverTest, CancelInTheResetRequestEndsTheSearchAtOnce) {
    ports = {Port(2), Port(3)};
    MakeDriver(2);
    shell.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_EQ(driver->Open(shell, state), rcDongleNotConnected);
    EXPECT_EQ(shell.boxes.size(), 1);
    EXPECT_EQ(device->openedRates.size(), 1);
    EXPECT_TRUE(Written().isEmpty());
    EXPECT_EQ(driver->GetComPort(), 2);
}

TEST_F(ZRC3DriverTest, ControlOnALaterPortIsFoundAndTheNextSearchStartsThere) {
    // Only the Ostrabox port runs at the rate the control listens to.
    ports = {Port(1), Port(2), Port(3), Port(4, true), Port(5)};
    device->answerRate = 125000;
    MakeDriver(2);
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    EXPECT_EQ(driver->GetComPort(), 4);
    EXPECT_EQ(device->openedRates, QList<qint32>({38400, 38400, 125000}));
    EXPECT_TRUE(driver->IsConnected());
    // One handshake on every port opened.
    EXPECT_EQ(Written(), Bytes({0x00, 0x00, 0x00}));

    driver->Close();
    EXPECT_FALSE(port->IsOpen());
    device->openedRates.clear();
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    EXPECT_EQ(device->openedRates, QList<qint32>({125000}));
}

struct IdCase {
    const char* name;
    int id;  // -1: no answer at all
    quint8 result;
    qint32 loaderMode;  // for a control found
};

class IdentificationTest : public testing::TestWithParam<IdCase>, public ControlFixture {};

TEST_P(IdentificationTest, OnlyABootstrapLoaderIdentificationIsAccepted) {
    if (GetParam().id < 0) {
        device->fault = Zrc3Device::Fault::NoAnswer;
    } else {
        device->identification = quint8(GetParam().id);
    }
    MakeDriver(1);
    EXPECT_EQ(driver->Open(shell, state), GetParam().result);
    if (GetParam().result == rcOk) {
        EXPECT_EQ(driver->GetLoaderMode(), GetParam().loaderMode);
        EXPECT_EQ(shell.boxes.size(), 1);
    } else {
        // Three cycles over the one ordinary port: 38400, 19200, 9600.
        EXPECT_EQ(shell.boxes.size(), 3);
        EXPECT_FALSE(shell.logLines.contains("Connected with control!"));
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, IdentificationTest,
                         testing::Values(IdCase{"C5", 0xC5, rcOk, 1}, IdCase{"A5", 0xA5, rcOk, 2},
                                         IdCase{"x55", 0x55, rcOk, 2},
                                         IdCase{"x06", 0x06, rcDongleNotConnected, 0},
                                         IdCase{"C4", 0xC4, rcDongleNotConnected, 0},
                                         IdCase{"None", -1, rcDongleNotConnected, 0}),
                         [](const testing::TestParamInfo<IdCase>& info) {
                             return std::string(info.param.name);
                         });

// Loaders --------------------------------------------------------------------------------------

TEST_F(ZRC3DriverTest, PreLoaderDeliversItsThirtyTwoBytesAndIsAcknowledged) {
    MakeDriver(1);
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    port->ClearWritten();
    EXPECT_EQ(driver->PreLoaderSenden(), TZRC3Driver::rcPreLoaderOk);
    EXPECT_EQ(Written(), Bytes({0xE6, 0x58, 0x06, 0x00, 0x9A, 0xB6, 0xFE, 0x70, 0x7E, 0xB6, 0xE6,
                                0xF0, 0x60, 0xFA, 0x9A, 0xB7, 0xFE, 0x70, 0xA4, 0x00, 0xB2, 0xFE,
                                0x7E, 0xB7, 0x86, 0xF0, 0xFF, 0xFD, 0x3D, 0xF8, 0x0D, 0x00}));
}

TEST_F(ZRC3DriverTest, MainLoaderIsPaddedToNineHundredTwentyEightBytes) {
    MakeDriver(1);
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    ASSERT_EQ(driver->PreLoaderSenden(), TZRC3Driver::rcPreLoaderOk);
    port->ClearWritten();
    // The control acknowledges only the exact 928 bytes its pre-loader expects.
    EXPECT_EQ(driver->HauptLoaderSenden(), TZRC3Driver::rcMainLoaderOk);
    const QByteArray sent = Written();
    ASSERT_EQ(sent.size(), 928);
    EXPECT_EQ(sent.left(12),
              Bytes({0xE6, 0x58, 0x06, 0x00, 0x9A, 0xB6, 0xFE, 0x70, 0x7E, 0xB6, 0xA5, 0x5A}));
    EXPECT_EQ(sent.mid(624, 14), Bytes({0xB0, 0xFE, 0x9A, 0xB6, 0xFE, 0x70, 0x7E, 0xB6, 0xE0, 0x07,
                                        0xEA, 0x00, 0xBC, 0xFA}));
    EXPECT_EQ(sent.mid(638), QByteArray::fromHex("CC00").repeated(145));
}

struct LoaderFaultCase {
    const char* name;
    Zrc3Device::Fault fault;
    quint8 preLoader;
    quint8 mainLoader;
};

class LoaderAckTest : public testing::TestWithParam<LoaderFaultCase>, public ControlFixture {};

TEST_P(LoaderAckTest, AMissingAcknowledgementIsReported) {
    device->fault = GetParam().fault;
    MakeDriver(1);
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    EXPECT_EQ(driver->PreLoaderSenden(), GetParam().preLoader);
    EXPECT_EQ(driver->HauptLoaderSenden(), GetParam().mainLoader);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderAckTest,
    testing::Values(LoaderFaultCase{"PreLoader", Zrc3Device::Fault::NoPreLoaderAck,
                                    TZRC3Driver::rcPreLoaderNoAck, TZRC3Driver::rcMainLoaderNoAck},
                    LoaderFaultCase{"MainLoader", Zrc3Device::Fault::NoMainLoaderAck,
                                    TZRC3Driver::rcPreLoaderOk, TZRC3Driver::rcMainLoaderNoAck}),
    [](const testing::TestParamInfo<LoaderFaultCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ZRC3DriverTest, LoadersAndCommandsOnAClosedPortSendNothing) {
    MakeDriver(1);
    HeaderBuffer header{};
    const quint8 data[2] = {1, 2};
    EXPECT_EQ(driver->PreLoaderSenden(), TZRC3Driver::rcPreLoaderNoAck);
    EXPECT_EQ(driver->HauptLoaderSenden(), TZRC3Driver::rcMainLoaderNoAck);
    EXPECT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataError);
    EXPECT_EQ(driver->Erase(), TZRC3Driver::rcControlEraseError);
    EXPECT_EQ(driver->WriteBuffer(data, 0, 2), TZRC3Driver::rcBlockWriteError);
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_TRUE(Written().isEmpty());
}

// A port that notes every write handed to it while earlier bytes were still on the wire.
class WatchedPort : public SerialPort {
public:
    explicit WatchedPort(std::unique_ptr<SimPort> inner) : m_inner(std::move(inner)) {
        connect(m_inner.get(), &SerialPort::readyRead, this, &SerialPort::readyRead);
        connect(m_inner.get(), &SerialPort::transmitEmpty, this, &SerialPort::transmitEmpty);
    }
    bool Open(const QString& device, qint32 baudRate) override {
        return m_inner->Open(device, baudRate);
    }
    void Close() override { m_inner->Close(); }
    bool IsOpen() const override { return m_inner->IsOpen(); }
    QString Device() const override { return m_inner->Device(); }
    bool Write(const quint8* data, qint64 count) override {
        writes += 1;
        if (!m_inner->TransmitFinished()) {
            overlapping += 1;
        }
        return m_inner->Write(data, count);
    }
    qint64 Read(quint8* data, qint64 maxCount) override { return m_inner->Read(data, maxCount); }
    qint64 BytesAvailable() const override { return m_inner->BytesAvailable(); }
    bool SetDtr(bool on) override { return m_inner->SetDtr(on); }
    bool SetRts(bool on) override { return m_inner->SetRts(on); }
    bool SetBreak(bool on) override { return m_inner->SetBreak(on); }
    bool Dsr() override { return m_inner->Dsr(); }
    bool TransmitFinished() override { return m_inner->TransmitFinished(); }

    SimPort& inner() { return *m_inner; }
    int writes = 0;
    int overlapping = 0;

private:
    std::unique_ptr<SimPort> m_inner;
};

TEST_F(ZRC3DriverTest, LoaderBytesLeaveOneAtATime) {
    // On a paced line every byte takes its wire time; the control's bootstrap loader would lose
    // a byte handed over while the one before is still on its way.
    auto simPort = std::make_unique<SimPort>(device, pump);
    simPort->SetPace(38400);
    auto watched = std::make_unique<WatchedPort>(std::move(simPort));
    WatchedPort* line = watched.get();
    driver = std::make_unique<TZRC3Driver>(1, pump, std::move(watched),
                                           [this] { return PortDirectory::FromEntries(ports); });
    ASSERT_EQ(driver->Open(shell, state), rcOk);
    line->writes = 0;
    EXPECT_EQ(driver->PreLoaderSenden(), TZRC3Driver::rcPreLoaderOk);
    EXPECT_EQ(driver->HauptLoaderSenden(), TZRC3Driver::rcMainLoaderOk);
    EXPECT_EQ(line->writes, 32 + 928);
    EXPECT_EQ(line->overlapping, 0);
}

// Commands -----------------------------------------------------------------------------------

TEST_F(ZRC3DriverTest, WriteBufferFrameOfThirtyTwoBytes) {
    ASSERT_TRUE(Connect());
    quint8 data[32];
    for (int i = 0; i < 32; ++i) {
        data[i] = quint8(i);
    }
    EXPECT_EQ(driver->WriteBuffer(data, 0x1234, 32), TZRC3Driver::rcBlockWriteOk);
    QByteArray expected = Bytes({0x00, 0x12, 0x34, 0x01, 0x00});
    for (int i = 2; i < 32; i += 2) {
        expected += Bytes({0xF4, i + 1, i});
    }
    expected += Bytes({0xF2});
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(Written().size(), 51);
    // The control stored the words where they belong, low byte first.
    EXPECT_EQ(device->Memory().mid(0x1234, 32), QByteArray(reinterpret_cast<char*>(data), 32));
}

TEST_F(ZRC3DriverTest, WriteBufferChecksumIsTheLowByteOfAddressAndDataSum) {
    ASSERT_TRUE(Connect());
    quint8 data[32];
    for (int i = 0; i < 32; ++i) {
        data[i] = quint8(i);
    }
    // 0x12 + 0x34 + (0 + 1 + ... + 31) = 0x236: the control must answer 0x36.
    device->fault = Zrc3Device::Fault::WrongChecksum;
    device->faultAt = 1;
    EXPECT_EQ(driver->WriteBuffer(data, 0x1234, 32), TZRC3Driver::rcBlockWriteError);
    device->fault = Zrc3Device::Fault::None;
    EXPECT_EQ(driver->WriteBuffer(data, 0x1234, 32), TZRC3Driver::rcBlockWriteOk);
    EXPECT_EQ(device->blocks.size(), 2);
}

struct FrameCase {
    const char* name;
    quint32 count;
    QByteArray frame;  // for the data bytes 0xA0, 0xA1, ... at address 0x0A0B0C
    quint8 result;
};

class WriteBufferFrameTest : public testing::TestWithParam<FrameCase>, public ControlFixture {};

TEST_P(WriteBufferFrameTest, Frame) {
    ASSERT_TRUE(Connect());
    quint8 data[42];
    for (int i = 0; i < 42; ++i) {
        data[i] = quint8(0xA0 + i);
    }
    EXPECT_EQ(driver->WriteBuffer(data, 0xFF0A0B0C, GetParam().count), GetParam().result);
    EXPECT_EQ(Written(), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, WriteBufferFrameTest,
    testing::Values(FrameCase{"TwoBytes", 2, Bytes({0x0A, 0x0B, 0x0C, 0xA1, 0xA0, 0xF2}),
                              TZRC3Driver::rcBlockWriteOk},
                    // The first word always goes out.
                    FrameCase{"NoByte", 0, Bytes({0x0A, 0x0B, 0x0C, 0xA1, 0xA0, 0xF2}),
                              TZRC3Driver::rcBlockWriteOk},
                    // An odd count sends its last word whole.
                    FrameCase{"ThreeBytes", 3,
                              Bytes({0x0A, 0x0B, 0x0C, 0xA1, 0xA0, 0xF4, 0xA3, 0xA2, 0xF2}),
                              TZRC3Driver::rcBlockWriteOk},
                    FrameCase{"FortyOneBytes", 41, QByteArray(), TZRC3Driver::rcBlockWriteError}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ZRC3DriverTest, FortyBytesIsTheLongestFrame) {
    ASSERT_TRUE(Connect());
    quint8 data[40] = {};
    EXPECT_EQ(driver->WriteBuffer(data, 0, 40), TZRC3Driver::rcBlockWriteOk);
    EXPECT_EQ(Written().size(), 3 + 2 + 19 * 3 + 1);
}

struct EraseCase {
    const char* name;
    Zrc3Device::Fault fault;
    quint8 result;
    bool erased;
};

class EraseTest : public testing::TestWithParam<EraseCase>, public ControlFixture {};

TEST_P(EraseTest, OnlyTheAcknowledgementCounts) {
    device->SetMemory(0x100, QByteArray("program"));
    device->eraseUs = 20'000'000;
    device->fault = GetParam().fault;
    ASSERT_TRUE(Connect());
    const quint64 before = pump.NowMs();
    EXPECT_EQ(driver->Erase(), GetParam().result);
    EXPECT_EQ(Written(), Bytes({0xF8}));
    EXPECT_EQ(device->Memory().mid(0x100, 7) == QByteArray(7, char(0xFF)), GetParam().erased);
    if (GetParam().fault == Zrc3Device::Fault::EraseNoAck) {
        // Given up only after the erase time of a whole control.
        EXPECT_GT(pump.NowMs() - before, 30000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, EraseTest,
                         testing::Values(EraseCase{"Acknowledged", Zrc3Device::Fault::None,
                                                   TZRC3Driver::rcControlEraseOk, true},
                                         EraseCase{"WrongByte", Zrc3Device::Fault::EraseRefused,
                                                   TZRC3Driver::rcControlEraseError, false},
                                         EraseCase{"NoReply", Zrc3Device::Fault::EraseNoAck,
                                                   TZRC3Driver::rcControlEraseError, false}),
                         [](const testing::TestParamInfo<EraseCase>& info) {
                             return std::string(info.param.name);
                         });

// Version block -------------------------------------------------------------------------------

HeaderBuffer PatternHeader() {
    HeaderBuffer header;
    for (std::size_t i = 0; i < header.size(); ++i) {
        header[i] = quint8(i * 7 + 3);
    }
    return header;
}

void ExpectKept(const HeaderBuffer& before, const HeaderBuffer& after) {
    EXPECT_TRUE(std::equal(before.begin() + 4, before.begin() + 10, after.begin() + 4));
    EXPECT_TRUE(std::equal(before.begin() + 41, before.end(), after.begin() + 41));
}

QByteArray HeaderBytes(const HeaderBuffer& header, int offset, int count) {
    return QByteArray(reinterpret_cast<const char*>(header.data()) + offset, count);
}

TEST_F(ZRC3DriverTest, VersionReadExchangesEachWordWithAcknowledgements) {
    device->SetVersionBlock(QByteArray("\x11\x22\x33\x44", 4));
    ASSERT_TRUE(Connect());
    HeaderBuffer header{};
    ASSERT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataOk);
    const QByteArray sent = Written();
    // FF, then per word three address bytes and two acknowledgements, then F0.
    ASSERT_EQ(sent.size(), 1 + 128 * 5 + 1);
    EXPECT_EQ(sent.left(11),
              Bytes({0xFF, 0x00, 0xDF, 0x00, 0x06, 0x06, 0x00, 0xDF, 0x02, 0x06, 0x06}));
    EXPECT_EQ(sent.right(6), Bytes({0x00, 0xDF, 0xFE, 0x06, 0x06, 0xF0}));
    EXPECT_TRUE(device->versionReadEnded);
    EXPECT_EQ(driver->GetOldVersionsInfo()[0], 0x11);
    EXPECT_EQ(driver->GetOldVersionsInfo()[3], 0x44);
}

TEST_F(ZRC3DriverTest, EmptyVersionBlockGivesABlankBootHeader) {
    ASSERT_TRUE(Connect());
    const HeaderBuffer before = PatternHeader();
    HeaderBuffer header = before;
    ASSERT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataOk);
    EXPECT_EQ(HeaderBytes(header, 0, 4), Bytes({0xBB, 0x51, 0x56, 0xBF}));
    EXPECT_EQ(HeaderBytes(header, 10, 6), Bytes({0x01, 0x00, 'B', 'O', 'O', 'T'}));
    EXPECT_EQ(HeaderBytes(header, 16, 19), QByteArray(19, ' '));
    EXPECT_EQ(HeaderBytes(header, 35, 6), QByteArray(6, char(0xFF)));
    EXPECT_EQ(driver->GetMaxUplAdr(), 0x7FFFFu);
    ExpectKept(before, header);
}

TEST_F(ZRC3DriverTest, FullVersionBlockIsCopiedIntoTheHeader) {
    QByteArray block(256, char(0xFF));
    block.replace(0, 5, "FM200");
    block.replace(8, 8, "STANDARD");
    block.replace(224, 6, "V3.07a");
    block.replace(232, 6, "080813");
    block.replace(249, 3, Bytes({0x03, 0xFF, 0xFE}));
    device->SetVersionBlock(block);
    ASSERT_TRUE(Connect());
    const HeaderBuffer before = PatternHeader();
    HeaderBuffer header = before;
    ASSERT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataOk);
    EXPECT_EQ(HeaderBytes(header, 16, 25), QByteArray("FM200STANDARDV3.07a080813"));
    EXPECT_EQ(driver->GetMaxUplAdr(), 0x03FFFEu);
    ExpectKept(before, header);
}

TEST_F(ZRC3DriverTest, WrongCheckByteEndsTheReadAndLeavesTheHeaderAlone) {
    QByteArray block(256, char(0));
    for (int i = 0; i < 256; ++i) {
        block[i] = char(i);
    }
    device->SetVersionBlock(block);
    device->fault = Zrc3Device::Fault::WrongCheckByte;
    device->faultAt = 9;  // the word at 0xDF10
    ASSERT_TRUE(Connect());
    const HeaderBuffer before = PatternHeader();
    HeaderBuffer header = before;
    EXPECT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataError);
    EXPECT_EQ(header, before);
    EXPECT_FALSE(device->versionReadEnded);
    EXPECT_EQ(device->versionWordsRead, 9);
    EXPECT_EQ(Written().size(), 1 + 9 * 5);
    // The words read so far are kept, 0xFF elsewhere.
    const auto& info = driver->GetOldVersionsInfo();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(info[i], i < 18 ? i : 0xFF) << i;
    }
}

TEST_F(ZRC3DriverTest, UnpluggedControlFailsTheVersionRead) {
    ASSERT_TRUE(Connect());
    device->fault = Zrc3Device::Fault::Unplug;
    device->faultAt = 1;
    const quint8 data[32] = {};
    EXPECT_EQ(driver->WriteBuffer(data, 0, 32), TZRC3Driver::rcBlockWriteError);
    HeaderBuffer header{};
    EXPECT_EQ(driver->GetOldVersionData(header), TZRC3Driver::rcVersionDataError);
}

}  // namespace
