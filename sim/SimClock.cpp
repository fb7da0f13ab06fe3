#include "SimClock.h"

#include <QTimer>
#include <chrono>

#include "SimPort.h"

namespace {

// The steady clock of the process. Port wakes are single-shot precise timers with the port as
// context, so a wake for a port that is gone is dropped by Qt.
class SteadySimClock : public SimClock {
public:
    quint64 NowUs() override {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        return static_cast<quint64>(
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    }

    void WakeAt(quint64 atUs, SimPort* port) override {
        const quint64 now = NowUs();
        // Round up: a timer that fires before the byte is due would only have to be re-armed.
        const quint64 delayMs = atUs > now ? (atUs - now + 999) / 1000 : 0;
        QTimer::singleShot(static_cast<int>(qMin<quint64>(delayMs, 0x7fffffff)), Qt::PreciseTimer,
                           port, [port] { port->Wake(); });
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace

SimClock& RealSimClock() {
    static SteadySimClock clock;
    return clock;
}
