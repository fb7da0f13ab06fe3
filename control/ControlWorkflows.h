// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class Shell;
struct ProgramState;

// The block write of the machine range: 0x55 all confirmed, 0x56 a block not, 0x57 stopped.
quint8 WriteControlMemory(ProgramState& state, Shell& shell);

// How a control workflow ended, for a caller that needs more than the exit code (the console front
// end).
struct ControlOutcome {
    quint8 search = 0;       // result of the control search (0 when it did not run)
    quint8 step = 0;         // result of the last control step (0 when none ran)
    bool completed = false;  // the action ran to its end
    // Without `completed`: the code of what ended the action. 19 no control, 0x22 / 0x32 a loader
    // not acknowledged, 0x42 the version read failed (control info only), 0x51 erase, 0x56 block
    // write, 0x57 stopped during the write; 29 a question declined (or a wait for a piped file
    // stopped), 128 / 129 the file could not be opened or loaded, 129 also a machine range that
    // cannot be programmed, 17 a file that is not for this control.
    quint8 failure = 0;
};

// The control workflows, run inside the action frame (RunAction). RunWriteControl programs the
// dongle file `fileName` (empty: chosen in the open dialog) and sets state.exitCode, as the
// program always has, to the result of the control search; RunReadControlInfo leaves it.
ControlOutcome RunReadControlInfo(ProgramState& state, Shell& shell);
ControlOutcome RunWriteControl(ProgramState& state, Shell& shell, const QString& fileName);
