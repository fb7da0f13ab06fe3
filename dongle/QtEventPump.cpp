// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "Rdtsc.h"
#include "SerialPort.h"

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
