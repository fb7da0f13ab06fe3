// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSerialPort>
#include <QTest>

#include "PtyHost.h"
#include "SimDevice.h"

namespace {

// Echoes every chunk back, prefixed with its length, and remembers the rates it was told about.
class EchoDevice : public SimDevice {
public:
    void OnOpen(qint32 baudRate) override { rates.push_back(baudRate); }
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override {
        received += bytes;
        link()->Deliver(bytes, nowUs);
    }
    std::vector<qint32> rates;
    QByteArray received;
};

// The host lives on this thread's event loop, so the wait has to run it.
QByteArray ReadAtLeast(QSerialPort& port, int count) {
    QByteArray got;
    const bool done = QTest::qWaitFor(
        [&] {
            got += port.readAll();
            return got.size() >= count;
        },
        5000);
    Q_UNUSED(done);
    return got;
}

TEST(PtyHostTest, TheProgramTalksToTheDeviceThroughTheSlaveAndItsRateIsReadBack) {
    auto device = std::make_shared<EchoDevice>();
    PtyHost host(device, 0);
    QString error;
    ASSERT_TRUE(host.Start(&error)) << error.toStdString();
    ASSERT_FALSE(host.SlavePath().isEmpty());

    // A rate that only termios2 can carry, as the control driver uses it.
    QSerialPort port(host.SlavePath());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    ASSERT_TRUE(port.setBaudRate(125000));
    EXPECT_EQ(host.CurrentBaudRate(), 125000);

    const QByteArray message("\x44\x0A\x0D\x11\x13", 5);  // bytes a cooked terminal would eat
    port.write(message);
    EXPECT_EQ(ReadAtLeast(port, message.size()), message);
    EXPECT_EQ(device->received, message);
    EXPECT_EQ(device->rates, (std::vector<qint32>{125000}));

    ASSERT_TRUE(port.setBaudRate(57600));
    port.write("x");
    EXPECT_EQ(ReadAtLeast(port, 1), QByteArray("x"));
    EXPECT_EQ(device->rates, (std::vector<qint32>{125000, 57600}));
}

}  // namespace
