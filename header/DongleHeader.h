// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

// The dongle header: the first 4096 bytes of a formatted dongle (pages 0 to 15), kept apart from
// the memory image in state.headerBuffer. Sizes and table pointers are little-endian, the dongle
// ID and the range addresses big-endian.

constexpr qint32 kHeaderSize = 4096;
constexpr qint32 kHeaderPages = 16;

using HeaderBuffer = std::array<quint8, kHeaderSize>;

// Offsets of the fields that more than the decoder needs: the type (2 bytes, little-endian), the
// texts of the header dialog's contents (description 4 characters, machine class 5, subclass 8,
// program version 6, program date 6 digits), and the machine range (big-endian addresses).
constexpr qint32 kHeaderTypeOffset = 10;
constexpr qint32 kDescriptionOffset = 12;
constexpr qint32 kMachineClassOffset = 16;
constexpr qint32 kMachineSubclassOffset = 21;
constexpr qint32 kProgramVersionOffset = 29;
constexpr qint32 kProgramDateOffset = 35;
constexpr qint32 kMachineStartOffset = 80;
constexpr qint32 kMachineEndOffset = 84;

// Writes the header magic into bytes 0 to 3.
void WriteHeaderMagic(HeaderBuffer& header);

// The access routines never fail: bytes that do not all lie inside the header give 0 or an empty
// text.
quint32 ReadHeaderNumber(const HeaderBuffer& header, qint32 offset, qint32 width, bool bigEndian);
// The printable ASCII bytes (32..126) of the field; every other byte is left out.
QString ReadHeaderText(const HeaderBuffer& header, qint32 offset, qint32 count);
// Six ASCII digits as "20yy-mm-dd", stored year first or day first; empty unless all are digits.
QString ReadHeaderDate(const HeaderBuffer& header, qint32 offset, bool yearFirst);

// Bytes 0 to 3 are 0xBB 'Q' 'V' 0xBF.
bool HasHeaderMagic(const HeaderBuffer& header);
// The magic and a header type from 1 to 5.
bool IsHeaderValid(const HeaderBuffer& header);
// The largest of the four range end addresses, ignoring erased ones (0xFFFFFFFF); 0 when none.
quint32 GetHighestDataAddress(const HeaderBuffer& header);
