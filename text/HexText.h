// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The hex numbers the program shows, in one place: upper-case digits, padded with zeros.

// Addresses and byte counts as the log, the progress and the console show them: at least six
// digits; a negative count (the -1 of an empty file) shows as its 32-bit pattern.
QString HexAddress(qint64 value);
// A 32-bit value at its full width, eight digits (dongle IDs, header pointers, CRC-32).
QString HexWord(quint32 value);
// A byte, two digits (result codes, data bytes).
QString HexByte(quint8 value);

// A progress position as the window's label and the console's bar show it: HexAddress where the
// loop counts bytes, decimal where it counts sectors or blocks.
QString ProgressText(qint32 value, bool hex);
// "position / maximum" in the same digits, as the console writes the progress.
QString ProgressFraction(qint32 position, qint32 maximum, bool hex);
