// SPDX-License-Identifier: GPL-3.0-or-later
// Prints how quickly the event pump sees a byte arriving on a real (pseudo-)terminal, how much
// processor time a long wait costs, and how exact the microsecond spin is.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "QtEventPump.h"
#include "QtSerialBackend.h"
#include "Rdtsc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time of the whole process, all threads included, in milliseconds: 1 s and
// 250000 us of user time plus 0 s and 500 us of system time gives 1250.5.
double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// Takes the vector by value so the caller's order survives the sort. The index is p * (n - 1),
// truncated: with 200 values, 0.5 picks index 99, 0.99 picks 197 and 1.0 picks 199, the maximum.
// An empty vector makes at() throw.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(p * (values.size() - 1)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QtEventPump pump;

    // O_NOCTTY keeps the master from becoming the controlling terminal; grantpt and unlockpt must
    // succeed before the slave named by ptsname can be opened.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    QtSerialBackend port;
    if (!port.Open(QString::fromLocal8Bit(::ptsname(master)), 57600)) {
        std::fprintf(stderr, "cannot open %s\n", ::ptsname(master));
        return 1;
    }

    // A second thread plays the device: it answers after a pause, noting when it wrote.
    constexpr int kRounds = 200;
    std::vector<double> latencyUs;
    for (int round = 0; round < kRounds; ++round) {
        // Written by the device thread and read here after the join, so it is held as an atomic
        // tick count.
        std::atomic<Clock::rep> sentAt{0};
        std::thread device([&] {
            // The pause walks through 500 to 1999 us, for example 537 us in round 1, so that
            // arrivals do not line up with any fixed period.
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (round * 37) % 1500));
            sentAt = Clock::now().time_since_epoch().count();
            const char byte = 0x10;
            (void)!::write(master, &byte, 1);
        });
        const quint64 deadline = pump.NowMs() + 1000;
        // Waits again until a byte is buffered or the one-second deadline passes; a round that
        // times out still adds a latency.
        while (port.BytesAvailable() == 0 && pump.NowMs() < deadline) {
            pump.WaitUntil(deadline, &port);
        }
        // Taken before the join, so the cost of ending the thread is not counted in the latency.
        const Clock::rep seenAt = Clock::now().time_since_epoch().count();
        device.join();
        quint8 byte = 0;
        // Reading the byte empties the port, so the next round starts with nothing available.
        port.Read(&byte, 1);
        latencyUs.push_back(
            std::chrono::duration<double, std::micro>(Clock::duration(seenAt - sentAt.load()))
                .count());
    }
    std::printf(
        "byte seen after arrival: median %.1f us, 99th percentile %.1f us, max %.1f us "
        "(%d rounds)\n",
        Percentile(latencyUs, 0.5), Percentile(latencyUs, 0.99), Percentile(latencyUs, 1.0),
        kRounds);

    const double cpuBefore = CpuMs();
    const Clock::time_point waitStart = Clock::now();
    // Waited time should be close to 1000 ms; the processor time shows whether the wait slept or
    // polled.
    pump.DelayMs(1000);
    const double waitedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - waitStart).count();
    std::printf("DelayMs(1000): %.1f ms waited, %.2f ms of processor time\n", waitedMs,
                CpuMs() - cpuBefore);

    // Its result is dropped; the call comes before the rate is printed and before any timed spin.
    ElapsedMicroseconds(ReadTsc());
    std::printf("time base: %u MHz\n", CpuMHz());
    for (const quint32 us : {1U, 10U, 100U}) {
        constexpr int kSpins = 2000;
        const double cpuStart = CpuMs();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kSpins; ++i) {
            pump.SpinUs(us);
        }
        // Wall time per spin over 2000 spins: a perfect SpinUs(10) gives 20 ms in total, 10.000 us
        // each.
        const double each =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kSpins;
        // On a loaded machine the spin is preempted: wall time grows, processor time does not.
        std::printf("SpinUs(%u): %.3f us each, %.3f us of processor time each\n", us, each,
                    (CpuMs() - cpuStart) * 1000.0 / kSpins);
    }
    // The port, which holds the slave side, is closed before the master.
    port.Close();
    ::close(master);
    return 0;
}
