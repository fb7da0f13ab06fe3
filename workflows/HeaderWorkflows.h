// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

#include "ProgramState.h"
#include "ResultCode.h"

class Shell;

// The header as the workflows get it and show it: read from the open dongle or from the start of
// a dongle file into state.headerBuffer, and decoded into the header dialog.

// Reads pages 0 to 15 of the open dongle into state.headerBuffer; stops at the first page that
// does not read (its code is returned, the pages before it stay in the buffer).
ResultCode ReadHeaderFromDongle(ProgramState& state);
// The same through `readPage` (page number, buffer of 512 bytes) instead of the driver's ReadPage.
using PageReader = std::function<ResultCode(qint32 page, quint8* buffer)>;
ResultCode ReadHeaderFromDongle(ProgramState& state, const PageReader& readPage);

// Copies up to 4096 bytes from the start of a dongle file into state.headerBuffer; the rest of the
// buffer keeps what it held. A file that cannot be opened or read is reported as
// rcFileNotOpenable, gives false and leaves the buffer unchanged.
bool ReadHeaderFromFile(ProgramState& state, Shell& shell, const QString& fileName);

// Decodes state.headerBuffer in the current language, applies the values it sets to the state and,
// when the header has its magic, shows the dialog with `caption` until the user closes it.
void ShowHeader(ProgramState& state, Shell& shell, const QString& caption);
