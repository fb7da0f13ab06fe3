// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "SettingsFile.h"

namespace {

struct ParseCase {
    const char* name;
    QByteArray file;
    Settings expected;
};

Settings Values(QString save, QString open, qint32 language, qint32 port, qint32 bits) {
    return Settings{std::move(save), std::move(open), language, port, bits};
}

class ParseSettingsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSettingsTest, ReadsTheFiveLines) {
    const ParseCase& c = GetParam();
    const Settings s = ParseSettings(c.file);
    EXPECT_EQ(s.lastSaveFileName, c.expected.lastSaveFileName);
    EXPECT_EQ(s.lastOpenFileName, c.expected.lastOpenFileName);
    EXPECT_EQ(s.activeLanguage, c.expected.activeLanguage);
    EXPECT_EQ(s.savedComPort, c.expected.savedComPort);
    EXPECT_EQ(s.optionBits, c.expected.optionBits);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ParseSettingsTest,
    testing::Values(
        ParseCase{"Complete", "/d/a.dng\r\n/d/b.dng\r\n2\r\n7\r\n195\r\n\r\n\r\n\r\n\r\n",
                  Values("/d/a.dng", "/d/b.dng", 2, 7, 195)},
        ParseCase{"EmptyFile", "", Values("", "", 1, 1, 0)},
        ParseCase{"TwoLines", "/x/save.dng\r\n/x/open.dng\r\n",
                  Values("/x/save.dng", "/x/open.dng", 1, 1, 0)},
        ParseCase{"LastLineWithoutBreak", "a\r\nb\r\n3\r\n4\r\n128", Values("a", "b", 3, 4, 128)},
        ParseCase{"NotNumbers", "\r\n\r\nzwei\r\n\r\n12abc\r\n", Values("", "", 1, 1, 0)},
        ParseCase{"OutOfRangeNumberIsNoNumber", "\r\n\r\n99999999999\r\n-3\r\n64\r\n",
                  Values("", "", 1, -3, 64)},
        ParseCase{"LanguageOutsideRangeKeptForTheWindowToRefuse", "\r\n\r\n7\r\n1\r\n67\r\n",
                  Values("", "", 7, 1, 67)},
        ParseCase{"UnixLineEnds", "s\no\n2\n3\n1\n", Values("s", "o", 2, 3, 1)},
        ParseCase{"ByteOrderMarkAndUtf8",
                  "\xEF\xBB\xBF/home/j\xC3\xBCrgen/d.dng\r\n\r\n1\r\n1\r\n0\r\n",
                  Values(QString::fromUtf8("/home/j\xC3\xBCrgen/d.dng"), "", 1, 1, 0)},
        ParseCase{"SpacesInNamesKept", " a b \r\n\r\n 2 \r\n", Values(" a b ", "", 2, 1, 0)}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(FormatSettingsTest, NineLinesEndingInCrLf) {
    EXPECT_EQ(FormatSettings(DefaultSettings()),
              QByteArray("\r\n\r\n1\r\n1\r\n64\r\n\r\n\r\n\r\n\r\n"));
    EXPECT_EQ(FormatSettings(Values(QString::fromUtf8("/tmp/\xE7\xA8\x8B.dng"), "/o", 0, 12, 195)),
              QByteArray("/tmp/\xE7\xA8\x8B.dng\r\n/o\r\n0\r\n12\r\n195\r\n\r\n\r\n\r\n\r\n"));
}

TEST(FormatSettingsTest, FileNameWithLineBreakCannotShiftTheLines) {
    const QByteArray data = FormatSettings(Values("/a\nb.dng", "/c\r\nd.dng", 2, 3, 67));
    EXPECT_EQ(data, QByteArray("/a\r\n/c\r\n2\r\n3\r\n67\r\n\r\n\r\n\r\n\r\n"));
    EXPECT_EQ(ParseSettings(data).activeLanguage, 2);
}

// Whatever bytes the file holds, reading never fails and what is written back reads the same.
TEST(SettingsRoundTripTest, RandomFilesSettleAfterOneWrite) {
    QRandomGenerator random(20130808);
    const QByteArray alphabet("\r\n0123456789-+ ab/\xC3\xBC\xFF\x00", 23);
    for (int round = 0; round < 2000; ++round) {
        QByteArray file;
        const int length = random.bounded(60);
        for (int i = 0; i < length; ++i) {
            file += alphabet.at(random.bounded(alphabet.size()));
        }
        const QByteArray once = FormatSettings(ParseSettings(file));
        ASSERT_EQ(FormatSettings(ParseSettings(once)), once) << file.toHex().constData();
        ASSERT_EQ(once.count("\r\n"), 9) << file.toHex().constData();
    }
}

// A first file name that begins with U+FEFF must not be taken for the file's byte order mark.
TEST(SettingsRoundTripTest, FirstFileNameBeginningWithByteOrderMarkCharacter) {
    const QString name = QString(QChar(0xFEFF)) + QStringLiteral("a.dng");
    const QByteArray data = FormatSettings(Values(name, name, 2, 3, 67));
    EXPECT_EQ(ParseSettings(data).lastSaveFileName, name);
    EXPECT_EQ(ParseSettings(data).lastOpenFileName, name);
    // One mark in front of the file is dropped, a second one belongs to the name.
    EXPECT_EQ(ParseSettings("\xEF\xBB\xBF\xEF\xBB\xBF"
                            "a.dng\r\n")
                  .lastSaveFileName,
              name);
    EXPECT_EQ(ParseSettings("\xEF\xBB\xBF"
                            "a.dng\r\n")
                  .lastSaveFileName,
              QStringLiteral("a.dng"));
}

}  // namespace
