// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "FileDialog.h"
#include "ProgramDirectory.h"
#include "TForm1.h"
#include "TestLanguages.h"

namespace {

TEST(FileDialogFilterTest, CatalogueFiltersBecomeQtNameFilters) {
    EXPECT_EQ(ToNameFilters(QStringLiteral("Dongle files (*.dng)|*.dng|All|*.*")),
              QStringList({"Dongle files (*.dng)", "All (*)"}));
    EXPECT_EQ(ToNameFilters(QStringLiteral("程序盒文件 (*.dng)|*.dng|所有文件|*.*")),
              QStringList({"程序盒文件 (*.dng)", "所有文件 (*)"}));
    EXPECT_EQ(ToNameFilters(QStringLiteral("Images|*.dng;*.bin")),
              QStringList({"Images (*.dng *.bin)"}));
    EXPECT_EQ(ToNameFilters(QStringLiteral("odd|")), QStringList({"odd ()"}));
    EXPECT_TRUE(ToNameFilters(QString()).isEmpty());
}

class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        m_form = std::make_unique<TForm1>(QStringList{QStringLiteral("marquell")},
                                          m_dir.path() + QChar('/'));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

struct AskCase {
    const char* name;
    MessageIcon icon;
    MessageButtons buttons;
    const char* press;  // nullptr: close the box instead
    MessageAnswer expected;
    QMessageBox::Icon qtIcon;
};

class AskTest : public ShellTest, public testing::WithParamInterface<AskCase> {};

TEST_P(AskTest, BoxShowsIconAndButtonsAndReportsTheAnswer) {
    const AskCase& c = GetParam();
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons().size();
        if (c.press != nullptr) {
            ClickButton(box, QString::fromLatin1(c.press));
        } else {
            box->close();
        }
    });
    const MessageAnswer answer = m_form->Ask(
        QStringLiteral("Warning"), QStringLiteral("Overwrite?\r/tmp/a.dng"), c.icon, c.buttons);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(title, QStringLiteral("Warning"));
    EXPECT_EQ(text,
              QStringLiteral("Overwrite?\n/tmp/a.dng"));  // the carriage return breaks the line
    EXPECT_EQ(icon, c.qtIcon);
    EXPECT_EQ(buttons, c.buttons == MessageButtons::Ok ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, AskTest,
    testing::Values(AskCase{"OkOfOkCancel", MessageIcon::Question, MessageButtons::OkCancel, "OK",
                            MessageAnswer::Ok, QMessageBox::Question},
                    AskCase{"CancelOfOkCancel", MessageIcon::Warning, MessageButtons::OkCancel,
                            "Cancel", MessageAnswer::Cancel, QMessageBox::Warning},
                    AskCase{"ClosedOkCancelIsCancel", MessageIcon::Question,
                            MessageButtons::OkCancel, nullptr, MessageAnswer::Cancel,
                            QMessageBox::Question},
                    AskCase{"YesOfYesNo", MessageIcon::Question, MessageButtons::YesNo, "Yes",
                            MessageAnswer::Yes, QMessageBox::Question},
                    AskCase{"NoOfYesNo", MessageIcon::Question, MessageButtons::YesNo, "No",
                            MessageAnswer::No, QMessageBox::Question},
                    AskCase{"ClosedYesNoIsNo", MessageIcon::Question, MessageButtons::YesNo,
                            nullptr, MessageAnswer::No, QMessageBox::Question},
                    AskCase{"ErrorOk", MessageIcon::Error, MessageButtons::Ok, "OK",
                            MessageAnswer::Ok, QMessageBox::Critical},
                    AskCase{"InformationClosed", MessageIcon::Information, MessageButtons::Ok,
                            nullptr, MessageAnswer::Ok, QMessageBox::Information}),
    [](const testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

struct DialogLook {
    QString title;
    QStringList labels;
    QStringList buttons;
    QString filter;
    QString directory;
    QString fileName;
    bool native = true;
};

DialogLook Inspect(QWidget* modal) {
    DialogLook look;
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
        return look;
    }
    look.title = dialog->windowTitle();
    for (const auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                             QFileDialog::Accept, QFileDialog::Reject}) {
        look.labels << dialog->labelText(label);
    }
    look.filter = dialog->selectedNameFilter();
    look.directory = dialog->directory().absolutePath();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        look.fileName = edit->text();
    }
    look.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    return look;
}

TEST_F(ShellTest, OpenDialogIsPreparedAndLabelledInTheCurrentLanguage) {
    ChooseLanguage(*m_form, kDeutsch);
    const FileDialogRequest request{QStringLiteral("Datei öffnen"),
                                    QStringLiteral("dng"),
                                    QStringLiteral("Dongle-Dateien (*.dng)|*.dng|Alle|*.*"),
                                    1,
                                    m_dir.path(),
                                    QStringLiteral("x.dng")};
    DialogLook look;
    WhenModal([&](QWidget* modal) {
        look = Inspect(modal);
        modal->close();
    });
    EXPECT_EQ(m_form->ChooseOpenFile(request), std::nullopt);  // cancelled
    EXPECT_EQ(look.title, QStringLiteral("Datei öffnen"));
    EXPECT_FALSE(look.native);
    EXPECT_EQ(
        look.labels,
        QStringList({"&Schaue in:", "Datei&name:", "Dateien vom &Typ:", "&Öffnen", "&Abbrechen"}));
    EXPECT_EQ(look.filter, QStringLiteral("Dongle-Dateien (*.dng)"));
    EXPECT_EQ(look.directory, QDir(m_dir.path()).absolutePath());
    EXPECT_EQ(look.fileName, QStringLiteral("x.dng"));
}

TEST_F(ShellTest, SaveDialogAddsTheSuffixAndNeverAsksAboutOverwriting) {
    QFile existing(m_dir.path() + QStringLiteral("/old.dng"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const FileDialogRequest request{QStringLiteral("Select file to save"),
                                    QStringLiteral("dng"),
                                    QStringLiteral("Dongle files (*.dng)|*.dng|All|*.*"),
                                    2,
                                    m_dir.path(),
                                    QString()};
    DialogLook look;
    WhenModal([&](QWidget* modal) {
        look = Inspect(modal);
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("old"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(m_form->ChooseSaveFile(request), m_dir.path() + QStringLiteral("/old.dng"));
    EXPECT_EQ(look.labels,
              QStringList({"Save &in:", "File &name:", "Save as &type:", "&Save", "&Cancel"}));
    EXPECT_EQ(look.filter, QStringLiteral("All (*)"));  // filter index 2
}

TEST(FontSubstitutionTest, DesignFontsResolveToInstalledOnes) {
    const QFontInfo courier(QFont(QStringLiteral("Courier")));
    EXPECT_TRUE(courier.fixedPitch()) << courier.family().toStdString();
    QFont chinese(QStringLiteral("Arial Unicode MS"));
    EXPECT_TRUE(QFontMetrics(chinese).inFontUcs4(0x7A0B))
        << QFontInfo(chinese).family().toStdString();
}

TEST(ProgramDirectoryTest, EnvironmentChoosesTheFolderAndItIsMade) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/conf/marquell");
    qputenv("MARQUELL_CONFIG_DIR", folder.toUtf8());
    const QString resolved = ResolveProgramDirectory();
    qunsetenv("MARQUELL_CONFIG_DIR");
    EXPECT_EQ(resolved, folder + QChar('/'));
    EXPECT_TRUE(QDir(folder).exists());
}

}  // namespace
