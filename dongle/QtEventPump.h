// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>

#include "EventPump.h"

// The event pump of the desktop program and the console front end: waits sleep in the Qt event
// dispatcher until an event, port data or the deadline arrives; the microsecond waits spin on the
// time-stamp counter. Needs a QCoreApplication (or QApplication) on the calling thread.
class QtEventPump : public EventPump {
public:
    QtEventPump();

    quint64 NowMs() override;
    void ProcessEvents() override;
    void WaitUntil(quint64 deadlineMs, SerialPort* port) override;
    void SpinUs(quint32 us) override;
    void SleepUs(quint32 us) override;

private:
    QElapsedTimer m_clock;
};
