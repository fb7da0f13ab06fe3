// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AppTestSupport.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"

namespace {

// The five boxes of "Write-Actions" as a string: E(rase) B(lank) P(rogram) V(erify) A (both).
QString Boxes(const TForm2& form) {
    QString s;
    const QCheckBox* boxes[] = {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4,
                                form.CheckBox5};
    const char letters[] = "EBPVA";
    for (int i = 0; i < 5; ++i) {
        s += boxes[i]->isChecked() ? QChar(letters[i]) : QChar('-');
    }
    return s;
}

struct ClickCase {
    const char* name;
    std::vector<int> clicks;  // check box numbers, 1..5, clicked in this order
    const char* expected;
};

class WriteActionsClickTest : public testing::TestWithParam<ClickCase> {};

TEST_P(WriteActionsClickTest, ProgramAndVerifyExcludesTheSeparateSteps) {
    TForm2 form(nullptr, 1);
    QCheckBox* boxes[] = {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4,
                          form.CheckBox5};
    for (int number : GetParam().clicks) {
        boxes[number - 1]->click();
    }
    EXPECT_EQ(Boxes(form), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, WriteActionsClickTest,
    testing::Values(ClickCase{"Design", {}, "E-PV-"},
                    ClickCase{"CombinedUnticksProgramAndVerify", {5}, "E---A"},
                    ClickCase{"ProgramUnticksCombined", {5, 3}, "E-P--"},
                    ClickCase{"VerifyUnticksCombined", {5, 4}, "E--V-"},
                    ClickCase{"UntickingCombinedChangesNothingElse", {5, 5}, "E----"},
                    ClickCase{"EraseAndBlankCheckCombineFreely", {1, 2, 5}, "-B--A"},
                    ClickCase{"NothingAtAll", {1, 3, 4}, "-----"}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

struct PresetCase {
    const char* name;
    WriteActions preset;
    const char* shown;
};

class WriteActionsPresetTest : public testing::TestWithParam<PresetCase> {};

// The workflow presets the boxes one after the other; each change runs its rule, as a click does.
TEST_P(WriteActionsPresetTest, PresetRunsTheRulesAndTheBoxesDecide) {
    TForm2 form(nullptr, 1);
    WriteActions actions = GetParam().preset;
    QString shown;
    WhenModal([&](QWidget* modal) {
        shown = Boxes(form);
        EXPECT_EQ(modal, &form);
        form.CheckBox2->click();  // the user adds the blank check
        ClickButton(modal, QStringLiteral("OK"));
    });
    form.Choose(actions);
    EXPECT_EQ(shown, QString::fromLatin1(GetParam().shown));
    EXPECT_TRUE(actions.blankCheck);
    EXPECT_EQ(actions.program, form.CheckBox3->isChecked());
    EXPECT_EQ(actions.programAndVerify, form.CheckBox5->isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Presets, WriteActionsPresetTest,
    testing::Values(
        PresetCase{"ProgramAndVerifyDefault", {true, false, false, false, true}, "E---A"},
        PresetCase{"SeparateSteps", {true, false, true, true, false}, "E-PV-"},
        PresetCase{
            "ContradictoryPresetEndsWithTheLastBox", {false, false, true, true, true}, "----A"}),
    [](const testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

TEST(WriteActionsDialogTest, ClosingWithoutOkStillTakesTheBoxes) {
    TForm2 form(nullptr, 1);
    WriteActions actions;  // E, P, V
    WhenModal([&](QWidget* modal) {
        form.CheckBox5->click();
        modal->close();
    });
    form.Choose(actions);
    EXPECT_TRUE(actions.erase);
    EXPECT_FALSE(actions.program);
    EXPECT_FALSE(actions.verify);
    EXPECT_TRUE(actions.programAndVerify);
}

TEST(WriteActionsDialogTest, LayoutAndCaptions) {
    TForm2 form(nullptr, 1);
    EXPECT_EQ(form.size(), QSize(179, 160));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Write-Actions"));
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Actions:"));
    QStringList captions;
    int lastTop = -1;
    for (QCheckBox* box :
         {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4, form.CheckBox5}) {
        captions << box->text();
        EXPECT_GT(box->y(), lastTop);  // one below the other
        lastTop = box->y();
    }
    EXPECT_EQ(captions,
              QStringList({"Erase", "Blank-Check", "Program", "Verify", "Program and verify"}));
    EXPECT_GT(form.BtnOK->y(), form.GroupBox1->geometry().bottom());
    EXPECT_EQ(form.BtnOK->text(), QStringLiteral("&OK"));
}

TEST(MemorySizeDialogTest, OffersTheSizesAndKeepsTheTextBetweenShowings) {
    TForm3 form(nullptr, 1);
    EXPECT_EQ(form.size(), QSize(191, 105));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Memory Size"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Memory Size (KB)"));
    QStringList items;
    for (int i = 0; i < form.ComboBox1->count(); ++i) {
        items << form.ComboBox1->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"64", "128", "256", "512", "768", "1024"}));
    EXPECT_TRUE(form.ComboBox1->isEditable());

    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("64"));
        form.ComboBox1->setCurrentIndex(2);
        ClickButton(modal, QStringLiteral("OK"));
    });
    EXPECT_EQ(form.Choose(), QStringLiteral("256"));

    // A typed text is handed over as it stands (the workflow reads "abc" as 64) and comes back.
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("256"));
        form.ComboBox1->setEditText(QStringLiteral("abc"));
        modal->close();  // no cancel: closing takes the text too
    });
    EXPECT_EQ(form.Choose(), QStringLiteral("abc"));
    EXPECT_EQ(form.ComboBox1->count(), 6);  // typing never adds an item
}

TEST(MemorySizeDialogTest, SwitchingToEnglishResetsTheSizeBox) {
    TForm3 form(nullptr, 2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Speichergröße auswählen"));
    form.ComboBox1->setEditText(QStringLiteral("768"));
    EXPECT_FALSE(form.Language().SetActiveLanguage(2));  // already Deutsch: nothing happens
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("768"));
    EXPECT_TRUE(form.Language().SetActiveLanguage(1));
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("64"));
    EXPECT_EQ(form.ComboBox1->count(), 6);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Memory Size (KB)"));
}

HeaderLines Lines(bool pointers) {
    HeaderLines lines;
    lines.format = {QStringLiteral("Format ID     =  formatted"),
                    QStringLiteral("Type            =  Machine Program")};
    lines.contents = {QStringLiteral("Dongle description =  SAMP")};
    if (pointers) {
        lines.pointers = {QStringLiteral("active data page = 0")};
        lines.pointersShown = true;
    }
    return lines;
}

struct HeaderShape {
    QString title;
    int width = 0;
    int height = 0;
    int okLeft = 0;
    bool pointersVisible = false;
    QString format;
    QString contents;
    QString pointers;
};

HeaderShape ShowAndMeasure(TForm4& form, const QString& caption, const HeaderLines& lines) {
    HeaderShape shape;
    WhenModal([&](QWidget* modal) {
        shape = {
            modal->windowTitle(),      modal->frameGeometry().width(), form.height(),
            form.BtnOK->x(),           form.GroupBox3->isVisible(),    form.Memo1->toPlainText(),
            form.Memo2->toPlainText(), form.Memo3->toPlainText()};
        ClickButton(modal, QStringLiteral("OK"));
    });
    form.ShowHeader(caption, lines);
    return shape;
}

TEST(HeaderDialogTest, WidthFollowsThePointersGroup) {
    TForm4 form(nullptr, 1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Header Information"));
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Memory format"));
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("Memo1"));

    const HeaderShape wide =
        ShowAndMeasure(form, QStringLiteral("Current dongle content"), Lines(true));
    EXPECT_EQ(wide.title, QStringLiteral("Current dongle content"));
    EXPECT_EQ(wide.width, 550);
    EXPECT_EQ(wide.height, 384);
    EXPECT_EQ(wide.okLeft, 225);
    EXPECT_TRUE(wide.pointersVisible);
    // Each label's padding gives way to a tab, the memo's tab stop lines up the '=' signs.
    EXPECT_EQ(wide.format, QStringLiteral("Format ID\t=  formatted\nType\t=  Machine Program"));
    EXPECT_EQ(wide.contents, QStringLiteral("Dongle description\t=  SAMP"));
    EXPECT_EQ(wide.pointers, QStringLiteral("active data page\t= 0"));

    // Without the marker the pointers memo keeps its lines, hidden with its group.
    const HeaderShape narrow =
        ShowAndMeasure(form, QStringLiteral("Header information from file"), Lines(false));
    EXPECT_EQ(narrow.title, QStringLiteral("Header information from file"));
    EXPECT_EQ(narrow.width, 310);
    EXPECT_EQ(narrow.okLeft, 95);
    EXPECT_FALSE(narrow.pointersVisible);
    EXPECT_EQ(narrow.pointers, QStringLiteral("active data page\t= 0"));

    EXPECT_EQ(ShowAndMeasure(form, QStringLiteral("x"), Lines(true)).width, 550);
}

}  // namespace
