// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class Shell;
struct ProgramState;

// The frame of every action but the file information: busy before, progress cleared and idle
// after. SetIdle lowers the stop flag and, when it was raised, logs "Action stopped!" once.
void SetBusy(ProgramState& state, Shell& shell);
void SetIdle(ProgramState& state, Shell& shell);
void RunAction(ProgramState& state, Shell& shell, const std::function<void()>& action);
