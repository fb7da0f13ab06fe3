// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The microsecond clock of the directly wired dongle's bit timing: the processor's time-stamp
// counter, converted with the clock rate measured once per process. Used from the one user
// interface thread only.

// The current time-stamp count (on processors without one, a steady nanosecond count).
quint64 ReadTsc();
// Microseconds since the time-stamp value `start`; sets the time base up on first use (about
// 200 ms). A counter that went backwards gives 0.
quint32 ElapsedMicroseconds(quint64 start);
// Measures the clock and fixes the conversion factor for the rest of the process.
void InitTimeBase();
// Time-stamp counts per microsecond over an interval of `ms` milliseconds of the steady clock.
double MeasureCpuMHz(qint32 ms);

// The clock the time base works with: 0 until it is set up.
quint32 CpuMHz();
// A measured clock as the time base keeps it: rounded half up, held within 1..65535.
quint32 RoundCpuMHz(double measuredMHz);
// `ticks` counts at `cpuMHz` as whole microseconds, rounded to nearest with ties to even; negative
// counts give 0 and counts beyond the 32-bit range the largest value.
quint32 TicksToMicroseconds(qint64 ticks, quint32 cpuMHz);
