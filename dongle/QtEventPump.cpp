// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtEventPump.h"

#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Rdtsc.h"
#include "SerialPort.h"

namespace {

// How late the scheduler may wake a sleeping thread; that last stretch of a wait is spun, so that
// a sleep is as exact as a spin.
constexpr quint32 kWakeSlackUs = 100;

}  // namespace

QtEventPump::QtEventPump() {
    m_clock.start();
}

quint64 QtEventPump::NowMs() {
    // QElapsedTimer is monotonic and 64-bit, so a wait never ends early on a wrap-around.
    return static_cast<quint64>(m_clock.elapsed());
}

void QtEventPump::ProcessEvents() {
    QCoreApplication::processEvents();
}

void QtEventPump::WaitUntil(quint64 deadlineMs, SerialPort* port) {
    const quint64 now = NowMs();
    if (now >= deadlineMs || (port != nullptr && port->BytesAvailable() > 0)) {
        return;
    }
    // The timer is only there to wake the dispatcher at the deadline; data arriving on a real port
    // wakes it through the port's read notifier, a simulated port through its own event. Either
    // way the dispatcher returns after handling it, and the caller looks at the port again.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    deadline.start(static_cast<int>(qMin<quint64>(deadlineMs - now, 0x7fffffff)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtEventPump::SpinUs(quint32 us) {
    if (us == 0) {
        return;
    }
    const quint64 start = ReadTsc();
    while (ElapsedMicroseconds(start) < us) {
        // The bit clock of the directly wired dongle is a few microseconds; giving up the
        // processor would stretch each wait to the scheduler's slice.
    }
}

void QtEventPump::SleepUs(quint32 us) {
    if (us == 0) {
        return;
    }
    const quint64 start = ReadTsc();
    if (us > kWakeSlackUs) {
        const quint32 sleepUs = us - kWakeSlackUs;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(sleepUs / 1'000'000);
        wait.tv_nsec = static_cast<long>(sleepUs % 1'000'000) * 1000;
        // Interrupted early by a signal, it goes on below.
        ::nanosleep(&wait, nullptr);
    }
    while (ElapsedMicroseconds(start) < us) {
    }
}
