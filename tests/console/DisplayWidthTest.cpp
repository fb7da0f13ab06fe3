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

struct WrapCase {
    const char* name;
    const char* text;
    int width;
    QStringList lines;
};

class WrapToWidthTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapToWidthTest, BreaksWhereTheLanguageAllows) {
    const WrapCase& c = GetParam();
    const QStringList lines = WrapToWidth(QString::fromUtf8(c.text), c.width);
    EXPECT_EQ(lines, c.lines);
    for (const QString& line : lines) {
        // Only a word wider than the line may overflow it.
        EXPECT_TRUE(DisplayWidth(line) <= c.width || !line.contains(u' ')) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapToWidthTest,
    testing::Values(
        WrapCase{"WordsAtSpaces", "Read every page twice", 10, {"Read every", "page twice"}},
        WrapCase{"ShortStaysWhole", "one line", 80, {"one line"}}, WrapCase{"Empty", "", 10, {""}},
        WrapCase{"LongWordAlone",
                 "see docs/marquell-cli.schema.json now",
                 10,
                 {"see", "docs/marquell-cli.schema.json", "now"}},
        // Ten columns are five Chinese characters, not ten.
        WrapCase{
            "ChineseByColumns", "将程序盒读入程序盒文件", 10, {"将程序盒读", "入程序盒文", "件"}},
        WrapCase{"ChineseWithLatin", "读取 FILE 的标头", 8, {"读取", "FILE 的", "标头"}},
        // A full-width comma or stop never starts a line; an opening bracket never ends one.
        WrapCase{"ClosingMarkStaysBehind", "程序盒，控制箱。", 6, {"程序", "盒，控", "制箱。"}},
        WrapCase{"OpeningMarkGoesAhead", "写入（校验）", 6, {"写入", "（校", "验）"}},
        WrapCase{"HalfWidthBracketAfterChinese",
                 "文件夹 (使用 --station 时)",
                 12,
                 {"文件夹 (使用", "--station", "时)"}},
        WrapCase{"LinesOfTheText", "first\nsecond line", 80, {"first", "second line"}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(TermListTest, DescriptionsInOneColumnWrappedByDisplayWidth) {
    const QString list = TermList(
        {{QStringLiteral("--lang <语言>"), QStringLiteral("消息的语言")},
         {QStringLiteral("--yes"), QStringLiteral("对所有询问都回答确定或者是")},
         {QStringLiteral("--a-very-long-option-name <VALUE>"), QStringLiteral("stands alone")}},
        2, 16, 37);
    // The widest term that fits takes 13 columns: descriptions start in column 17.
    const QString column(17, u' ');
    EXPECT_EQ(list, QStringLiteral("  --lang <语言>  消息的语言\n") + QStringLiteral("  --yes") +
                        QString(10, u' ') + QStringLiteral("对所有询问都回答确定\n") + column +
                        QStringLiteral("或者是\n  --a-very-long-option-name <VALUE>\n") + column +
                        QStringLiteral("stands alone\n"));
}

TEST(TableLinesTest, ColumnsPaddedByDisplayWidth) {
    EXPECT_EQ(
        TableLines(
            {{QStringLiteral("端口"), QStringLiteral("设备"), QStringLiteral("结果")},
             {QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("成功")},
             {QStringLiteral("COM12"), QString(), QString()}}),
        (QStringList{QStringLiteral("端口   设备") + QString(10, u' ') + QStringLiteral("结果"),
                     QStringLiteral("COM1   /dev/ttyUSB0  成功"), QStringLiteral("COM12")}));
}

TEST(JoinSentencesTest, ASpaceUnlessAFullWidthMarkEndsTheFirst) {
    EXPECT_EQ(JoinSentences(QStringLiteral("Error: Wrong control type!"),
                            QStringLiteral("Please use a VORIRI.")),
              QStringLiteral("Error: Wrong control type! Please use a VORIRI."));
    EXPECT_EQ(JoinSentences(QStringLiteral("错误：控制箱类型错误！"),
                            QStringLiteral("请使用 ZRC III型控制箱")),
              QStringLiteral("错误：控制箱类型错误！请使用 ZRC III型控制箱"));
    EXPECT_EQ(JoinSentences(QString(), QStringLiteral("x")), QStringLiteral("x"));
}

}  // namespace
