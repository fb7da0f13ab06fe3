// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimClock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "SimPort.h"

namespace {

quint64 MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1'000'000 + static_cast<quint64>(ts.tv_nsec) / 1000;
}

// The steady clock of the process. Port wakes come from one timerfd with microsecond resolution:
// a reply of a paced line is due to the microsecond, and Qt's timers would round every wake up
// to the next millisecond, which the wire does not do. Without a timerfd (or before there is an
// application object) single-shot precise timers do it, with the port as context so that a wake
// for a port that is gone is dropped.
class SteadySimClock : public SimClock {
public:
    quint64 NowUs() override { return MonotonicUs() - m_startUs; }

    void WakeAt(quint64 atUs, SimPort* port) override {
        if (!EnsureTimer()) {
            const quint64 now = NowUs();
            const quint64 delayMs = atUs > now ? (atUs - now + 999) / 1000 : 0;
            QTimer::singleShot(static_cast<int>(qMin<quint64>(delayMs, 0x7fffffff)),
                               Qt::PreciseTimer, port, [port] { port->Wake(); });
            return;
        }
        m_wakes.emplace(atUs, QPointer<SimPort>(port));
        Arm();
    }

    void PassUs(quint64 us) override {
        // Slept up to the last stretch, which is spun: a sleeping thread is woken some tens of
        // microseconds late, and a thousand round trips a page would add that up.
        constexpr quint64 kWakeSlackUs = 100;
        const quint64 end = NowUs() + us;
        if (us > kWakeSlackUs) {
            const quint64 at = m_startUs + end - kWakeSlackUs;
            timespec wake{};
            wake.tv_sec = static_cast<time_t>(at / 1'000'000);
            wake.tv_nsec = static_cast<long>((at % 1'000'000) * 1000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            }
        }
        while (NowUs() < end) {
        }
    }

private:
    bool EnsureTimer() {
        if (m_timer < 0) {
            m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        }
        if (m_timer < 0 || QCoreApplication::instance() == nullptr) {
            return false;
        }
        if (m_notifier.isNull()) {
            // Owned by the application, so it goes with the event dispatcher it belongs to.
            m_notifier =
                new QSocketNotifier(m_timer, QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(m_notifier.data(), &QSocketNotifier::activated, [this] { OnTimer(); });
            m_armedUs = 0;
        }
        return true;
    }

    void Arm() {
        if (m_wakes.empty()) {
            return;
        }
        const quint64 next = m_wakes.begin()->first;
        if (m_armedUs != 0 && m_armedUs <= next) {
            return;
        }
        m_armedUs = next;
        const quint64 at = m_startUs + next;
        itimerspec wake{};
        wake.it_value.tv_sec = static_cast<time_t>(at / 1'000'000);
        wake.it_value.tv_nsec = static_cast<long>((at % 1'000'000) * 1000);
        if (wake.it_value.tv_sec == 0 && wake.it_value.tv_nsec == 0) {
            wake.it_value.tv_nsec = 1;  // zero would disarm the timer
        }
        timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &wake, nullptr);
    }

    void OnTimer() {
        quint64 expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_timer, &expirations, sizeof expirations);
        m_armedUs = 0;
        const quint64 now = NowUs();
        // Collected first: a port's Wake asks for further wakes.
        std::vector<QPointer<SimPort>> due;
        while (!m_wakes.empty() && m_wakes.begin()->first <= now) {
            const QPointer<SimPort> port = m_wakes.begin()->second;
            m_wakes.erase(m_wakes.begin());
            if (!port.isNull() && std::find(due.begin(), due.end(), port) == due.end()) {
                due.push_back(port);
            }
        }
        for (const QPointer<SimPort>& port : due) {
            if (!port.isNull()) {
                port->Wake();
            }
        }
        Arm();
    }

    quint64 m_startUs = MonotonicUs();
    int m_timer = -1;
    QPointer<QSocketNotifier> m_notifier;
    std::multimap<quint64, QPointer<SimPort>> m_wakes;
    quint64 m_armedUs = 0;
};

}  // namespace

SimClock& RealSimClock() {
    static SteadySimClock clock;
    return clock;
}
