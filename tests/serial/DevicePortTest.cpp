// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "DevicePort.h"
#include "PseudoTerminal.h"

namespace {

// A line that remembers how it was opened and answers every call with fixed values.
class FakeLine : public SerialPort {
public:
    // Accepts any name and rate and keeps both for the test to inspect.
    bool Open(const QString& device, qint32 baudRate) override {
        openedAs = device;
        rate = baudRate;
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    QString Device() const override { return openedAs; }
    bool Write(const quint8* data, qint64 count) override {
        written.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
    // Gives one byte, 0x5A, on every call that has room for one.
    qint64 Read(quint8* data, qint64 maxCount) override {
        if (maxCount < 1) {
            return 0;
        }
        data[0] = 0x5A;
        return 1;
    }
    qint64 BytesAvailable() const override { return 3; }
    // Stores the requested state and reports success.
    bool SetDtr(bool on) override { return dtr = on, true; }
    bool SetRts(bool) override { return false; }
    bool SetBreak(bool) override { return true; }
    bool Dsr() override { return true; }
    bool TransmitFinished() override { return true; }
    // Counts each request and refuses it, to show that opening does not depend on low latency.
    bool RequestLowLatency() override {
        ++lowLatencyRequests;
        return false;
    }

    QString openedAs;
    int lowLatencyRequests = 0;
    qint32 rate = 0;
    bool open = false;
    bool dtr = false;
    QByteArray written;
};

class DevicePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records every name the factory is asked for. Only names starting with "sim:fake" get a
        // FakeLine; any other fills in error and returns null. lastLine stays valid only as long
        // as the port keeps that line.
        DevicePort::SetVirtualDeviceFactory([this](const QString& device, PortOpenError* error) {
            asked.append(device);
            if (!device.startsWith(QLatin1String("sim:fake"))) {
                error->cause = PortFailure::UnknownVirtualDevice;
                error->detail = QStringLiteral("sim:fake");
                return std::unique_ptr<SerialPort>();
            }
            auto line = std::make_unique<FakeLine>();
            lastLine = line.get();
            return std::unique_ptr<SerialPort>(std::move(line));
        });
    }
    // The factory captures this, so it is cleared before the fixture is destroyed, and later tests
    // never call it.
    void TearDown() override { DevicePort::SetVirtualDeviceFactory({}); }

    QStringList asked;
    FakeLine* lastLine = nullptr;
};

TEST_F(DevicePortTest, VirtualNamesGoToTheFactoryWithTheirSettings) {
    DevicePort port;
    // The whole name, query included, reaches the factory and FakeLine::Open unchanged, together
    // with the rate.
    ASSERT_TRUE(port.Open(QStringLiteral("sim:fake?dongle=none&trickle=1"), 125000));
    EXPECT_EQ(asked, QStringList({"sim:fake?dongle=none&trickle=1"}));
    ASSERT_NE(lastLine, nullptr);
    EXPECT_EQ(lastLine->openedAs, QStringLiteral("sim:fake?dongle=none&trickle=1"));
    EXPECT_EQ(lastLine->rate, 125000);
    EXPECT_EQ(lastLine->lowLatencyRequests, 1) << "every line opened is asked for low latency";
    EXPECT_TRUE(port.IsOpen()) << "a line that refuses low latency is used all the same";

    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Device(), QStringLiteral("sim:fake?dongle=none&trickle=1"));
    EXPECT_TRUE(port.WriteByte(0x44));
    EXPECT_EQ(lastLine->written, QByteArray("\x44"));
    quint8 byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(port.BytesAvailable(), 3);
    EXPECT_TRUE(port.SetDtr(true));
    EXPECT_TRUE(lastLine->dtr);
    EXPECT_FALSE(port.SetRts(true));
    EXPECT_TRUE(port.Dsr());
    EXPECT_TRUE(port.TransmitFinished());

    // The port passes on the line's signals: one emit from the line gives one signal from the
    // port.
    QSignalSpy readyRead(&port, &SerialPort::readyRead);
    QSignalSpy transmitEmpty(&port, &SerialPort::transmitEmpty);
    emit lastLine->readyRead();
    emit lastLine->transmitEmpty();
    EXPECT_EQ(readyRead.count(), 1);
    EXPECT_EQ(transmitEmpty.count(), 1);

    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(lastLine->open);
}

TEST_F(DevicePortTest, UnknownOrUnregisteredVirtualDevicesDoNotOpen) {
    DevicePort port;
    // The factory refuses this name, and the port stays closed.
    EXPECT_FALSE(port.Open(QStringLiteral("sim:nothing"), 57600));
    EXPECT_FALSE(port.IsOpen());

    // With no factory set, even a name the fixture accepts cannot be opened.
    DevicePort::SetVirtualDeviceFactory({});
    EXPECT_FALSE(port.Open(QStringLiteral("sim:fake"), 57600));
    EXPECT_FALSE(port.IsOpen());
}

// With no line, each call returns false, 0 or an empty name, and Close does nothing.
TEST_F(DevicePortTest, EveryCallFailsQuietlyWithoutALine) {
    DevicePort port;
    quint8 byte = 0;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Device().isEmpty());
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_EQ(port.Read(&byte, 1), 0);
    EXPECT_EQ(port.BytesAvailable(), 0);
    EXPECT_FALSE(port.SetDtr(true));
    EXPECT_FALSE(port.SetRts(true));
    EXPECT_FALSE(port.SetBreak(true));
    EXPECT_FALSE(port.Dsr());
    EXPECT_FALSE(port.TransmitFinished());
    port.Close();
}

TEST_F(DevicePortTest, PathsOpenTheRealLineAndSwitchBetweenKinds) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsValid());
    DevicePort port;
    QSignalSpy readyRead(&port, &SerialPort::readyRead);

    ASSERT_TRUE(port.Open(QStringLiteral("sim:fake"), 57600));
    // A path does not go to the factory, as asked shows, and the real line replaces the virtual
    // one.
    ASSERT_TRUE(port.Open(pty.SlavePath(), 57600));
    EXPECT_EQ(asked, QStringList({"sim:fake"}));
    EXPECT_EQ(port.Device(), pty.SlavePath());

    pty.Send("\x10");
    // Data sent on the pty side must raise readyRead within 2 s.
    ASSERT_TRUE(readyRead.wait(2000));
    quint8 byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 0x10);
    ASSERT_TRUE(port.WriteByte(0x49));
    EXPECT_EQ(pty.Receive(1), QByteArray("\x49"));

    // A failed open leaves the port closed rather than keeping the pty line, and a later virtual
    // name opens again with its own rate.
    EXPECT_FALSE(port.Open(QStringLiteral("/dev/marquell-no-such-port"), 57600));
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(port.Open(QStringLiteral("sim:fake?x=1"), 38400));
    EXPECT_EQ(port.Device(), QStringLiteral("sim:fake?x=1"));
}

}  // namespace
