// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "Rdtsc.h"

namespace {

struct TicksCase {
    // ticks divided by cpuMHz (ticks per microsecond) gives the expected microseconds.
    const char* name;
    qint64 ticks;
    quint32 cpuMHz;
    quint32 microseconds;
};

class TicksToMicrosecondsTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(TicksToMicrosecondsTest, RoundsToNearestWithTiesToEven) {
    const TicksCase& c = GetParam();
    EXPECT_EQ(TicksToMicroseconds(c.ticks, c.cpuMHz), c.microseconds);
}

// At 2048 MHz, 3072 ticks is 1.5 us and rounds to 2, 5120 (2.5) rounds to 2, 1024 (0.5) rounds to
// 0, and 7168 (3.5) rounds to 4. Negative ticks give 0. 4294967296*3000 ticks at 3000 MHz is 2^32
// us, one past the quint32 range, and is held at its maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, TicksToMicrosecondsTest,
    ::testing::Values(TicksCase{"OneMicrosecond", 2048, 2048, 1},
                      TicksCase{"OneAndAHalfGoesUpToEven", 3072, 2048, 2},
                      TicksCase{"TwoAndAHalfGoesDownToEven", 5120, 2048, 2},
                      TicksCase{"HalfGoesDownToZero", 1024, 2048, 0},
                      TicksCase{"JustAboveHalfGoesUp", 1025, 2048, 1},
                      TicksCase{"ThreeAndAHalfGoesUpToEven", 7168, 2048, 4},
                      TicksCase{"NoTicks", 0, 2048, 0},
                      TicksCase{"CounterWentBackwards", -5000, 2048, 0},
                      TicksCase{"SeventyOneMinutesAtOneMHz", 4294967295LL, 1, 4294967295U},
                      TicksCase{"BeyondTheRangeHoldsAtTheTop", 4294967296LL * 3000, 3000,
                                std::numeric_limits<quint32>::max()},
                      TicksCase{"SlowestClock", 7, 1, 7},
                      TicksCase{"FastestClock", 65535 * 10, 65535, 10}),
    [](const ::testing::TestParamInfo<TicksCase>& info) { return info.param.name; });

// Rounds half up (2399.5 gives 2400) and clamps to 1..65535, so zero, negative and NaN rates all
// become 1.
TEST(RoundCpuMHzTest, RoundsHalfUpAndStaysWithinTheRange) {
    EXPECT_EQ(RoundCpuMHz(2399.6), 2400U);
    EXPECT_EQ(RoundCpuMHz(2399.4), 2399U);
    EXPECT_EQ(RoundCpuMHz(2399.5), 2400U);
    EXPECT_EQ(RoundCpuMHz(0.0), 1U);
    EXPECT_EQ(RoundCpuMHz(-3.0), 1U);
    EXPECT_EQ(RoundCpuMHz(std::nan("")), 1U);
    EXPECT_EQ(RoundCpuMHz(65534.6), 65535U);
    EXPECT_EQ(RoundCpuMHz(1e9), 65535U);
}

TEST(TimeBaseTest, SetsItselfUpOnFirstUseAndKeepsTheClock) {
    const quint64 start = ReadTsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const quint32 elapsed = ElapsedMicroseconds(start);
    const quint32 clock = CpuMHz();
    ASSERT_GE(clock, 1U);
    ASSERT_LE(clock, 65535U);
    // The counter agrees with the steady clock the rate was measured against.
    EXPECT_GE(elapsed, 19000U);
    // A later call must not measure the rate again: CpuMHz has to stay the value found on first
    // use.
    ElapsedMicroseconds(ReadTsc());
    EXPECT_EQ(CpuMHz(), clock);
}

TEST(TimeBaseTest, ACounterThatWentBackwardsGivesZero) {
    // A start 1e9 ticks after now makes the difference negative, which must give 0 rather than
    // wrap around.
    EXPECT_EQ(ElapsedMicroseconds(ReadTsc() + 1000000000ULL), 0U);
}

TEST(TimeBaseTest, MeasurementMatchesTheWorkingClockAndRestoresThePriority) {
    int policyBefore = -1;
    sched_param paramBefore{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyBefore, &paramBefore), 0);

    const double measured = MeasureCpuMHz(20);

    int policyAfter = -1;
    sched_param paramAfter{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policyAfter, &paramAfter), 0);
    // The measurement may change the thread's scheduling while it runs, but the policy and
    // priority must be back as they were afterwards.
    EXPECT_EQ(policyAfter, policyBefore);
    EXPECT_EQ(paramAfter.sched_priority, paramBefore.sched_priority);

    // Makes sure the time base is set up before CpuMHz is compared with the new measurement.
    ElapsedMicroseconds(ReadTsc());
    // Two measurements of the same counter, a few percent apart at most.
    EXPECT_NEAR(measured, CpuMHz(), CpuMHz() * 0.05);
}

}  // namespace
