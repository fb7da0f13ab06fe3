// SPDX-License-Identifier: GPL-3.0-or-later
// ParseHexRecord on any line, and a format/parse round trip of any record a loader line could
// hold.
//
// Input: byte 0 chooses the mode. Even: the rest is one line as it stands. Odd: the rest describes
// a record (count, address, type, data), which is written as a well-formed line and parsed back.

#include <QByteArray>
#include <algorithm>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "IntelHex.h"

namespace {

bool UpperHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

QByteArray Hex(quint32 value, int digits) {
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

// The line of a record, with its checksum, as the loader tables keep them.
QByteArray FormatRecord(const HexRecord& record) {
    QByteArray line = ":" + Hex(record.hexRecordLength, 2) + Hex(record.hexRecordAddress, 4) +
                      Hex(record.hexRecordType, 2);
    quint32 sum = record.hexRecordLength + (record.hexRecordAddress >> 8) +
                  (record.hexRecordAddress & 0xFF) + record.hexRecordType;
    for (int k = 0; k < record.hexRecordLength; ++k) {
        line += Hex(record.hexRecordData[k], 2);
        sum += record.hexRecordData[k];
    }
    return line + Hex((256 - sum % 256) % 256, 2);
}

void CheckHexToNumber(std::string_view text) {
    const quint32 value = HexToNumber(text);
    if (text.size() != 2 && text.size() != 4 && text.size() != 6) {
        FUZZ_CHECK(value == 0);
        return;
    }
    FUZZ_CHECK(value < (quint32{1} << (4 * text.size())));
    if (UpperHex(text)) {
        bool ok = false;
        const uint expected =
            QByteArray(text.data(), static_cast<qsizetype>(text.size())).toUInt(&ok, 16);
        FUZZ_CHECK(ok && value == expected);
    }
}

void CheckAnyLine(std::string_view line) {
    const HexRecord record = ParseHexRecord(line);
    const bool dataBehindCountIsZero =
        std::all_of(record.hexRecordData.begin() + record.hexRecordLength,
                    record.hexRecordData.end(), [](quint8 b) { return b == 0; });
    if (line.empty() || line.front() != ':') {
        FUZZ_CHECK(record.hexFormatError && !record.hexChecksumOk);
    }
    if (line.size() > static_cast<std::size_t>(HexRecord::kMaxLineLength)) {
        FUZZ_CHECK(!record.Usable());
    }
    if (!record.hexChecksumOk) {
        // After a failed check nothing of the line is left to use.
        FUZZ_CHECK(record.hexRecordLength == 0 && record.hexRecordAddress == 0 &&
                   record.hexRecordType == 0);
        FUZZ_CHECK(std::all_of(record.hexRecordData.begin(), record.hexRecordData.end(),
                               [](quint8 b) { return b == 0; }));
        return;
    }
    if (record.Usable()) {
        FUZZ_CHECK(record.hexRecordLength <= HexRecord::kMaxData);
        FUZZ_CHECK(dataBehindCountIsZero);
        // A usable line of upper-case digits and of the length its count announces is exactly the
        // line its record formats to. (A shorter one can pass too: its missing digits count 0.)
        const std::size_t announced = 11 + 2 * std::size_t{record.hexRecordLength};
        if (UpperHex(line.substr(1)) && line.size() == announced) {
            FUZZ_CHECK(FormatRecord(record) ==
                       QByteArray(line.data(), static_cast<qsizetype>(line.size())));
        }
    }

    for (std::size_t start = 0; start < std::min<std::size_t>(line.size(), 8); ++start) {
        for (std::size_t length = 0; length <= 7 && start + length <= line.size(); ++length) {
            CheckHexToNumber(line.substr(start, length));
        }
    }
}

void CheckRoundTrip(FuzzInput& input) {
    HexRecord record;
    record.hexRecordLength = input.Byte() % (HexRecord::kMaxData + 1);
    record.hexRecordAddress = static_cast<quint16>(input.Signed16());
    record.hexRecordType = input.Byte();
    for (int k = 0; k < record.hexRecordLength; ++k) {
        record.hexRecordData[k] = input.Byte();
    }
    const QByteArray line = FormatRecord(record);
    const HexRecord parsed =
        ParseHexRecord(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    FUZZ_CHECK(parsed.Usable());
    FUZZ_CHECK(parsed.hexRecordLength == record.hexRecordLength);
    FUZZ_CHECK(parsed.hexRecordAddress == record.hexRecordAddress);
    FUZZ_CHECK(parsed.hexRecordType == record.hexRecordType);
    FUZZ_CHECK(parsed.hexRecordData == record.hexRecordData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    if (input.Byte() % 2 == 1) {
        CheckRoundTrip(input);
    } else {
        const QByteArray line = input.Rest();
        CheckAnyLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
    }
    return 0;
}
