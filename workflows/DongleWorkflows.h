// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

#include "ResultCode.h"
#include "Shell.h"

struct ProgramState;

// The dongle workflows, written once against Shell and the program-wide state. Each takes what the
// user chose for this one run as its arguments; a file name left empty is chosen in the file
// dialog. Each runs inside the action frame (RunAction), except RunReadFileInfo, whose caller only
// disables its own button. Each sets state.exitCode where the workflow keeps a result. Every
// member of a request has an initialiser, so that a caller names only what was chosen:
// RunReadDongle(state, shell, {.fileName = name}).

// "PC -> Dongle": the source file, and the actions when they were chosen before the write started
// (unset: the preset, shown in the "Write-Actions" dialog where ActionWin.txt exists).
struct WriteRequest {
    QString fileName{};
    std::optional<WriteActions> actions{};
};

// "Dongle -> PC": the target file; the amount in KB when it was chosen before the read started
// (unset: the header's, or the one typed in the "Select Memory Size" dialog where
// MaxAddressWin.txt exists); and whether every page, the header's too, is read twice.
struct ReadRequest {
    QString fileName{};
    std::optional<qint64> memorySizeKb{};
    bool verifyRead = false;
};

// How a dongle workflow ended, for a caller that needs more than the exit code (the console front
// end). The workflows keep 16 also where the action did not run to its end (a declined erase or
// upload question, a file that cannot be loaded or saved); `completed` tells those apart, and
// `unfinished` names what stopped them.
struct DongleOutcome {
    ResultCode result = rcStopped;      // what state.exitCode receives
    bool completed = false;             // "Action finished successfully." was logged
    ResultCode unfinished = rcStopped;  // with result 16 and !completed: rcStopped,
                                        // rcFileNotOpenable, rcFileNotReadable,
                                        // rcFileNotWriteable or rcHeaderNotValid
    // Write and verify: the bytes the file gave (the actions may cover more, up to the end of
    // the data range its header names).
    qint64 loadedBytes = 0;
    // Dongle info: the header pages read the same twice (false: they differed, see the log).
    bool headerReadsAgree = true;
};

// The code of what ended the action: 16 when it ran to its end, otherwise the failing step's code,
// or for a workflow that kept 16 without completing the code of what stopped it. Both front ends
// end a run with it (ConsoleExitStatus, WindowExitStatus).
ResultCode EndResult(const DongleOutcome& outcome);

DongleOutcome RunWriteDongle(ProgramState& state, Shell& shell, const WriteRequest& request);
DongleOutcome RunReadDongle(ProgramState& state, Shell& shell, const ReadRequest& request);
// With `readData`, the data up to the header's highest data address is read into the image too
// (for its checksum), before the dongle is closed.
DongleOutcome RunReadDongleInfo(ProgramState& state, Shell& shell, bool readData = false);
// Compares the dongle with the source file `fileName`: the "Verify" action of the write alone,
// without an erase and without its question. 16 and completed when they are equal, 132 when not
// (the loop logs every differing byte).
DongleOutcome RunVerifyDongle(ProgramState& state, Shell& shell, const QString& fileName);
// "Read File Info": shows the header of the dongle file `fileName`.
void RunReadFileInfo(ProgramState& state, Shell& shell, const QString& fileName);

// The actions a write runs unless others are chosen: erase, then program and verify as one action
// or as two, as the settings preset them.
WriteActions PresetWriteActions(const ProgramState& state);

// The transfer loops.
ResultCode EraseDongle(ProgramState& state, Shell& shell);
ResultCode BlankCheckDongle(ProgramState& state, Shell& shell);
ResultCode ProgramDongle(ProgramState& state, Shell& shell, bool verified);
ResultCode VerifyDongle(ProgramState& state, Shell& shell);
// With `verifyRead` every page is read twice (see ReadRequest).
ResultCode ReadDongle(ProgramState& state, Shell& shell, bool verifyRead);
