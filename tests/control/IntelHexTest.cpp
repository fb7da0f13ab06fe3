// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IntelHex.h"

namespace {

struct RecordCase {
    const char* name;
    std::string line;
    bool checksumOk;
    bool formatError;
    int length;
    int address;
    int type;
    std::vector<quint8> data;
};

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// A record announcing `count` data bytes of 0x01 at address 0, with a right checksum.
std::string DataRecord(int count) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X000000", count);
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02X", (256 - (count + count) % 256) % 256);
    return head + Repeat("01", count) + tail;
}

const std::vector<RecordCase>& Cases() {
    static const std::vector<RecordCase> cases = {
        {"EndOfFile", ":00000001FF", true, false, 0, 0, 1, {}},
        {"ExtendedSegment", ":020000020000FC", true, false, 2, 0, 2, {0x00, 0x00}},
        {"PreLoaderLine",
         ":10FA4000E65806009AB6FE707EB6E6F060FA9AB7FF",
         true,
         false,
         16,
         0xFA40,
         0,
         {0xE6, 0x58, 0x06, 0x00, 0x9A, 0xB6, 0xFE, 0x70, 0x7E, 0xB6, 0xE6, 0xF0, 0x60, 0xFA, 0x9A,
          0xB7}},
        {"ShortLastRecord",
         ":0EFCD000B0FE9AB6FE707EB6E007EA00BCFAFF",
         true,
         false,
         14,
         0xFCD0,
         0,
         {0xB0, 0xFE, 0x9A, 0xB6, 0xFE, 0x70, 0x7E, 0xB6, 0xE0, 0x07, 0xEA, 0x00, 0xBC, 0xFA}},
        // A wrong sum leaves every field at 0.
        {"LastDigitChanged",
         ":10FA4000E65806009AB6FE707EB6E6F060FA9AB7FE",
         false,
         false,
         0,
         0,
         0,
         {}},
        // A zero pair behind the checksum does not change the sum but is left over.
        {"TrailingZeros", ":00000001FF00", true, true, 0, 0, 1, {}},
        // Lower-case digits count 0, so the sum fails.
        {"LowerCase", ":00000001ff", false, false, 0, 0, 0, {}},
        {"NoColon", "00000001FF", false, true, 0, 0, 0, {}},
        {"OtherLeadingCharacter", ";00000001FF", false, true, 0, 0, 0, {}},
        {"EmptyLine", "", false, true, 0, 0, 0, {}},
        {"ColonAlone", ":", true, false, 0, 0, 0, {}},
        // A last single digit is a pair of its own worth 0: the sum still holds, and the lone digit
        // is left behind the checksum.
        {"OddDigitCount", ":00000001FF1", true, true, 0, 0, 1, {}},
        // The record is shorter than its count announces: the checksum digits are taken as data
        // and the missing rest converts to 0.
        {"ShortRecord", ":02000000FE", true, false, 2, 0, 0, {0xFE, 0x00}},
        {"FortyDataBytes", DataRecord(40), true, false, 40, 0, 0, std::vector<quint8>(40, 0x01)},
        // More data than a record can hold is refused as a format error, no data taken.
        {"FortyOneDataBytes", DataRecord(41), true, true, 41, 0, 0, {}},
        // 255 characters are the most a line may have.
        {"LongestLine", ":00000001FF" + Repeat("00", 122), true, true, 0, 0, 1, {}},
        {"LineTooLong", ":00000001FF" + Repeat("00", 122) + "0", false, true, 0, 0, 0, {}},
    };
    return cases;
}

class ParseHexRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(ParseHexRecordTest, Fields) {
    const RecordCase& c = GetParam();
    const HexRecord record = ParseHexRecord(c.line);
    EXPECT_EQ(record.hexChecksumOk, c.checksumOk);
    EXPECT_EQ(record.hexFormatError, c.formatError);
    EXPECT_EQ(record.hexRecordLength, c.length);
    EXPECT_EQ(record.hexRecordAddress, c.address);
    EXPECT_EQ(record.hexRecordType, c.type);
    std::vector<quint8> expected = c.data;
    expected.resize(HexRecord::kMaxData, 0);
    EXPECT_EQ(std::vector<quint8>(record.hexRecordData.begin(), record.hexRecordData.end()),
              expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseHexRecordTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<RecordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ParseHexRecordTest, EachParseStartsFromAClearRecord) {
    (void)ParseHexRecord(":10FA4000E65806009AB6FE707EB6E6F060FA9AB7FF");
    const HexRecord record = ParseHexRecord(":00000001FF");
    EXPECT_EQ(record.hexRecordData[0], 0);
    EXPECT_EQ(record.hexRecordAddress, 0);
}

struct NumberCase {
    const char* text;
    quint32 value;
};

class HexToNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(HexToNumberTest, Value) {
    EXPECT_EQ(HexToNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexToNumberTest,
                         testing::Values(NumberCase{"00FA40", 0xFA40}, NumberCase{"FA", 250},
                                         NumberCase{"fa", 0}, NumberCase{"1A2", 0},
                                         NumberCase{"", 0}, NumberCase{"F", 0},
                                         NumberCase{"FFFFFF", 0xFFFFFF}, NumberCase{"12345678", 0},
                                         NumberCase{"1G", 0x10}, NumberCase{"ABCD", 0xABCD}));

}  // namespace
