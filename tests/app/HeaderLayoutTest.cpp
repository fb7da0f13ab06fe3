// SPDX-License-Identifier: GPL-3.0-or-later
// The header dialog in every language and at both widths: every line of the three memos stays on
// one line (no value wraps under its label), and the '=' signs of a memo stand in one column.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

#include "AppTestSupport.h"
#include "HeaderBuilder.h"
#include "HeaderDecoder.h"
#include "TForm4.h"

namespace {

HeaderBuffer SampleHeader() {
    HeaderBuffer header{};
    QFile file(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    if (!file.open(QIODevice::ReadOnly) ||
        file.read(reinterpret_cast<char*>(header.data()), header.size()) !=
            static_cast<qint64>(header.size())) {
        ADD_FAILURE() << "cannot read the sample dongle file";
    }
    return header;
}

// A machine program in the section layout, as the VEReridi controls take them: every control type
// and permission, two machine classes.
HeaderBuffer SectionHeader() {
    HeaderBuilder header = HeaderBuilder::Formatted(4);
    header.Text(35, "130808")
        .Big(48, 0x00001000)
        .Big(52, 0x00001FFF)
        .Big(64, 0x00002000)
        .Big(68, 0x00007FFF)
        .Big(80, 0x00008000)
        .Big(84, 0x0003FFFF)
        .Big(96, 0x00040000)
        .Big(100, 0x00047FFF)
        .Text(112, "B1.02")
        .Byte(118, 0x07)
        .Byte(119, 0x07)
        .Byte(120, 2)
        .Byte(121, 2)
        .Little(122, 258, 2)
        .Little(124, 0x200, 2)
        .Little(126, 0x300, 2)
        .Text(0x200, "P-2.00")
        .Text(0x200 + 16, "121231")
        .Text(0x230, "P-3.00")
        .Text(0x230 + 16, "130808")
        .Text(0x300, "FM200")
        .Text(0x308, "STANDARD")
        .Text(0x320, "FM300")
        .Text(0x328, "HEAVY");
    return header.bytes;
}

struct MemoLook {
    QString name;
    QStringList wrapped;         // lines laid out on more than one line
    QList<qreal> equalsColumns;  // x of each line's '='
};

MemoLook Look(QPlainTextEdit* memo) {
    MemoLook look{memo->objectName(), {}, {}};
    QTextDocument* document = memo->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's rectangle lays it out.
        document->documentLayout()->blockBoundingRect(block);
        QTextLayout* layout = block.layout();
        if (layout->lineCount() != 1) {
            look.wrapped << block.text();
        }
        const qsizetype equals = block.text().indexOf(u'=');
        if (equals >= 0 && layout->lineCount() > 0) {
            look.equalsColumns << layout->lineAt(0).cursorToX(static_cast<int>(equals));
        }
    }
    return look;
}

struct LayoutCase {
    const char* name;
    bool section;
    int language;
    bool addressWin;
};

class HeaderLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayoutTest, NoValueWrapsAndTheEqualsSignsLineUp) {
    const LayoutCase& c = GetParam();
    const DecodedHeader decoded =
        DecodeHeader(c.section ? SectionHeader() : SampleHeader(), c.language, c.addressWin, false);
    ASSERT_TRUE(decoded.shown);
    TForm4 form(nullptr, c.language);
    QList<MemoLook> looks;
    QList<QRect> groups;
    QRect client;
    int width = 0;
    WhenModal([&](QWidget* modal) {
        width = modal->frameGeometry().width();
        client = modal->rect();
        for (QWidget* group : {form.GroupBox1, form.GroupBox2, form.GroupBox3}) {
            if (group->isVisible()) {
                groups << group->geometry();
            }
        }
        for (QPlainTextEdit* memo : {form.Memo1, form.Memo2, form.Memo3}) {
            if (memo->isVisible()) {
                looks << Look(memo);
            }
        }
        form.BtnOK->click();
    });
    form.ShowHeader(QStringLiteral("?"), decoded.lines);
    EXPECT_EQ(width, c.addressWin ? 550 : 310);
    // A group that grew for its lines stays inside the window and beside the others.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        EXPECT_TRUE(client.contains(groups[i])) << i;
        for (qsizetype j = i + 1; j < groups.size(); ++j) {
            EXPECT_FALSE(groups[i].intersects(groups[j])) << i << " " << j;
        }
    }
    // The sample's lines fit the groups as they were drawn.
    if (!c.section) {
        EXPECT_EQ(groups.value(1), QRect(24, 120, 257, 209));
    }
    ASSERT_EQ(looks.size(), c.addressWin ? 3 : 2);
    for (const MemoLook& look : looks) {
        SCOPED_TRACE(look.name.toStdString());
        EXPECT_TRUE(look.wrapped.isEmpty()) << look.wrapped.join(u'|').toStdString();
        ASSERT_FALSE(look.equalsColumns.isEmpty());
        for (qreal x : look.equalsColumns) {
            EXPECT_EQ(x, look.equalsColumns.first());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, HeaderLayoutTest,
                         testing::Values(LayoutCase{"SampleEnglishNarrow", false, 1, false},
                                         LayoutCase{"SampleEnglishWide", false, 1, true},
                                         LayoutCase{"SampleDeutschNarrow", false, 2, false},
                                         LayoutCase{"SampleDeutschWide", false, 2, true},
                                         LayoutCase{"SampleChineseNarrow", false, 3, false},
                                         LayoutCase{"SampleChineseWide", false, 3, true},
                                         LayoutCase{"SectionEnglishNarrow", true, 1, false},
                                         LayoutCase{"SectionEnglishWide", true, 1, true},
                                         LayoutCase{"SectionDeutschNarrow", true, 2, false},
                                         LayoutCase{"SectionDeutschWide", true, 2, true},
                                         LayoutCase{"SectionChineseNarrow", true, 3, false},
                                         LayoutCase{"SectionChineseWide", true, 3, true}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
