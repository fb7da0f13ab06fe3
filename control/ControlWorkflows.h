#pragma once

#include <QtGlobal>

class Shell;
struct ProgramState;

// The control workflows, run inside the action frame (RunAction). Both set state.exitCode as the
// program always has: BtnWriteControlClick to the result of the control search.
void BtnReadControlInfoClick(ProgramState& state, Shell& shell);
void BtnWriteControlClick(ProgramState& state, Shell& shell);

// The block write of the machine range: 0x55 all confirmed, 0x56 a block not, 0x57 stopped.
quint8 WriteControlMemory(ProgramState& state, Shell& shell);
