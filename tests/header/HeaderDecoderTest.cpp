// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "HeaderBuilder.h"
#include "HeaderDecoder.h"
#include "HeaderWorkflows.h"
#include "RecordingShell.h"

namespace {

constexpr int kEnglish = 1;
constexpr int kDeutsch = 2;
constexpr int kChinese = 3;

// A ZRC3 machine program header: range 3 is the machine range, the other ranges erased.
HeaderBuilder DataRangeHeader() {
    HeaderBuilder header = HeaderBuilder::Formatted(1);
    header.Text(35, "080813").Big(80, 0x00001000).Big(84, 0x0002FFFF).Big(88, 0x0176BFB5);
    return header;
}

// A section-layout header with three programs and two machine classes.
HeaderBuilder SectionHeader(quint32 type, quint8 controls, quint8 permissions) {
    HeaderBuilder header = HeaderBuilder::Formatted(type);
    header.Text(35, "110203")
        .Big(48, 0x00001000)
        .Big(52, 0x00001FFF)
        .Big(64, 0x00002000)
        .Big(68, 0x00007FFF)
        .Big(80, 0x00008000)
        .Big(84, 0x0003FFFF)
        .Big(96, 0x00040000)
        .Big(100, 0x00047FFF)
        .Text(112, "B1.02")
        .Byte(118, controls)
        .Byte(119, permissions)
        .Byte(120, 3)
        .Byte(121, 2)
        .Little(122, 258, 2)
        .Little(124, 0x200, 2)
        .Little(126, 0x300, 2)
        .Text(0x200, "P-1.00")
        .Text(0x200 + 16, "120101")
        .Text(0x230, "P-2.00")
        .Text(0x230 + 16, "121231")
        .Text(0x260, "P-3.00")
        .Text(0x260 + 16, "130808")
        .Text(0x300, "FM200")
        .Text(0x308, "STANDARD")
        .Text(0x320, "FM300")
        .Text(0x328, "HEAVY");
    return header;
}

TEST(DecodeHeaderTest, DataRangeHeaderWithAddresses) {
    const DecodedHeader decoded = DecodeHeader(DataRangeHeader().bytes, kEnglish, true, false);
    EXPECT_TRUE(decoded.shown);
    EXPECT_TRUE(decoded.lines.pointersShown);
    EXPECT_EQ(decoded.lines.format, QStringList({
                                        "Format ID     =  formatted",
                                        "Type            =  Machine Program",
                                        "Block size    = 65536 Byte",
                                        "Block count = 3",
                                    }));
    EXPECT_EQ(decoded.lines.pointers, QStringList({
                                          "active data page = 2",
                                          "Dongle ID            = 00012A7F",
                                          "data range 1 start address = FFFFFFFF",
                                          "data range 1 end address  = FFFFFFFF",
                                          "data range 1 checksum     = FFFFFFFF",
                                          "data range 2 start address = FFFFFFFF",
                                          "data range 2 end address  = FFFFFFFF",
                                          "data range 2 checksum     = FFFFFFFF",
                                          "data range 3 start address = 00001000",
                                          "data range 3 end address  = 0002FFFF",
                                          "data range 3 checksum     = 0176BFB5",
                                          "data range 4 start address = FFFFFFFF",
                                          "data range 4 end address  = FFFFFFFF",
                                          "data range 4 checksum     = FFFFFFFF",
                                      }));
    EXPECT_EQ(decoded.lines.contents, QStringList({
                                          "Dongle description =  QV01",
                                          "Supported control   =  ZRC3",
                                          "Program version     =  V3.07a",
                                          "Program Date         =  2013-08-08",
                                          "Machine class        =  FM200",
                                          "Machine subclass  =  STANDARD",
                                      }));
    EXPECT_EQ(decoded.controlTypeCode, 0);
    EXPECT_EQ(decoded.machineStartAddress, 0x00001000u);
    EXPECT_EQ(decoded.machineEndAddress, 0x0002FFFFu);
}

TEST(DecodeHeaderTest, SectionHeaderWithAddresses) {
    const DecodedHeader decoded =
        DecodeHeader(SectionHeader(4, 0x02, 0x01).bytes, kEnglish, true, false);
    EXPECT_TRUE(decoded.shown);
    EXPECT_EQ(decoded.lines.format[1], QStringLiteral("Type            =  Machine Program"));
    EXPECT_EQ(decoded.lines.pointers, QStringList({
                                          "active data page = 2",
                                          "Dongle ID            = 00012A7F",
                                          "Driver start address        = 00001000",
                                          "Driver end address         = 00001FFF",
                                          "Bootloader start address = 00002000",
                                          "Bootloader end address  = 00007FFF",
                                          "Machine start address    = 00008000",
                                          "Machine end address     = 0003FFFF",
                                          "Parameter start address  = 00040000",
                                          "Parameter end address   = 00047FFF",
                                      }));
    // The newest program is the last table entry; its date is stored year first.
    EXPECT_EQ(decoded.lines.contents, QStringList({
                                          "Dongle description =  QV01",
                                          "Supported control   =  VEReridi",
                                          "Permissions            =  Master",
                                          "Bootloader version =  B1.02",
                                          "Program version     =  P-3.00",
                                          "Program Date         =  2013-08-08",
                                          "Parameter version  =  258",
                                          "Machine class        =  FM200  -  STANDARD",
                                          "Machine class        =  FM300  -  HEAVY",
                                      }));
    EXPECT_EQ(decoded.controlTypeCode, 100);
    // Only a ZRC3 header says where the machine range is.
    EXPECT_FALSE(decoded.machineStartAddress.has_value());
    EXPECT_FALSE(decoded.machineEndAddress.has_value());
}

struct TypeCase {
    quint32 type;
    const char* line;
    bool sectionLayout;
};

class HeaderTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(HeaderTypeTest, TypeLineAndLayout) {
    const TypeCase& c = GetParam();
    HeaderBuilder header = SectionHeader(c.type, 0x00, 0x00);
    const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, true, false);
    ASSERT_TRUE(decoded.shown);
    EXPECT_EQ(decoded.lines.format[1], QString::fromUtf8(c.line));
    EXPECT_EQ(decoded.lines.pointers.size(), c.sectionLayout ? 10 : 14);
    EXPECT_EQ(decoded.lines.contents[1], c.sectionLayout
                                             ? QStringLiteral("Bootloader version =  B1.02")
                                             : QStringLiteral("Supported control   =  ZRC3"));
    // The day-first reading of "110203" is 2003-02-11, the year-first one 2011-02-03.
    EXPECT_TRUE(decoded.lines.contents.contains(
        c.sectionLayout ? QStringLiteral("Program Date         =  2013-08-08")
                        : QStringLiteral("Program Date         =  2003-02-11")));
    EXPECT_EQ(decoded.machineEndAddress.has_value(), !c.sectionLayout);
    EXPECT_EQ(decoded.controlTypeCode.has_value(), !c.sectionLayout);
}

INSTANTIATE_TEST_SUITE_P(Types, HeaderTypeTest,
                         testing::Values(TypeCase{0, "Type            =  unknown", false},
                                         TypeCase{1, "Type            =  Machine Program", false},
                                         TypeCase{2, "Type            =  Machine Data", false},
                                         TypeCase{3, "Type            =  Language", false},
                                         TypeCase{4, "Type            =  Machine Program", true},
                                         TypeCase{5, "Type            =  Machine Data", true},
                                         TypeCase{6, "Type            =  Invalid", false},
                                         TypeCase{7, "Type            =  Invalid", false},
                                         TypeCase{0x0104, "Type            =  Invalid", false}),
                         [](const auto& info) { return std::to_string(info.param.type); });

struct ControlCase {
    const char* name;
    quint8 controls;
    QStringList lines;
    std::optional<qint32> code;
};

class ControlTypeTest : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlTypeTest, EveryBitALineAndTheLastOneSetsTheCode) {
    const ControlCase& c = GetParam();
    const DecodedHeader decoded =
        DecodeHeader(SectionHeader(5, c.controls, 0).bytes, kEnglish, false, false);
    QStringList lines;
    for (const QString& line : decoded.lines.contents) {
        if (line.startsWith(QStringLiteral("Supported control   =  "))) {
            lines << line.mid(23);
        }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(decoded.controlTypeCode, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, ControlTypeTest,
    testing::Values(ControlCase{"None", 0x00, {}, std::nullopt},
                    ControlCase{"Zodari", 0x01, {"ZODari"}, 300},
                    ControlCase{"Vereridi", 0x02, {"VEReridi"}, 100},
                    ControlCase{"Dozaridodu", 0x04, {"DOZaridodu"}, 200},
                    ControlCase{"ZodariVereridi", 0x03, {"ZODari", "VEReridi"}, 100},
                    ControlCase{"All", 0x07, {"ZODari", "VEReridi", "DOZaridodu"}, 200},
                    ControlCase{"HigherBitsIgnored", 0xF8, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgramListCase {
    const char* name;
    bool listAll;
    quint8 permissions;
    quint8 programs;
    QStringList lines;  // contents between the boot version and the machine classes
};

class ProgramListTest : public testing::TestWithParam<ProgramListCase> {};

TEST_P(ProgramListTest, VersionLines) {
    const ProgramListCase& c = GetParam();
    HeaderBuilder header = SectionHeader(4, 0, c.permissions);
    header.Byte(120, c.programs);
    const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, false, c.listAll);
    QStringList contents = decoded.lines.contents;
    const qsizetype boot = contents.indexOf(QStringLiteral("Bootloader version =  B1.02"));
    ASSERT_GE(boot, 0);
    contents = contents.mid(boot + 1, contents.size() - boot - 3);  // two class lines at the end
    EXPECT_EQ(contents, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramListTest,
    testing::Values(
        ProgramListCase{"LastEntryOnly",
                        false,
                        0x04,
                        3,
                        {"Program version     =  P-3.00", "Program Date         =  2013-08-08",
                         "Parameter version  =  258"}},
        ProgramListCase{"AllWithAdditional",
                        true,
                        0x04,
                        3,
                        {"Program version     =  P-1.00", "Program Date         =  120101",
                         "Program version     =  P-2.00", "Program Date         =  121231",
                         "Program version     =  P-3.00", "Program Date         =  130808",
                         "---Additional Programs---"}},
        ProgramListCase{"AllWithoutAdditional",
                        true,
                        0x03,
                        2,
                        {"Program version     =  P-1.00", "Program Date         =  120101",
                         "Program version     =  P-2.00", "Program Date         =  121231"}},
        // Without program entries the fixed fields give version and date.
        ProgramListCase{"NoProgramsListAll",
                        true,
                        0x04,
                        0,
                        {"Program version     =  V3.07a", "Program Date         =  2011-02-03",
                         "Parameter version  =  258"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeHeaderTest, PermissionLines) {
    const DecodedHeader decoded =
        DecodeHeader(SectionHeader(4, 0, 0x07).bytes, kEnglish, false, false);
    EXPECT_EQ(
        decoded.lines.contents.mid(1, 2),
        QStringList({"Permissions            =  Master", "Permissions            =  Testsytem"}));
    EXPECT_FALSE(decoded.lines.contents.contains(QStringLiteral("---Additional Programs---")));
}

TEST(DecodeHeaderTest, TablesOutsideTheHeaderGiveLabelsAlone) {
    HeaderBuilder header = SectionHeader(4, 0, 0);
    header.Little(124, 0xFFFF, 2).Little(126, 0x0FF0, 2);  // second class entry beyond the end
    // A boot version without a printable byte gives no line at all.
    header.Byte(112, 0x01);
    for (int offset = 113; offset < 118; ++offset) {
        header.Byte(offset, 0xFF);
    }
    const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, false, true);
    EXPECT_EQ(decoded.lines.contents, QStringList({
                                          "Dongle description =  QV01",
                                          "Program version     =  ",
                                          "Program Date         =  ",
                                          "Program version     =  ",
                                          "Program Date         =  ",
                                          "Program version     =  ",
                                          "Program Date         =  ",
                                          "Machine class        =    -  ",
                                          "Machine class        =    -  ",
                                      }));
}

TEST(DecodeHeaderTest, NoClassTableShowsClassAndSubclass) {
    HeaderBuilder header = SectionHeader(4, 0, 0);
    header.Byte(121, 0);
    const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, false, false);
    EXPECT_EQ(decoded.lines.contents.mid(decoded.lines.contents.size() - 2),
              QStringList({"Machine class        =  FM200", "Machine subclass  =  STANDARD"}));
}

TEST(DecodeHeaderTest, ErasedFieldsKeepTheirLabels) {
    HeaderBuilder header;
    header.Magic().Type(2);
    const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, false, false);
    EXPECT_EQ(decoded.lines.contents, QStringList({
                                          "Dongle description =  ",
                                          "Supported control   =  ZRC3",
                                          "Program version     =  ",
                                          "Program Date         =  ",
                                          "Machine class        =  ",
                                          "Machine subclass  =  ",
                                      }));
    EXPECT_EQ(decoded.machineEndAddress, 0xFFFFFFFFu);
}

TEST(DecodeHeaderTest, WithoutMagicNothingIsShownOrSet) {
    for (const bool addressWin : {false, true}) {
        HeaderBuilder header = DataRangeHeader();
        header.Byte(3, 0xBE);
        const DecodedHeader decoded = DecodeHeader(header.bytes, kEnglish, addressWin, false);
        EXPECT_FALSE(decoded.shown);
        EXPECT_EQ(decoded.lines.format, QStringList{"Format ID     =  unformatted"});
        EXPECT_TRUE(decoded.lines.contents.isEmpty());
        EXPECT_TRUE(decoded.lines.pointers.isEmpty());
        EXPECT_FALSE(decoded.controlTypeCode.has_value());
        EXPECT_FALSE(decoded.machineStartAddress.has_value());
        EXPECT_FALSE(decoded.machineEndAddress.has_value());
    }
}

TEST(DecodeHeaderTest, WithoutMarkerNoBlockLinesAndNoPointers) {
    for (const quint32 type : {1u, 4u}) {
        const DecodedHeader decoded =
            DecodeHeader(SectionHeader(type, 0, 0).bytes, kEnglish, false, false);
        EXPECT_EQ(decoded.lines.format, QStringList({"Format ID     =  formatted",
                                                     "Type            =  Machine Program"}));
        EXPECT_TRUE(decoded.lines.pointers.isEmpty());
        EXPECT_FALSE(decoded.lines.pointersShown);
    }
    // A ZRC3 header still names its control without the marker.
    EXPECT_EQ(DecodeHeader(DataRangeHeader().bytes, kEnglish, false, false).controlTypeCode, 0);
}

TEST(DecodeHeaderTest, CatalogueTextsFollowTheLanguageFixedLabelsDoNot) {
    const DecodedHeader deutsch = DecodeHeader(DataRangeHeader().bytes, kDeutsch, true, false);
    EXPECT_EQ(deutsch.lines.format[0], QStringLiteral("Format ID     =  formatiert"));
    EXPECT_EQ(deutsch.lines.format[1], QStringLiteral("Typ              =  Maschinen-Programm"));
    EXPECT_EQ(deutsch.lines.format[2], QStringLiteral("Block size    = 65536 Byte"));
    EXPECT_EQ(deutsch.lines.pointers[1], QStringLiteral("Dongle ID            = 00012A7F"));
    EXPECT_EQ(deutsch.lines.contents[1], QStringLiteral("Unterstützte Steuerung  =  ZRC3"));
    EXPECT_EQ(deutsch.lines.contents[3], QStringLiteral("Programm-Datum           =  2013-08-08"));
    EXPECT_EQ(deutsch.lines.contents[4], QStringLiteral("Maschinen-Klasse         =  FM200"));

    const DecodedHeader chinese = DecodeHeader(DataRangeHeader().bytes, kChinese, true, false);
    EXPECT_EQ(chinese.lines.format[0], QStringLiteral("格式 ID  =  已格式化"));
    EXPECT_EQ(chinese.lines.format[1], QStringLiteral("类               =  程序"));
    EXPECT_EQ(chinese.lines.format[3], QStringLiteral("Block count = 3"));
    EXPECT_EQ(chinese.lines.contents[1], QStringLiteral("支持的控制箱  =  ZRC3"));
    EXPECT_EQ(chinese.lines.contents[4], QStringLiteral("型号         =  FM200"));
}

class ShowHeaderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.programDirectory = dir.path() + u'/';
        state.controlTypeCode = 77;
        state.machineStartAddress = 1;
        state.machineEndAddress = 2;
    }
    void CreateMarker() {
        QFile marker(dir.filePath(QStringLiteral("AddressWin.txt")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
    ProgramState state;
    RecordingShell shell;
};

TEST_F(ShowHeaderTest, ShowsTheDialogAndLeavesTheMachineRange) {
    state.headerBuffer = DataRangeHeader().bytes;
    ShowHeader(state, shell, QStringLiteral("Header information from file"));
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_EQ(shell.headers[0].caption, QStringLiteral("Header information from file"));
    EXPECT_FALSE(shell.headers[0].lines.pointersShown);
    EXPECT_TRUE(shell.headers[0].lines.pointers.isEmpty());
    EXPECT_EQ(shell.headers[0].lines.format.size(), 2);
    EXPECT_EQ(state.controlTypeCode, 0);
    EXPECT_EQ(state.machineStartAddress, 0x00001000u);
    EXPECT_EQ(state.machineEndAddress, 0x0002FFFFu);
}

TEST_F(ShowHeaderTest, MarkerFileAddsBlockLinesAndPointers) {
    CreateMarker();
    state.headerBuffer = DataRangeHeader().bytes;
    ShowHeader(state, shell, QStringLiteral("Current dongle content"));
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_TRUE(shell.headers[0].lines.pointersShown);
    EXPECT_EQ(shell.headers[0].lines.pointers.size(), 14);
    EXPECT_EQ(shell.headers[0].lines.format.size(), 4);
}

TEST_F(ShowHeaderTest, SpeaksTheMessageLanguage) {
    state.messageLanguage = kDeutsch;
    state.headerBuffer = DataRangeHeader().bytes;
    ShowHeader(state, shell, QStringLiteral("x"));
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_EQ(shell.headers[0].lines.format[1],
              QStringLiteral("Typ              =  Maschinen-Programm"));
}

TEST_F(ShowHeaderTest, UnformattedHeaderShowsNothingAndChangesNothing) {
    ShowHeader(state, shell, QStringLiteral("x"));  // all zero, as at start
    state.headerBuffer.fill(0xFF);
    ShowHeader(state, shell, QStringLiteral("x"));
    EXPECT_TRUE(shell.headers.isEmpty());
    EXPECT_TRUE(shell.transcript.isEmpty());
    EXPECT_EQ(state.controlTypeCode, 77);
    EXPECT_EQ(state.machineStartAddress, 1u);
    EXPECT_EQ(state.machineEndAddress, 2u);
}

TEST_F(ShowHeaderTest, SectionHeaderSetsOnlyTheControlTypeItNames) {
    state.headerBuffer = SectionHeader(4, 0x00, 0).bytes;
    ShowHeader(state, shell, QStringLiteral("x"));
    EXPECT_EQ(state.controlTypeCode, 77);
    state.headerBuffer = SectionHeader(4, 0x01, 0).bytes;
    ShowHeader(state, shell, QStringLiteral("x"));
    EXPECT_EQ(state.controlTypeCode, 300);
    EXPECT_EQ(state.machineStartAddress, 1u);
    EXPECT_EQ(state.machineEndAddress, 2u);
    EXPECT_EQ(shell.headers.size(), 2);
}

}  // namespace
