// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamWait.h"

#include <poll.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>

#include "EventPump.h"

namespace {

// A stream wait sleeps in poll() instead of the pump's own wait, which wakes only for events and
// port data. Between two slices the window's events are handled, so Cancel and repaints are at
// most this late, and the program sleeps while it waits.
constexpr quint64 kSliceMs = 25;

bool Stopped(const StreamWait& wait) {
    return wait.stopRequested != nullptr && *wait.stopRequested;
}

}  // namespace

quint64 SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<quint64>(clock.elapsed());
}

bool WaitForStream(int fd, short events, const StreamWait& wait, quint64 deadlineMs) {
    for (;;) {
        if (wait.pump != nullptr) {
            wait.pump->ProcessEvents();
        }
        if (Stopped(wait)) {
            return false;
        }
        const quint64 now = SteadyMs();
        if (now >= deadlineMs) {
            return false;
        }
        // Without a pump there are no events to handle: one poll covers the whole wait.
        const quint64 slice =
            wait.pump != nullptr ? std::min(deadlineMs - now, kSliceMs) : deadlineMs - now;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<quint64>(slice, 0x7fffffff)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true;  // the read or write that follows reports what is wrong
        }
    }
}

bool PauseForStream(const StreamWait& wait, quint32 ms) {
    if (wait.pump != nullptr) {
        wait.pump->ProcessEvents();
    }
    if (Stopped(wait)) {
        return false;
    }
    ::poll(nullptr, 0, static_cast<int>(std::min<quint64>(ms, kSliceMs)));
    return !Stopped(wait);
}
