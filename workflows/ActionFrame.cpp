// SPDX-License-Identifier: GPL-3.0-or-later
#include "ActionFrame.h"

#include "ProgramState.h"
#include "Shell.h"

void SetBusy(ProgramState& /*state*/, Shell& shell) {
    shell.SetBusy(true);
}

void SetIdle(ProgramState& state, Shell& shell) {
    shell.SetBusy(false);
    // The flag is lowered only here, so however many loops saw it, a stopped action ends with
    // exactly one line.
    if (state.stopRequested) {
        state.stopRequested = false;
        shell.Log(state.Text(QStringLiteral("ActionStopped")));
    }
}

void RunAction(ProgramState& state, Shell& shell, const std::function<void()>& action) {
    SetBusy(state, shell);
    action();
    shell.ProgressClear();
    SetIdle(state, shell);
}
