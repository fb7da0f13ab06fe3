#pragma once

#include "ResultCode.h"

class Shell;
struct ProgramState;

// The dongle workflows, written once against Shell and the program-wide state. Each runs inside
// the action frame (RunAction), except BtnReadFileInfoClick, whose caller only disables its own
// button. Each sets state.exitCode where the workflow keeps a result.
void BtnWriteClick(ProgramState& state, Shell& shell);
void BtnReadClick(ProgramState& state, Shell& shell);
void BtnReadFileInfoClick(ProgramState& state, Shell& shell);
void BtnReadDongleInfoClick(ProgramState& state, Shell& shell);

// The transfer loops.
ResultCode EraseDongle(ProgramState& state, Shell& shell);
ResultCode BlankCheckDongle(ProgramState& state, Shell& shell);
ResultCode ProgramDongle(ProgramState& state, Shell& shell, bool verified);
ResultCode VerifyDongle(ProgramState& state, Shell& shell);
ResultCode ReadDongle(ProgramState& state, Shell& shell);
