// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Where simulated time comes from. The real clock (steady, with timers that wake the program's
// event loop) serves the "sim:" devices of the programs; the virtual clock of VirtualPump serves
// tests, where a 30 s busy adapter passes in no time.
class SimClock {
public:
    virtual ~SimClock() = default;
    virtual quint64 NowUs() = 0;
    // Something becomes due at `atUs` (data arrives, a transmission ends): a real clock arms a
    // timer that calls `wake` then; the virtual clock remembers it as the next moment to jump to.
    virtual void WakeAt(quint64 atUs, class SimPort* port) = 0;
    // The caller is held for `us`, as a USB round trip holds the program in its line call: the
    // real clock sleeps that long, the virtual clock moves on by it.
    virtual void PassUs(quint64 us) = 0;
};

// The steady clock of the process; WakeAt arms a Qt timer that makes the port signal.
SimClock& RealSimClock();
