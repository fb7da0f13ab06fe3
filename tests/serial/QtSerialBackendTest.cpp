// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include "PseudoTerminal.h"
#include "QtSerialBackend.h"

namespace {

constexpr int kSignalLimitMs = 2000;

QByteArray ReadAll(SerialPort& port, int count) {
    QByteArray bytes(count, '\0');
    const qint64 n = port.Read(reinterpret_cast<quint8*>(bytes.data()), count);
    bytes.truncate(static_cast<qsizetype>(qMax<qint64>(n, 0)));
    return bytes;
}

class QtSerialBackendTest : public ::testing::TestWithParam<qint32> {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.IsValid());
        ASSERT_TRUE(port.Open(pty.SlavePath(), GetParam()));
    }

    PseudoTerminal pty;
    QtSerialBackend port;
};

TEST_P(QtSerialBackendTest, OpensAtTheRate) {
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Device(), pty.SlavePath());
    EXPECT_EQ(pty.SlaveBaudRate(), GetParam());
}

TEST_P(QtSerialBackendTest, ReceivedBytesSignalAndRead) {
    QSignalSpy readyRead(&port, &SerialPort::readyRead);
    const QByteArray sent("\x44\x00\xff\x10 binary\r\n", 12);
    pty.Send(sent);

    ASSERT_TRUE(readyRead.wait(kSignalLimitMs));
    QByteArray received;
    while (received.size() < sent.size() &&
           (port.BytesAvailable() > 0 || readyRead.wait(kSignalLimitMs))) {
        received += ReadAll(port, 64);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(port.BytesAvailable(), 0);
    EXPECT_EQ(port.Read(nullptr, 0), 0);
}

TEST_P(QtSerialBackendTest, ReadsWithoutTheEventLoop) {
    // The control's acknowledgement wait reads in a loop that handles no events.
    pty.Send(QByteArray("\x06", 1));
    ASSERT_TRUE(pty.WaitSlaveReadable());
    EXPECT_EQ(port.BytesAvailable(), 1);
    EXPECT_EQ(ReadAll(port, 4), QByteArray("\x06", 1));
    EXPECT_EQ(ReadAll(port, 4), QByteArray());
}

TEST_P(QtSerialBackendTest, WrittenBytesLeaveAtOnceAndTransmitEmptyFollows) {
    QSignalSpy transmitEmpty(&port, &SerialPort::transmitEmpty);
    QByteArray frame(259, '\0');
    for (int i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(port.Write(reinterpret_cast<const quint8*>(frame.constData()), frame.size()));
    // No event has been handled yet: the bytes went to the terminal inside Write.
    EXPECT_EQ(pty.Receive(frame.size()), frame);

    ASSERT_TRUE(transmitEmpty.count() > 0 || transmitEmpty.wait(kSignalLimitMs));
    EXPECT_TRUE(port.TransmitFinished());
    EXPECT_EQ(transmitEmpty.count(), 1);

    ASSERT_TRUE(port.WriteByte(0x00));
    ASSERT_TRUE(transmitEmpty.count() > 1 || transmitEmpty.wait(kSignalLimitMs));
    EXPECT_EQ(pty.Receive(1), QByteArray(1, '\0'));
}

TEST_P(QtSerialBackendTest, AnUnsupportedModemLineFailsItsCallNotThePort) {
    // A pseudo-terminal has no modem lines to set or read.
    EXPECT_FALSE(port.SetDtr(true));
    EXPECT_FALSE(port.SetRts(false));
    EXPECT_FALSE(port.Dsr());
    EXPECT_TRUE(port.IsOpen());
    // The failed calls leave no error behind that a later call would be blamed for.
    EXPECT_TRUE(port.SetBreak(true));
    EXPECT_TRUE(port.SetBreak(false));

    pty.Send("ok");
    ASSERT_TRUE(pty.WaitSlaveReadable());
    EXPECT_EQ(ReadAll(port, 8), QByteArray("ok"));
    ASSERT_TRUE(port.WriteByte('!'));
    EXPECT_EQ(pty.Receive(1), QByteArray("!"));
}

TEST_P(QtSerialBackendTest, ClosedPortRefusesEverything) {
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.WriteByte(1));
    quint8 byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), 0);
    EXPECT_EQ(port.BytesAvailable(), 0);
    EXPECT_FALSE(port.SetDtr(true));
    EXPECT_FALSE(port.Dsr());
    // It opens again on the same line.
    ASSERT_TRUE(port.Open(pty.SlavePath(), GetParam()));
    pty.Send("x");
    ASSERT_TRUE(pty.WaitSlaveReadable());
    EXPECT_EQ(ReadAll(port, 1), QByteArray("x"));
}

// A device that floods the line while the program is busy elsewhere: once the port's buffer is
// full the bytes wait in the terminal and the device is held back, instead of every byte it can
// send piling up in the program's memory. None of them is lost.
TEST_P(QtSerialBackendTest, AFloodingDeviceIsHeldBackNotBufferedWithoutLimit) {
    constexpr qint64 kOffered = 8 << 20;
    const QByteArray chunk(4096, char(0x18));
    qint64 taken = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (taken < kOffered && sinceProgress.elapsed() < 200 && clock.elapsed() < 5000) {
        const qint64 n = pty.Offer(chunk);
        if (n > 0) {
            taken += n;
            sinceProgress.restart();
        }
        // The port collects what arrived, as it does whenever the program handles events.
        QCoreApplication::processEvents();
    }
    EXPECT_LT(taken, 1 << 20) << "the port took everything the device sent";

    qint64 drained = 0;
    bool allBusy = true;
    while (drained < taken) {
        const QByteArray bytes = ReadAll(port, 4096);
        if (bytes.isEmpty() && !pty.WaitSlaveReadable(1000)) {
            break;
        }
        allBusy = allBusy && bytes.count(char(0x18)) == bytes.size();
        drained += bytes.size();
    }
    EXPECT_EQ(drained, taken);
    EXPECT_TRUE(allBusy);
}

INSTANTIATE_TEST_SUITE_P(Rates, QtSerialBackendTest, ::testing::Values(57600, 125000),
                         [](const ::testing::TestParamInfo<qint32>& info) {
                             return "Baud" + std::to_string(info.param);
                         });

TEST(QtSerialBackendOpenTest, AMissingDeviceDoesNotOpen) {
    QtSerialBackend port;
    EXPECT_FALSE(port.Open(QStringLiteral("/dev/marquell-no-such-port"), 57600));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open(QStringLiteral("/tmp"), 57600));
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
