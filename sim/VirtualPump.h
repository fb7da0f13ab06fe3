// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

#include "EventPump.h"
#include "SimClock.h"

class SimPort;

// An EventPump and a SimClock on virtual time, for tests: waiting jumps the clock straight to the
// next moment something is due (data on a port, the end of a transmission) or to the deadline, so
// a driver's 1000 ms timeouts and a device's 30 s of busy bytes cost no real time. SpinUs advances
// the clock too. `onEvents` lets a test act where the program would handle window events (press
// Cancel after N pages, say); it runs in ProcessEvents and after every wait.
class VirtualPump : public EventPump, public SimClock {
public:
    quint64 NowMs() override { return m_nowUs / 1000; }
    void ProcessEvents() override;
    void WaitUntil(quint64 deadlineMs, SerialPort* port) override;
    void SpinUs(quint32 us) override { m_nowUs += us; }

    quint64 NowUs() override { return m_nowUs; }
    void WakeAt(quint64 atUs, SimPort* port) override;
    void PassUs(quint64 us) override { m_nowUs += us; }

    void AdvanceUs(quint64 us) { m_nowUs += us; }
    std::function<void()> onEvents;

    // Counts, so tests can see that a driver waited instead of polling.
    int WaitCount() const { return m_waits; }
    int ProcessEventsCount() const { return m_processEvents; }

private:
    // Wakes the ports whose moment has come (their readyRead / transmitEmpty).
    void FireDueWakes();

    quint64 m_nowUs = 1'000'000;  // start away from 0 so "no deadline" bugs show
    std::vector<std::pair<quint64, QPointer<SimPort>>> m_wakes;
    int m_waits = 0;
    int m_processEvents = 0;
};
