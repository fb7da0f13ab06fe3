// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ResultTable.h"

// Exit status of the desktop program when there is no display to open its window on.
constexpr int kExitNoDisplay = kNoDisplayStatus;

// Whether a window system is named at all: Qt's -platform option, QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY.
bool DisplayNamed(int argc, char* argv[]);

// Writes the one line that says there is no display and that marquell-cli works without one, in
// the system's language, and returns kExitNoDisplay.
int ReportNoDisplay();

// While it is alive, a window system that fails to start (a DISPLAY whose server is gone, a
// WAYLAND_DISPLAY without a compositor) ends the program with kExitNoDisplay and a line that says
// so, after Qt's own words on the cause, instead of Qt's abort with its advice to reinstall.
class DisplayStartGuard {
public:
    DisplayStartGuard();
    ~DisplayStartGuard();
    DisplayStartGuard(const DisplayStartGuard&) = delete;
    DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
};
