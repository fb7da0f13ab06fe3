#pragma once

#include <QString>

class Shell;
struct ProgramState;

// Dongle files (*.dng): a raw copy of dongle memory from address 0, moved through
// state.memoryImage in 256-byte blocks with a hex progress display and the log lines of a load or
// save. Neither can be stopped; both keep the window alive through state.pump between blocks.

// Loads the file into the image (which the caller has filled with 0xFF) and sets imageMaxAddress
// to the highest loaded address (-1 for an empty file). A file that cannot be opened or read is
// reported as rcFileNotOpenable; a file larger than the image is refused without a report of its
// own. On false the caller reports its own code.
bool LoadImageFile(ProgramState& state, Shell& shell, const QString& fileName);

// Saves the image from address 0 up to imageMaxAddress rounded up to a whole 256-byte block. The
// file is built beside the target and replaces it only once complete, so a failed save leaves an
// existing file as it was. Failure is reported as rcFileNotWriteable.
bool SaveImageFile(ProgramState& state, Shell& shell, const QString& fileName);
