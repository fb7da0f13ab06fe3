// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sched.h>

// Keeps the thread at real-time priority while it lives, so that the scheduler does not stretch a
// bit in the middle of a byte the direct driver clocks on the modem lines; best effort. Without
// the right to do so (no CAP_SYS_NICE, say) it falls back to the lowest nice value, and failing
// that the thread keeps its normal priority. What the process may do is found out on the first
// section and kept, so that later sections do not pay for system calls bound to fail.
class RealTimeSection {
public:
    RealTimeSection();
    ~RealTimeSection();

    RealTimeSection(const RealTimeSection&) = delete;
    RealTimeSection& operator=(const RealTimeSection&) = delete;

    // What the process may do to its priority.
    enum class Right { Unknown, RealTime, Nice, None };

private:
    Right m_raised = Right::None;
    int m_oldPolicy = SCHED_OTHER;
    sched_param m_oldParam{};
    int m_oldNice = 0;
};
