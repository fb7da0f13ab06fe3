// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "DongleHeader.h"
#include "HeaderBuilder.h"
#include "HeaderWorkflows.h"
#include "RecordingShell.h"

namespace {

struct NumberCase {
    const char* name;
    qint32 offset;
    qint32 width;
    bool bigEndian;
    quint32 expected;
};

class ReadHeaderNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadHeaderNumberTest, ReadsInsideTheHeaderOnly) {
    HeaderBuilder header;
    header.Byte(8, 0x01).Byte(9, 0x02);
    header.Byte(4092, 0x11).Byte(4093, 0x22).Byte(4094, 0x33).Byte(4095, 0x44);
    const NumberCase& c = GetParam();
    EXPECT_EQ(ReadHeaderNumber(header.bytes, c.offset, c.width, c.bigEndian), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadHeaderNumberTest,
                         testing::Values(NumberCase{"LittleEndianTwoBytes", 8, 2, false, 513},
                                         NumberCase{"BigEndianTwoBytes", 8, 2, true, 258},
                                         NumberCase{"OneByte", 9, 1, false, 2},
                                         NumberCase{"LastFourBytesBig", 4092, 4, true, 0x11223344},
                                         NumberCase{"LastFourBytesLittle", 4092, 4, false,
                                                    0x44332211},
                                         NumberCase{"LastByteBeyondHeader", 4094, 4, true, 0},
                                         NumberCase{"OffsetAtEnd", 4096, 1, true, 0},
                                         NumberCase{"NegativeOffset", -1, 2, false, 0},
                                         NumberCase{"ZeroWidth", 8, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadHeaderTextTest, KeepsOnlyPrintableAsciiAndStaysInside) {
    HeaderBuilder header;
    const quint8 mixed[] = {'A', 0x00, ' ', 0x7F, '~', 0x1F, 'z', 0xFF};
    for (int i = 0; i < 8; ++i) {
        header.Byte(100 + i, mixed[i]);
    }
    header.Byte(4095, 'E');

    EXPECT_EQ(ReadHeaderText(header.bytes, 100, 8), QStringLiteral("A ~z"));
    EXPECT_EQ(ReadHeaderText(header.bytes, 200, 16), QString());  // erased field
    EXPECT_EQ(ReadHeaderText(header.bytes, 4095, 1), QStringLiteral("E"));
    EXPECT_EQ(ReadHeaderText(header.bytes, 4095, 2), QString());
    EXPECT_EQ(ReadHeaderText(header.bytes, 100, 0), QString());
    EXPECT_EQ(ReadHeaderText(header.bytes, 4096, 1), QString());
}

TEST(ReadHeaderDateTest, OrdersThePairsAndRefusesNonDigits) {
    HeaderBuilder header;
    header.Text(35, "130808").Text(50, "0808 3");

    EXPECT_EQ(ReadHeaderDate(header.bytes, 35, true), QStringLiteral("2013-08-08"));
    EXPECT_EQ(ReadHeaderDate(header.bytes, 35, false), QStringLiteral("2008-08-13"));
    EXPECT_EQ(ReadHeaderDate(header.bytes, 50, false), QString());
    // At 4091 the sixth byte would lie beyond the header, although all five there are digits.
    HeaderBuilder edge;
    edge.Text(4090, "991231");
    EXPECT_EQ(ReadHeaderDate(edge.bytes, 4090, true), QStringLiteral("2099-12-31"));
    EXPECT_EQ(ReadHeaderDate(edge.bytes, 4091, true), QString());
}

struct ValidCase {
    const char* name;
    bool magic;
    quint32 type;
    bool valid;
};

class IsHeaderValidTest : public testing::TestWithParam<ValidCase> {};

TEST_P(IsHeaderValidTest, NeedsMagicAndATypeFromOneToFive) {
    const ValidCase& c = GetParam();
    HeaderBuilder header;
    if (c.magic) {
        header.Magic();
    }
    header.Type(c.type);
    EXPECT_EQ(IsHeaderValid(header.bytes), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsHeaderValidTest,
    testing::Values(ValidCase{"Type0", true, 0, false}, ValidCase{"Type1", true, 1, true},
                    ValidCase{"Type3", true, 3, true}, ValidCase{"Type5", true, 5, true},
                    ValidCase{"Type6", true, 6, false}, ValidCase{"Type7", true, 7, false},
                    ValidCase{"Type0x0101", true, 0x0101, false},
                    ValidCase{"NoMagic", false, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsHeaderValidTest, ErasedOrOneWrongMagicByteIsNotValid) {
    HeaderBuilder erased;
    EXPECT_FALSE(IsHeaderValid(erased.bytes));
    HeaderBuilder header;
    header.Magic().Type(1).Byte(2, 'W');
    EXPECT_FALSE(IsHeaderValid(header.bytes));
}

TEST(GetHighestDataAddressTest, LargestEndIgnoringErasedOnes) {
    HeaderBuilder header;
    header.Big(52, 0x0001FFFF).Big(68, 0xFFFFFFFF).Big(84, 0x00030000).Big(100, 0);
    EXPECT_EQ(GetHighestDataAddress(header.bytes), 0x00030000u);

    HeaderBuilder erased;
    EXPECT_EQ(GetHighestDataAddress(erased.bytes), 0u);

    HeaderBuilder zero;
    zero.Big(52, 0).Big(68, 0).Big(84, 0).Big(100, 0);
    EXPECT_EQ(GetHighestDataAddress(zero.bytes), 0u);

    // Compared unsigned, and start addresses do not count.
    HeaderBuilder high;
    high.Big(48, 0xF0000000).Big(52, 0x00001000).Big(100, 0x80000000);
    EXPECT_EQ(GetHighestDataAddress(high.bytes), 0x80000000u);
}

class ReadHeaderFromFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.headerBuffer.fill(0x5A);
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    ProgramState state;
    RecordingShell shell;
};

TEST_F(ReadHeaderFromFileTest, ShortFileChangesOnlyItsOwnBytes) {
    const QString path = Write(QStringLiteral("short.dng"), QByteArray(100, char(0x11)));
    ASSERT_TRUE(ReadHeaderFromFile(state, shell, path));
    EXPECT_EQ(state.headerBuffer[0], 0x11);
    EXPECT_EQ(state.headerBuffer[99], 0x11);
    EXPECT_EQ(state.headerBuffer[100], 0x5A);
    EXPECT_EQ(state.headerBuffer[4095], 0x5A);
    EXPECT_EQ(shell.logLines, QStringList{QStringLiteral("Reading header from file ...")});
    EXPECT_TRUE(shell.boxes.isEmpty());
}

TEST_F(ReadHeaderFromFileTest, TakesOnlyTheFirst4096Bytes) {
    QByteArray bytes(4096, char(0x22));
    bytes += QByteArray(4096, char(0x33));
    const QString path = Write(QStringLiteral("long.dng"), bytes);
    ASSERT_TRUE(ReadHeaderFromFile(state, shell, path));
    EXPECT_EQ(state.headerBuffer[4095], 0x22);
}

TEST_F(ReadHeaderFromFileTest, ReadOnlyFileIsRead) {
    const QString path = Write(QStringLiteral("ro.dng"), QByteArray(10, char(0x44)));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    ASSERT_TRUE(ReadHeaderFromFile(state, shell, path));
    EXPECT_EQ(state.headerBuffer[9], 0x44);
}

TEST_F(ReadHeaderFromFileTest, UnopenableOrUnreadableFileIsReportedAndChangesNothing) {
    // /proc/self/mem opens, but reading at address 0 fails: a read error after the open.
    for (const QString& path :
         {dir.filePath(QStringLiteral("missing.dng")), QStringLiteral("/proc/self/mem")}) {
        SCOPED_TRACE(path.toStdString());
        RecordingShell shell;
        EXPECT_FALSE(ReadHeaderFromFile(state, shell, path));
        ASSERT_EQ(shell.boxes.size(), 1);
        EXPECT_EQ(shell.boxes[0].text, QStringLiteral("Error: Dongle file cannot be opened!"));
        EXPECT_TRUE(std::all_of(state.headerBuffer.begin(), state.headerBuffer.end(),
                                [](quint8 b) { return b == 0x5A; }));
    }
}

}  // namespace
