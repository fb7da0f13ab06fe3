// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "ResultCode.h"
#include "StreamWait.h"

class InputFile;
class Shell;
struct ProgramState;

// Dongle files (*.dng): a raw copy of dongle memory from address 0, moved through
// state.memoryImage in 256-byte blocks with a hex progress display and the log lines of a load or
// save. Neither can be stopped; both keep the window alive through state.pump between blocks.

// Loads the file into the image (which the caller has filled with 0xFF) and sets imageMaxAddress
// to the highest loaded address (-1 for an empty file). The file may be a regular file or a stream
// (a pipe, /dev/stdin, a FIFO, a device), read once from its start; a stream that gives nothing
// for kStreamSilenceMs ends the load. A file that cannot be opened or read is reported as
// rcFileNotOpenable; a file larger than the image is refused with a line that says so and no
// report of its own. On false the caller reports its own code.
bool LoadImageFile(ProgramState& state, Shell& shell, const QString& fileName);
// The same, saying how it ended: rcOk; rcFileNotOpenable (reported here); rcFileNotReadable (too
// large: the caller reports); rcStopped (the stop flag ended a wait for a stream; nothing
// reported).
ResultCode LoadDongleFile(ProgramState& state, Shell& shell, const QString& fileName);

// How a dongle file routine waits on a stream: handling events, seeing the stop flag, at most
// kStreamSilenceMs without a byte.
StreamWait DongleFileWait(ProgramState& state);

// Reports why `file` could not be opened or read (a line naming a folder or a silent stream, then
// rcFileNotOpenable). False, with nothing reported, when the stop flag ended a wait.
bool ReportUnreadable(ProgramState& state, Shell& shell, const InputFile& file,
                      const QString& fileName);

// Saves the image from address 0 up to imageMaxAddress rounded up to a whole 256-byte block. A
// regular file is built beside the target and replaces it only once complete, so a failed save
// leaves an existing file as it was; a FIFO or device is written into; a file whose folder takes
// no new files is overwritten in place, with a line that says so (see TargetFile). Failure is
// reported as rcFileNotWriteable.
bool SaveImageFile(ProgramState& state, Shell& shell, const QString& fileName);
