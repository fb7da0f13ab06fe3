// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "Catalogue.h"
#include "DongleDriver.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"
#include "TestLanguages.h"

namespace {

class MainWindowTest : public testing::Test {
protected:
    QString Folder() const { return m_dir.path() + QChar('/'); }

    void WriteSettingsFile(const QByteArray& data) {
        QFile file(Folder() + QStringLiteral("Marquell.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    std::unique_ptr<TForm1> Start(const QStringList& arguments = {QStringLiteral("marquell")}) {
        return std::make_unique<TForm1>(arguments, Folder());
    }

    // Closes the window (its shutdown writes the settings) and returns the file's bytes.
    QByteArray CloseAndReadSettings(TForm1& form) {
        form.close();
        QFile file(Folder() + QStringLiteral("Marquell.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    static QStringList LogLines(const TForm1& form) {
        return form.Memo1->toPlainText().split(QChar('\n'));
    }

    QTemporaryDir m_dir;
};

struct Placement {
    const char* name;
    QRect geometry;
};

TEST_F(MainWindowTest, ControlsStandWhereTheLayoutPutsThem) {
    auto form = Start();
    EXPECT_EQ(form->size(), QSize(512, 492));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);

    const Placement placements[] = {
        {"BtnWrite", QRect(359, 8, 145, 33)},
        {"BtnRead", QRect(359, 49, 145, 33)},
        {"BtnWriteControl", QRect(359, 88, 145, 33)},
        {"BtnReadFileInfo", QRect(359, 146, 145, 33)},
        {"BtnReadDongleInfo", QRect(359, 185, 145, 33)},
        {"BtnReadControlInfo", QRect(359, 224, 145, 33)},
        {"BtnQuit", QRect(359, 440, 145, 33)},
        {"BtnCancel", QRect(359, 440, 145, 33)},
        {"ImageQV", QRect(16, 8, 185, 49)},
        {"CBLanguage", QRect(80, 80, 113, 21)},
        {"GBHardware", QRect(208, 8, 145, 73)},
        {"GBOptions", QRect(207, 88, 145, 73)},
        {"ProgressBar", QRect(15, 272, 489, 16)},
        {"Memo1", QRect(15, 296, 489, 137)},
    };
    for (const Placement& p : placements) {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->geometry(), p.geometry) << p.name;
    }
    EXPECT_EQ(form->LLanguage->pos(), QPoint(16, 82));
    EXPECT_EQ(form->LSoftVers->pos(), QPoint(15, 456));
    EXPECT_FALSE(form->ImageQV->pixmap().isNull());
}

TEST_F(MainWindowTest, EnglishCaptionsAndStartUpState) {
    auto form = Start();
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Reading and writing Quorvane Dongles & ZRC-Controls"));
    const std::pair<QAbstractButton*, const char*> captions[] = {
        {form->BtnWrite, "&PC -> Dongle"},
        {form->BtnRead, "Dongle -> PC"},
        {form->BtnWriteControl, "PC -> ZRC-Control"},
        {form->BtnReadFileInfo, "Read &File Info"},
        {form->BtnReadDongleInfo, "Read Dongle &Info"},
        {form->BtnReadControlInfo, "Read ZRC-Control Info"},
        {form->BtnQuit, "&Quit"},
        {form->BtnCancel, "&Cancel"},
        {form->CBConnector, "QV Ostrabox"},
        {form->CBDirect, "RS232 (= COM port)"},
        {form->CBEraseAll, "always complete erase"},
    };
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    }
    EXPECT_EQ(form->LLanguage->text(), QStringLiteral("Language:"));
    EXPECT_EQ(form->GBHardware->title(), QStringLiteral("Search for devices at:"));
    EXPECT_EQ(form->GBOptions->title(), QStringLiteral("Options:"));
    EXPECT_EQ(form->CBLanguage->currentText(), QStringLiteral("English"));
    EXPECT_EQ(form->CBLanguage->count(), Catalogue::kLanguages);
    EXPECT_EQ(form->LSoftVers->text(), QStringLiteral("V3.7 - 2013-08-08"));
    EXPECT_EQ(form->ProgressLabel->text(), QString());

    // The hidden boxes are there and set, the searches both on.
    EXPECT_TRUE(form->GBHardware->isHidden());
    EXPECT_TRUE(form->GBOptions->isHidden());
    EXPECT_TRUE(form->CBConnector->isChecked());
    EXPECT_TRUE(form->CBDirect->isChecked());
    EXPECT_FALSE(form->CBEraseAll->isChecked());
    EXPECT_EQ(form->State().dongleDriver->GetDriverTypes(), 3);

    const QStringList log = LogLines(*form);
    ASSERT_EQ(log.size(), 3) << log.join('|').toStdString();
    EXPECT_EQ(log[0], QStringLiteral("Initializing ..."));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^CPU = [1-9][0-9]* MHz$")).match(log[1]).hasMatch())
        << log[1].toStdString();
    EXPECT_EQ(log[2], QStringLiteral("Initialized and ready for use."));

    // Fonts as designed: the log and the progress label in Courier at 10 pt, the rest at 8 pt.
    EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->Memo1->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(form->Memo1->font().pixelSize(), 13);
    EXPECT_EQ(form->ProgressLabel->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(form->BtnWrite->font().pixelSize(), 11);
    EXPECT_EQ(form->BtnWrite->font().family(), QStringLiteral("MS Sans Serif"));
}

TEST_F(MainWindowTest, TabOrderRunsThroughTheButtonsThenTheLanguageAndTheLog) {
    auto form = Start();
    const QStringList expected = {"BtnWrite",
                                  "BtnRead",
                                  "BtnWriteControl",
                                  "BtnReadFileInfo",
                                  "BtnReadDongleInfo",
                                  "BtnReadControlInfo",
                                  "BtnQuit",
                                  "BtnCancel",
                                  "CBLanguage",
                                  "CBConnector",
                                  "CBDirect",
                                  "CBEraseAll",
                                  "Memo1"};
    QStringList order;
    QWidget* widget = form->BtnWrite;
    do {
        if (expected.contains(widget->objectName()) && !order.contains(widget->objectName())) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != form->BtnWrite);
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, BusyDisablesTheActionsAndShowsCancel) {
    auto form = Start();
    QWidget* const actions[] = {
        form->BtnWrite,        form->BtnRead,           form->BtnWriteControl,
        form->BtnReadFileInfo, form->BtnReadDongleInfo, form->BtnReadControlInfo,
        form->CBConnector,     form->CBDirect,          form->CBEraseAll};
    form->SetBusy(true);
    for (QWidget* w : actions) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(form->BtnQuit->isHidden());
    EXPECT_FALSE(form->BtnCancel->isHidden());
    EXPECT_TRUE(form->CBLanguage->isEnabled());

    // The language can still be switched while busy.
    ChooseLanguage(*form, kDeutsch);
    EXPECT_EQ(form->BtnCancel->text(), QStringLiteral("&Abbrechen"));

    form->SetBusy(false);
    for (QWidget* w : actions) {
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(form->BtnQuit->isHidden());
    EXPECT_TRUE(form->BtnCancel->isHidden());
}

TEST_F(MainWindowTest, EscapePressesCancelOnlyWhileItIsShown) {
    auto form = Start();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    QTest::keyClick(form->Memo1, Qt::Key_Escape);
    EXPECT_FALSE(form->State().stopRequested);

    form->SetBusy(true);
    QTest::keyClick(form->Memo1, Qt::Key_Escape);
    EXPECT_TRUE(form->State().stopRequested);

    // Cancel raises the flag and does nothing else: no line, still busy.
    const QString log = form->Memo1->toPlainText();
    form->State().stopRequested = false;
    form->BtnCancel->click();
    EXPECT_TRUE(form->State().stopRequested);
    EXPECT_EQ(form->Memo1->toPlainText(), log);
    EXPECT_FALSE(form->BtnCancel->isHidden());
    form->SetBusy(false);
    form->State().stopRequested = false;
}

TEST_F(MainWindowTest, ProgressLabelFormatsAndKeepsItsRightEdge) {
    auto form = Start();
    const auto label = [&] { return form->ProgressLabel->text(); };
    const auto right = [&] { return form->ProgressLabel->x() + form->ProgressLabel->width(); };

    form->ProgressStart(0x40000, true);
    EXPECT_EQ(label(), QStringLiteral("000000"));
    EXPECT_EQ(right(), 273);
    EXPECT_EQ(form->ProgressBar->maximum(), 0x40000);
    EXPECT_EQ(form->ProgressLabel->y(), 244);
    form->ProgressStep(65536, true);
    EXPECT_EQ(label(), QStringLiteral("010000"));
    EXPECT_EQ(form->ProgressBar->value(), 65536);
    form->ProgressStep(0x1234567, true);
    EXPECT_EQ(label(), QStringLiteral("1234567"));
    EXPECT_EQ(form->ProgressBar->value(), 0x40000);  // past the end the bar stays full
    EXPECT_EQ(right(), 273);

    form->ProgressStart(16, false);
    EXPECT_EQ(label(), QStringLiteral("0"));
    form->ProgressStep(15, false);
    EXPECT_EQ(label(), QStringLiteral("15"));
    EXPECT_EQ(right(), 273);

    form->ProgressStart(0, true);  // an empty read: no busy indicator
    EXPECT_GT(form->ProgressBar->maximum(), form->ProgressBar->minimum());

    form->ProgressClear();
    EXPECT_EQ(label(), QString());
    EXPECT_EQ(form->ProgressBar->value(), 0);
}

struct SettingsCase {
    const char* name;
    const char* file;  // nullptr: no settings file
    const char* caption;
    bool programAndVerify;
    bool listAllVersions;
    const char* written;
};

class SettingsFileTest : public MainWindowTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, ReadAtStartAndWrittenBackAtClose) {
    const SettingsCase& c = GetParam();
    if (c.file != nullptr) {
        WriteSettingsFile(c.file);
    }
    auto form = Start();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption));
    EXPECT_EQ(form->State().defaultProgramAndVerify, c.programAndVerify);
    EXPECT_EQ(form->State().listAllProgramVersions, c.listAllVersions);
    EXPECT_FALSE(form->CBEraseAll->isChecked());
    EXPECT_EQ(CloseAndReadSettings(*form), QByteArray(c.written));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    testing::Values(SettingsCase{"NoFile", nullptr,
                                 "Reading and writing Quorvane Dongles & ZRC-Controls", true, false,
                                 "\r\n\r\n1\r\n1\r\n67\r\n\r\n\r\n\r\n\r\n"},
                    SettingsCase{"TwoLines", "/s/a.dng\r\n/s/b.dng\r\n",
                                 "Reading and writing Quorvane Dongles & ZRC-Controls", false,
                                 false, "/s/a.dng\r\n/s/b.dng\r\n1\r\n1\r\n3\r\n\r\n\r\n\r\n\r\n"},
                    SettingsCase{"AllOptionBits", "\r\n\r\n1\r\n4\r\n200\r\n",
                                 "Reading and writing Quorvane Dongles & ZRC-Controls", true, true,
                                 "\r\n\r\n1\r\n4\r\n195\r\n\r\n\r\n\r\n\r\n"},
                    SettingsCase{"LanguageOutOfRange", "\r\n\r\n7\r\n2\r\n67\r\n",
                                 "Reading and writing Quorvane Dongles & ZRC-Controls", true, false,
                                 "\r\n\r\n1\r\n2\r\n67\r\n\r\n\r\n\r\n\r\n"},
                    SettingsCase{"Deutsch", "\r\n\r\n2\r\n1\r\n64\r\n",
                                 "Lesen und Schreiben von Quorvane Dongle & ZRC-Steuerungen", true,
                                 false, "\r\n\r\n2\r\n1\r\n67\r\n\r\n\r\n\r\n\r\n"},
                    SettingsCase{"Chinese", "\r\n\r\n3\r\n1\r\n67\r\n",
                                 "读取或写入 QV 程序盒与控制箱", true, false,
                                 "\r\n\r\n3\r\n1\r\n67\r\n\r\n\r\n\r\n\r\n"}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, SettingsFolderThatCannotBeWrittenIsSilent) {
    const QString missing = Folder() + QStringLiteral("gone/");
    auto form = std::make_unique<TForm1>(QStringList{QStringLiteral("marquell")}, missing);
    form->close();
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral("Marquell.ini")));
    EXPECT_EQ(LogLines(*form).size(), 3);  // nothing reported
}

TEST_F(MainWindowTest, SearchBoxesNeverBothOff) {
    auto form = Start();
    form->CBConnector->setChecked(false);
    EXPECT_EQ(form->State().dongleDriver->GetDriverTypes(), 2);
    form->CBDirect->setChecked(false);  // the other comes back on
    EXPECT_TRUE(form->CBConnector->isChecked());
    EXPECT_EQ(form->State().dongleDriver->GetDriverTypes(), 1);
    form->CBEraseAll->setChecked(true);
    EXPECT_TRUE(form->State().eraseAll);
    EXPECT_EQ(CloseAndReadSettings(*form), QByteArray("\r\n\r\n1\r\n1\r\n73\r\n\r\n\r\n\r\n\r\n"));
}

struct FormTexts {
    QString main;
    QString button;
    QString memoFamily;
    int memoPixels = 0;
    int buttonPixels = 0;
    QString mainFamily;
    QString form2;
    QString checkBox5;
    QString form3;
    QString form4Group;
    QString dialogFamily;
    QString message;
};

FormTexts Texts(TForm1& form) {
    return {form.windowTitle(),
            form.BtnReadControlInfo->text(),
            form.Memo1->font().family(),
            form.Memo1->font().pixelSize(),
            form.BtnWrite->font().pixelSize(),
            form.font().family(),
            form.Form2()->windowTitle(),
            form.Form2()->CheckBox5->text(),
            form.Form3()->windowTitle(),
            form.Form4()->GroupBox2->title(),
            form.Form2()->font().family(),
            form.State().Text(QStringLiteral("Confirm"))};
}

TEST_F(MainWindowTest, LanguageSwitchReachesAllFourForms) {
    auto form = Start();

    ChooseLanguage(*form, kDeutsch);
    FormTexts t = Texts(*form);
    EXPECT_EQ(form->State().activeLanguage, 2);
    EXPECT_EQ(t.main, QStringLiteral("Lesen und Schreiben von Quorvane Dongle & ZRC-Steuerungen"));
    EXPECT_EQ(t.button, QStringLiteral("Lese ZRC-Steuerungs Info"));
    EXPECT_EQ(t.form2, QStringLiteral("Schreib-Aktionen"));
    EXPECT_EQ(t.checkBox5, QStringLiteral("Programmieren und prüfen"));
    EXPECT_EQ(t.form3, QStringLiteral("Speichergröße auswählen"));
    EXPECT_EQ(t.form4Group, QStringLiteral("Speicherinhalt"));
    EXPECT_EQ(t.message, QStringLiteral("Bestätigen"));
    EXPECT_EQ(t.memoFamily, QStringLiteral("Courier"));
    EXPECT_EQ(t.memoPixels, 13);  // Deutsch gives no size: the one shown stays

    ChooseLanguage(*form, kChinese);
    t = Texts(*form);
    EXPECT_EQ(t.main, QStringLiteral("读取或写入 QV 程序盒与控制箱"));
    EXPECT_EQ(t.button, QStringLiteral("读取控制箱信息"));
    EXPECT_EQ(t.mainFamily, QStringLiteral("Arial Unicode MS"));
    EXPECT_EQ(t.memoFamily, QStringLiteral("Arial Unicode MS"));
    EXPECT_EQ(t.memoPixels, 16);    // 12 pt
    EXPECT_EQ(t.buttonPixels, 13);  // 10 pt
    EXPECT_EQ(form->BtnWrite->font().family(), QStringLiteral("Arial Unicode MS"));
    EXPECT_EQ(t.message, QStringLiteral("确认"));
    // The dialogs speak Chinese too (they used to keep the Deutsch captions) and change their font.
    EXPECT_EQ(t.form2, QStringLiteral("写入操作"));
    EXPECT_EQ(t.checkBox5, QStringLiteral("写入并校验"));
    EXPECT_EQ(t.form3, QStringLiteral("选择存储器容量"));
    EXPECT_EQ(t.form4Group, QStringLiteral("存储器内容"));
    EXPECT_EQ(t.dialogFamily, QStringLiteral("Tahoma"));
    EXPECT_EQ(form->Form4()->font().family(), QStringLiteral("Tahoma"));

    form->Form3()->ComboBox1->setEditText(QStringLiteral("512"));
    ChooseLanguage(*form, kEnglish);
    t = Texts(*form);
    EXPECT_EQ(t.main, QStringLiteral("Reading and writing Quorvane Dongles & ZRC-Controls"));
    EXPECT_EQ(t.mainFamily, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(t.memoFamily, QStringLiteral("Courier"));
    EXPECT_EQ(t.memoPixels, 13);
    EXPECT_EQ(t.form2, QStringLiteral("Write-Actions"));
    EXPECT_EQ(t.dialogFamily, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->Form3()->ComboBox1->currentText(), QStringLiteral("64"));
    EXPECT_EQ(t.message, QStringLiteral("Confirm"));
    // The language box lists the languages under their own names whatever the language.
    EXPECT_EQ(form->CBLanguage->itemText(1), QStringLiteral("Deutsch"));
}

// Deutsch gives no sizes of its own; after Chinese it shows the sizes the window was drawn with,
// not the larger Chinese ones under its longer captions.
TEST_F(MainWindowTest, DeutschAfterChineseTakesTheDrawnSizesBack) {
    auto form = Start();
    ChooseLanguage(*form, kChinese);
    ChooseLanguage(*form, kDeutsch);
    FormTexts t = Texts(*form);
    EXPECT_EQ(t.buttonPixels, 11);
    EXPECT_EQ(t.memoPixels, 13);
    EXPECT_EQ(t.mainFamily, QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(t.memoFamily, QStringLiteral("Courier"));
    EXPECT_EQ(form->ProgressLabel->font().pixelSize(), 13);
    EXPECT_EQ(form->BtnWriteControl->geometry(), QRect(359, 88, 145, 33));
}

TEST_F(MainWindowTest, OldLogLinesStayInTheirLanguage) {
    auto form = Start();
    ChooseLanguage(*form, kDeutsch);
    form->Log(form->State().Text(QStringLiteral("Initialized")));
    const QStringList log = LogLines(*form);
    EXPECT_EQ(log.first(), QStringLiteral("Initializing ..."));
    EXPECT_NE(log.last(), QStringLiteral("Initialized and ready for use."));
    EXPECT_FALSE(log.last().isEmpty());
}

TEST_F(MainWindowTest, TypingIntoTheLanguageBoxIsNoLanguage) {
    WriteSettingsFile("\r\n\r\n2\r\n1\r\n67\r\n");
    auto form = Start();
    QTest::keyClicks(form->CBLanguage->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(form->State().activeLanguage, 0);
    // Nothing changes its language, and the messages stay Deutsch.
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Lesen und Schreiben von Quorvane Dongle & ZRC-Steuerungen"));
    EXPECT_EQ(form->Form2()->windowTitle(), QStringLiteral("Schreib-Aktionen"));
    EXPECT_EQ(form->State().Text(QStringLiteral("Confirm")), QStringLiteral("Bestätigen"));
    EXPECT_EQ(CloseAndReadSettings(*form), QByteArray("\r\n\r\n0\r\n1\r\n67\r\n\r\n\r\n\r\n\r\n"));

    auto again = Start();  // and the next start falls back to English
    EXPECT_EQ(again->windowTitle(),
              QStringLiteral("Reading and writing Quorvane Dongles & ZRC-Controls"));
}

}  // namespace

namespace {

// "Read File Info" through the real window: the open dialog, then the header dialog, whose width
// follows the marker file AddressWin.txt at each showing.
TEST_F(MainWindowTest, FileInfoShowsTheHeaderDialogSizedByTheMarkerFile) {
    const QString sample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
    auto form = Start();
    form->show();
    for (const bool marker : {false, true, false}) {
        QFile file(Folder() + QStringLiteral("AddressWin.txt"));
        if (marker) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
        } else {
            file.remove();
        }
        int width = 0;
        bool pointers = false;
        bool buttonDisabled = false;
        QString caption;
        WhenModal([&](QWidget* dialog) {
            buttonDisabled = !form->BtnReadFileInfo->isEnabled();
            WhenModal([&](QWidget* header) {
                caption = header->windowTitle();
                width = header->frameGeometry().width();
                pointers = form->Form4()->GroupBox3->isVisible();
                ClickButton(header, QStringLiteral("OK"));
            });
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(sample);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        form->BtnReadFileInfo->click();
        EXPECT_TRUE(buttonDisabled);
        EXPECT_TRUE(form->BtnReadFileInfo->isEnabled());
        EXPECT_FALSE(form->BtnQuit->isHidden());  // no busy state for a file
        EXPECT_EQ(caption, QStringLiteral("Header information from file"));
        EXPECT_EQ(width, marker ? 550 : 310);
        EXPECT_EQ(pointers, marker);
        EXPECT_EQ(LogLines(*form).last(), QStringLiteral("Action finished successfully."));
        EXPECT_EQ(form->State().lastOpenFileName, sample);
    }
}

}  // namespace
