// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <array>
#include <string_view>

// One Intel HEX line taken apart. The control loaders are kept as Intel HEX text and every line
// passes through ParseHexRecord before its bytes go to the control.
struct HexRecord {
    static constexpr int kMaxData = 40;
    // Longest line the parser takes; its character positions were always counted in one byte.
    static constexpr int kMaxLineLength = 255;

    quint8 hexRecordLength = 0;
    quint16 hexRecordAddress = 0;
    quint8 hexRecordType = 0;  // 00 data, 01 end of file, 02 extended segment address
    // The data bytes in line order (element 0 is the first); entries behind the count are 0.
    std::array<quint8, kMaxData> hexRecordData{};
    // Count, address, type, data and checksum add up to 0 modulo 256.
    bool hexChecksumOk = false;
    // No leading ':', characters behind the checksum, more than 40 data bytes announced, or a line
    // longer than 255 characters.
    bool hexFormatError = false;

    // Usable: the sum is right and the line is well formed.
    bool Usable() const { return hexChecksumOk && !hexFormatError; }
};

// Value of a 2, 4 or 6 character hex text, first digit most significant; any other length gives
// 0. Only '0'..'9' and 'A'..'F' count, every other character (lower case included) counts 0.
quint32 HexToNumber(std::string_view text);

// Parses one record line. Never fails: a bad line shows only in hexChecksumOk and hexFormatError,
// and after a wrong sum every field is 0.
HexRecord ParseHexRecord(std::string_view line);
