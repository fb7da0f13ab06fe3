// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class EventPump;

// How long a file routine waits on a pipe, a FIFO or a device that has nothing to give (or no room
// to take) yet, and what it keeps doing meanwhile: handling the window's events and looking at the
// stop flag. A regular file never waits.
struct StreamWait {
    EventPump* pump = nullptr;            // null: the wait handles no events
    const bool* stopRequested = nullptr;  // null: nothing can stop the wait
    quint32 silenceMs = 0;                // longest wait without a byte moving; 0: none at all
};

// The longest a dongle file routine waits for a writer or reader at the other end of a FIFO or
// pipe: someone who names a FIFO means to feed it, perhaps from another terminal, but a FIFO
// nobody feeds must not hold the program for ever.
constexpr quint32 kStreamSilenceMs = 10'000;

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), it hung up, or an error shows on it.
// False when `deadlineMs` (on the steady clock of SteadyMs) passed first or the stop flag was
// raised.
bool WaitForStream(int fd, short events, const StreamWait& wait, quint64 deadlineMs);

// Handles pending events and sleeps for at most `ms`; for a wait on something that no descriptor
// announces (a FIFO that has no reader yet). False once the stop flag is raised.
bool PauseForStream(const StreamWait& wait, quint32 ms);

// Milliseconds on a steady clock. The deadlines of these waits are real time even where the pump
// runs on virtual time: the other end of a pipe lives in real time.
quint64 SteadyMs();
