// SPDX-License-Identifier: GPL-3.0-or-later
// The header's fields as values, for the console's JSON and the production records.

#include <gtest/gtest.h>

#include "HeaderBuilder.h"
#include "HeaderDecoder.h"

namespace {

TEST(HeaderFieldsTest, DataRangeHeader) {
    HeaderBuilder header = HeaderBuilder::Formatted(1);
    header.Text(35, "080813")
        .Big(48, 0xFFFFFFFF)
        .Big(52, 0xFFFFFFFF)
        .Big(80, 0x00001000)
        .Big(84, 0x0002FFFF)
        .Big(88, 0x0176BFB5);

    const HeaderFields fields = DecodeHeaderFields(header.bytes);

    EXPECT_TRUE(fields.formatted);
    EXPECT_TRUE(fields.valid);
    EXPECT_EQ(fields.type, 1u);
    EXPECT_EQ(fields.typeName, QStringLiteral("machineProgram"));
    EXPECT_FALSE(fields.sectionLayout);
    EXPECT_EQ(fields.blockSize, 0x10000u);
    EXPECT_EQ(fields.blockCount, 3u);
    EXPECT_EQ(fields.activeDataPage, 2u);
    EXPECT_EQ(fields.dongleId, 0x00012A7Fu);
    EXPECT_EQ(fields.description, QStringLiteral("QV01"));
    EXPECT_EQ(fields.machineClass, QStringLiteral("FM200"));
    EXPECT_EQ(fields.machineSubclass, QStringLiteral("STANDARD"));
    EXPECT_EQ(fields.programVersion, QStringLiteral("V3.07a"));
    // Stored day first in this layout.
    EXPECT_EQ(fields.programDate, QStringLiteral("2013-08-08"));
    EXPECT_EQ(fields.controlTypes, QStringList{QStringLiteral("ZRC3")});
    EXPECT_EQ(fields.controlTypeCode, 0);
    EXPECT_EQ(fields.machineStartAddress, 0x1000u);
    EXPECT_EQ(fields.machineEndAddress, 0x2FFFFu);
    EXPECT_EQ(fields.highestDataAddress, 0x2FFFFu);
    ASSERT_EQ(fields.ranges.size(), 4);
    EXPECT_EQ(fields.ranges[0].end, 0xFFFFFFFFu);
    EXPECT_EQ(fields.ranges[2].number, 3);
    EXPECT_EQ(fields.ranges[2].start, 0x1000u);
    EXPECT_EQ(fields.ranges[2].end, 0x2FFFFu);
    EXPECT_EQ(fields.ranges[2].checksum, 0x0176BFB5u);
    EXPECT_TRUE(fields.sections.isEmpty());
    EXPECT_TRUE(fields.programs.isEmpty());
    EXPECT_TRUE(fields.permissions.isEmpty());
}

TEST(HeaderFieldsTest, SectionHeaderWithTables) {
    HeaderBuilder header = HeaderBuilder::Formatted(5);
    header.Text(35, "110203")
        .Big(48, 0x1000)
        .Big(52, 0x1FFF)
        .Big(64, 0x2000)
        .Big(68, 0x7FFF)
        .Big(80, 0x8000)
        .Big(84, 0x3FFFF)
        .Big(96, 0x40000)
        .Big(100, 0x47FFF)
        .Text(112, "B1.02")
        .Byte(118, 0x05)
        .Byte(119, 0x07)
        .Byte(120, 2)
        .Byte(121, 2)
        .Little(122, 258, 2)
        .Little(124, 0x200, 2)
        .Little(126, 0x300, 2)
        .Text(0x200, "P-1.00")
        .Text(0x200 + 16, "120101")
        .Text(0x230, "P-2.00")
        .Text(0x230 + 16, "13x808")  // not all digits: no date
        .Text(0x300, "FM200")
        .Text(0x308, "STANDARD")
        .Text(0x320, "FM300")
        .Text(0x328, "HEAVY");

    const HeaderFields fields = DecodeHeaderFields(header.bytes);

    EXPECT_TRUE(fields.sectionLayout);
    EXPECT_EQ(fields.typeName, QStringLiteral("machineData"));
    EXPECT_EQ(fields.controlTypes, QStringList({"ZODari", "DOZaridodu"}));
    // The last control type named decides the code, as for the control programming.
    EXPECT_EQ(fields.controlTypeCode, 200);
    EXPECT_EQ(fields.permissions, QStringList({"master", "testSystem"}));
    EXPECT_TRUE(fields.additionalPrograms);
    EXPECT_EQ(fields.bootloaderVersion, QStringLiteral("B1.02"));
    EXPECT_EQ(fields.parameterVersion, 258u);
    ASSERT_EQ(fields.programs.size(), 2);
    EXPECT_EQ(fields.programs[0].version, QStringLiteral("P-1.00"));
    EXPECT_EQ(fields.programs[0].date, QStringLiteral("2012-01-01"));
    EXPECT_TRUE(fields.programs[1].date.isEmpty());
    // The newest program stands for the header, as in the dialog.
    EXPECT_EQ(fields.programVersion, QStringLiteral("P-2.00"));
    EXPECT_TRUE(fields.programDate.isEmpty());
    ASSERT_EQ(fields.machineClasses.size(), 2);
    EXPECT_EQ(fields.machineClasses[1].machineClass, QStringLiteral("FM300"));
    EXPECT_EQ(fields.machineClasses[1].subclass, QStringLiteral("HEAVY"));
    ASSERT_EQ(fields.sections.size(), 4);
    EXPECT_EQ(fields.sections[2].name, QStringLiteral("machine"));
    EXPECT_EQ(fields.sections[2].start, 0x8000u);
    EXPECT_EQ(fields.sections[3].end, 0x47FFFu);
    EXPECT_EQ(fields.highestDataAddress, 0x47FFFu);
    EXPECT_TRUE(fields.ranges.isEmpty());
}

TEST(HeaderFieldsTest, TypesByName) {
    const std::pair<quint32, const char*> cases[] = {
        {0, "unknown"},        {1, "machineProgram"}, {2, "machineData"}, {3, "language"},
        {4, "machineProgram"}, {5, "machineData"},    {6, "invalid"},     {0xFFFF, "invalid"},
    };
    for (const auto& [type, name] : cases) {
        const HeaderFields fields = DecodeHeaderFields(HeaderBuilder::Formatted(type).bytes);
        EXPECT_EQ(fields.typeName, QLatin1String(name)) << type;
        EXPECT_EQ(fields.valid, type >= 1 && type <= 5) << type;
    }
}

TEST(HeaderFieldsTest, UnformattedHeaderHasOnlyItsHighestAddress) {
    HeaderBuilder header;  // erased
    header.Big(84, 0x1FFFF);
    const HeaderFields fields = DecodeHeaderFields(header.bytes);
    EXPECT_FALSE(fields.formatted);
    EXPECT_FALSE(fields.valid);
    EXPECT_EQ(fields.highestDataAddress, 0x1FFFFu);
    EXPECT_TRUE(fields.typeName.isEmpty());
    EXPECT_TRUE(fields.controlTypes.isEmpty());
    EXPECT_FALSE(fields.controlTypeCode.has_value());
    EXPECT_TRUE(fields.ranges.isEmpty());
}

}  // namespace
