// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "DisplayWidth.h"

namespace {

struct WidthCase {
    const char* name;
    const char* text;  // UTF-8
    int columns;
};

class DisplayWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, CountsTerminalColumns) {
    EXPECT_EQ(DisplayWidth(QString::fromUtf8(GetParam().text)), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayWidthTest,
    testing::Values(WidthCase{"Empty", "", 0}, WidthCase{"Ascii", "Machine class", 13},
                    WidthCase{"Umlauts", "Größe", 5},
                    WidthCase{"DecomposedUmlaut",
                              "Gro\xCC\x88\xC3\x9F"
                              "e",
                              5},
                    WidthCase{"Chinese", "程序盒", 6}, WidthCase{"ChineseAndLatin", "格式化 ID", 9},
                    WidthCase{"ChineseComma", "程序，盒", 8},
                    WidthCase{"FullWidthLatin", "\xEF\xBC\xA1\xEF\xBC\xA2", 4},
                    WidthCase{"Hangul", "한글", 4}, WidthCase{"Kana", "カナ", 4},
                    WidthCase{"ExtensionBOutsideTheBmp", "\xF0\xA0\x80\x80", 2},
                    WidthCase{"Emoji", "\xF0\x9F\x98\x80", 2},
                    WidthCase{"ZeroWidthSpace",
                              "a\xE2\x80\x8B"
                              "b",
                              2},
                    WidthCase{"HalfWidthKatakana", "\xEF\xBD\xB6", 1}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

struct AlignCase {
    const char* name;
    QStringList lines;
    QStringList aligned;
};

class AlignAtEqualsTest : public testing::TestWithParam<AlignCase> {};

TEST_P(AlignAtEqualsTest, PadsEachLabelByItsDisplayWidth) {
    EXPECT_EQ(AlignAtEquals(GetParam().lines), GetParam().aligned);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, AlignAtEqualsTest,
    testing::Values(AlignCase{"RaggedEnglish",
                              {"Dongle description =  QV01", "Supported control   =  ZRC3",
                               "Machine subclass  =  STANDARD"},
                              {"Dongle description =  QV01", "Supported control  =  ZRC3",
                               "Machine subclass   =  STANDARD"}},
                    AlignCase{"ChineseLabelsCountTwoColumnsALetter",
                              {"格式化 ID  =  已格", "类               =  程序"},
                              {"格式化 ID =  已格", "类        =  程序"}},
                    AlignCase{"ValuesKeepTheirOwnEqualsSigns",
                              {"Dongle description =  A=B", "Type =  x"},
                              {"Dongle description =  A=B", "Type               =  x"}},
                    AlignCase{"LinesWithoutALabelStayAsTheyAre",
                              {"---Additional Programs---", "Block count = 3", "= no label", ""},
                              {"---Additional Programs---", "Block count = 3", "= no label", ""}},
                    AlignCase{"NoLinesNoWork", {}, {}}),
    [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

}  // namespace
