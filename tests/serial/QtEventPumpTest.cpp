// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

#include "PseudoTerminal.h"
#include "QtEventPump.h"
#include "QtSerialBackend.h"

namespace {

class QtEventPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.IsValid());
        ASSERT_TRUE(port.Open(pty.SlavePath(), 57600));
    }

    QtEventPump pump;
    PseudoTerminal pty;
    QtSerialBackend port;
};

TEST_F(QtEventPumpTest, WakesWhenDataArrives) {
    // The reply comes from an event handled during the wait, long before the deadline.
    QTimer::singleShot(30, [this] { pty.Send("\x10"); });
    const quint64 deadline = pump.NowMs() + 10000;
    int passes = 0;
    while (port.BytesAvailable() == 0 && pump.NowMs() < deadline) {
        pump.WaitUntil(deadline, &port);
        ++passes;
    }
    EXPECT_EQ(port.BytesAvailable(), 1);
    EXPECT_LT(pump.NowMs(), deadline);
    // Woken by the timer and by the data, not by polling.
    EXPECT_LE(passes, 5);
}

TEST_F(QtEventPumpTest, ReturnsAtOnceWhenBytesAreWaiting) {
    pty.Send("\x06");
    ASSERT_TRUE(pty.WaitSlaveReadable());
    const quint64 deadline = pump.NowMs() + 10000;
    pump.WaitUntil(deadline, &port);
    EXPECT_LT(pump.NowMs(), deadline);
    EXPECT_EQ(port.BytesAvailable(), 1);
}

TEST_F(QtEventPumpTest, SleepsUntilTheDeadlineWhenNothingComes) {
    const quint64 start = pump.NowMs();
    const quint64 deadline = start + 60;
    int passes = 0;
    while (pump.NowMs() < deadline) {
        pump.WaitUntil(deadline, &port);
        ++passes;
    }
    EXPECT_GE(pump.NowMs(), deadline);
    EXPECT_EQ(port.BytesAvailable(), 0);
    // One sleep to the deadline, give or take a stray event; a spin would make thousands.
    EXPECT_LE(passes, 5);
}

TEST_F(QtEventPumpTest, DelayHandlesPostedEventsEvenForZero) {
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&handled] { handled = true; }, Qt::QueuedConnection);
    pump.DelayMs(0);
    EXPECT_TRUE(handled);
}

TEST_F(QtEventPumpTest, DelayLastsAtLeastItsTime) {
    const quint64 start = pump.NowMs();
    pump.DelayMs(25);
    EXPECT_GT(pump.NowMs(), start + 25);
}

TEST_F(QtEventPumpTest, SpinLastsAtLeastItsTime) {
    using Clock = std::chrono::steady_clock;
    for (const quint32 us : {1U, 50U, 2000U}) {
        const Clock::time_point start = Clock::now();
        pump.SpinUs(us);
        const auto spent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        // Rounding to whole microseconds may end the spin up to half a microsecond early.
        EXPECT_GE(spent.count(), static_cast<long long>(us) * 1000 - 500) << us << " us";
    }
}

}  // namespace
