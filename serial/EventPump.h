// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class SerialPort;

// How the single-threaded program waits: until a window event, port data or a deadline comes,
// whichever is first. Never a spin and never a fixed sleep slice. Injected into every driver so
// that the same driver code runs under the desktop program, the console front end and tests (where
// a virtual clock lets a 30 s busy adapter pass in no time).
class EventPump {
public:
    virtual ~EventPump() = default;

    // Steady 64-bit millisecond clock; it never wraps.
    virtual quint64 NowMs() = 0;
    // Handles the events that are pending now, without waiting.
    virtual void ProcessEvents() = 0;
    // Blocks until an event was handled, `port` (may be null) has bytes waiting or has finished
    // transmitting, or NowMs() >= deadlineMs. Returns at once when the deadline has passed or the
    // port already has bytes waiting.
    virtual void WaitUntil(quint64 deadlineMs, SerialPort* port) = 0;
    // Busy-waits at least `us` microseconds without giving up the processor and without handling
    // events; returns at once for 0. Only the directly wired dongle's bit clock needs it.
    virtual void SpinUs(quint32 us) = 0;
    // Waits at least `us` microseconds without handling events, giving the processor up for as
    // much of the wait as the scheduler allows; returns at once for 0. For the waits of a bit
    // clock that run to milliseconds (a USB bridge's status interval), where spinning would keep
    // a processor busy for nothing.
    virtual void SleepUs(quint32 us) { SpinUs(us); }

    // Waits at least `ms` milliseconds while handling events; handles events at least once, also
    // for 0. Ends only once the clock has passed the deadline.
    void DelayMs(quint32 ms) {
        const quint64 deadline = NowMs() + ms;
        ProcessEvents();
        while (NowMs() <= deadline && !m_waitsStopped) {
            WaitUntil(deadline + 1, nullptr);
        }
    }

    // A request to stop at once (a second Ctrl-C): from now on every wait for a device ends as
    // stopped, also in the middle of a reply, so the action ends with its stop code in the time it
    // takes to unwind instead of after the page or block in hand.
    void StopWaiting() { m_waitsStopped = true; }
    bool WaitsStopped() const { return m_waitsStopped; }

private:
    bool m_waitsStopped = false;
};
