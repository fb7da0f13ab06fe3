// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rdtsc.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define MARQUELL_HAVE_TSC 1
#endif

namespace {

constexpr qint32 kMeasuringIntervalMs = 200;
constexpr quint32 kMinCpuMHz = 1;
constexpr quint32 kMaxCpuMHz = 65535;

quint32 cpuMHz = 0;
long double microsecondsPerTick = 0.0L;
bool timeBaseReady = false;

// The one conversion of the busy-wait: one multiplication by the factor fixed at set-up.
quint32 Convert(qint64 ticks, long double factor) {
    if (ticks <= 0) {
        return 0;
    }
    // The current rounding mode is round-to-nearest-even, which is the rounding wanted here.
    const long double us = std::nearbyint(static_cast<long double>(ticks) * factor);
    if (us >= static_cast<long double>(std::numeric_limits<quint32>::max())) {
        return std::numeric_limits<quint32>::max();
    }
    return static_cast<quint32>(us);
}

// Raises the calling thread to the highest real-time priority for the measurement, so that the
// sleep ends on time; undone by its destructor. Without the privilege nothing changes.
class TimeCriticalSection {
public:
    TimeCriticalSection() {
        if (pthread_getschedparam(pthread_self(), &m_policy, &m_param) != 0) {
            return;
        }
        sched_param raised{};
        raised.sched_priority = sched_get_priority_max(SCHED_FIFO);
        m_raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
    }
    ~TimeCriticalSection() {
        if (m_raised) {
            pthread_setschedparam(pthread_self(), m_policy, &m_param);
        }
    }
    TimeCriticalSection(const TimeCriticalSection&) = delete;
    TimeCriticalSection& operator=(const TimeCriticalSection&) = delete;

private:
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool m_raised = false;
};

}  // namespace

quint64 ReadTsc() {
#ifdef MARQUELL_HAVE_TSC
    return __rdtsc();
#else
    return static_cast<quint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
#endif
}

quint32 ElapsedMicroseconds(quint64 start) {
    // Taken before a first-use set-up, so that the set-up's 200 ms are not counted.
    const qint64 elapsed = static_cast<qint64>(ReadTsc() - start);
    if (!timeBaseReady) {
        InitTimeBase();
    }
    return Convert(elapsed, microsecondsPerTick);
}

void InitTimeBase() {
    cpuMHz = RoundCpuMHz(MeasureCpuMHz(kMeasuringIntervalMs));
    microsecondsPerTick = 1.0L / static_cast<long double>(cpuMHz);
    timeBaseReady = true;
}

double MeasureCpuMHz(qint32 ms) {
    using Clock = std::chrono::steady_clock;
    const TimeCriticalSection timeCritical;
    const Clock::time_point q0 = Clock::now();
    const quint64 t0 = ReadTsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(qMax(ms, 1)));
    const quint64 t1 = ReadTsc();
    const Clock::time_point q1 = Clock::now();
    const double us = std::chrono::duration<double, std::micro>(q1 - q0).count();
    if (us <= 0.0) {
        return 0.0;
    }
    return static_cast<double>(t1 - t0) / us;
}

quint32 CpuMHz() {
    return cpuMHz;
}

quint32 RoundCpuMHz(double measuredMHz) {
    // NaN and values below the range both end at the smallest clock.
    if (!(measuredMHz + 0.5 >= static_cast<double>(kMinCpuMHz))) {
        return kMinCpuMHz;
    }
    if (measuredMHz + 0.5 >= static_cast<double>(kMaxCpuMHz)) {
        return kMaxCpuMHz;
    }
    return static_cast<quint32>(measuredMHz + 0.5);
}

quint32 TicksToMicroseconds(qint64 ticks, quint32 clockMHz) {
    return Convert(ticks, 1.0L / static_cast<long double>(qMax(clockMHz, kMinCpuMHz)));
}
