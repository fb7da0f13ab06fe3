// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealTimeSection.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace {

// Above every normal task, below the kernel's interrupt threads (50): a line call on a USB adapter
// waits for their work.
constexpr int kRealTimePriority = 40;
constexpr int kHighestNice = -20;

RealTimeSection::Right& ProcessRight() {
    static RealTimeSection::Right right = RealTimeSection::Right::Unknown;
    return right;
}

}  // namespace

RealTimeSection::RealTimeSection() {
    Right& right = ProcessRight();
    if (right == Right::Unknown || right == Right::RealTime) {
        if (pthread_getschedparam(pthread_self(), &m_oldPolicy, &m_oldParam) == 0) {
            static const int priority =
                std::clamp(kRealTimePriority, sched_get_priority_min(SCHED_FIFO),
                           sched_get_priority_max(SCHED_FIFO));
            sched_param fifo{};
            fifo.sched_priority = priority;
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0) {
                right = Right::RealTime;
                m_raised = Right::RealTime;
                return;
            }
        }
        right = Right::Unknown;
    }
    if (right == Right::Unknown || right == Right::Nice) {
        errno = 0;
        m_oldNice = getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && setpriority(PRIO_PROCESS, 0, kHighestNice) == 0) {
            right = Right::Nice;
            m_raised = Right::Nice;
            return;
        }
    }
    right = Right::None;
}

RealTimeSection::~RealTimeSection() {
    if (m_raised == Right::RealTime) {
        pthread_setschedparam(pthread_self(), m_oldPolicy, &m_oldParam);
    } else if (m_raised == Right::Nice) {
        setpriority(PRIO_PROCESS, 0, m_oldNice);
    }
}
