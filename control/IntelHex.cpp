// SPDX-License-Identifier: GPL-3.0-or-later
#include "IntelHex.h"

namespace {

quint32 DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<quint32>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<quint32>(c - 'A' + 10);
    }
    return 0;
}

// Takes `count` characters from the front of `rest`; fewer when the line runs out, in which case
// the shortened text converts to 0 (the sum then normally fails already).
std::string_view Take(std::string_view& rest, std::size_t count) {
    const std::string_view field = rest.substr(0, count);
    rest.remove_prefix(field.size());
    return field;
}

}  // namespace

quint32 HexToNumber(std::string_view text) {
    if (text.size() != 2 && text.size() != 4 && text.size() != 6) {
        return 0;
    }
    quint32 value = 0;
    for (const char c : text) {
        value = value * 16 + DigitValue(c);
    }
    return value;
}

HexRecord ParseHexRecord(std::string_view line) {
    HexRecord record;
    if (line.empty() || line.front() != ':' ||
        line.size() > static_cast<std::size_t>(HexRecord::kMaxLineLength)) {
        record.hexFormatError = true;
        return record;
    }
    std::string_view rest = line.substr(1);

    // The sum runs over pairs of characters; a last single character is a pair of its own and
    // counts 0. An empty rest still gives one pair.
    quint32 sum = 0;
    std::size_t i = 0;
    do {
        sum += HexToNumber(rest.substr(i, 2));
        i += 2;
    } while (i < rest.size());
    if (sum % 256 != 0) {
        return record;
    }
    record.hexChecksumOk = true;

    record.hexRecordLength = static_cast<quint8>(HexToNumber(Take(rest, 2)));
    record.hexRecordAddress = static_cast<quint16>(HexToNumber(Take(rest, 4)));
    record.hexRecordType = static_cast<quint8>(HexToNumber(Take(rest, 2)));
    if (record.hexRecordLength > HexRecord::kMaxData) {
        // More data than a record may carry: refused whole, no data taken.
        record.hexFormatError = true;
        return record;
    }
    for (int k = 0; k < record.hexRecordLength; ++k) {
        record.hexRecordData[k] = static_cast<quint8>(HexToNumber(Take(rest, 2)));
    }
    Take(rest, 2);  // the checksum, already counted in the sum
    record.hexFormatError = !rest.empty();
    return record;
}
