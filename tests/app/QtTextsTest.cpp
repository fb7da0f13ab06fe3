// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts follow the language box: the buttons of the message boxes and the columns and
// labels of the file dialog, read from the window as the user sees them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "AppTestSupport.h"
#include "QtTranslations.h"
#include "TForm1.h"
#include "TestLanguages.h"

namespace {

struct LanguageTexts {
    const char* name;
    int language;
    // What each button or column says, mnemonics aside.
    const char* ok;
    const char* cancel;
    const char* yes;
    const char* no;
    QStringList columns;
    const char* dngType;  // the file list's type name of a *.dng file
};

QString Plain(QString text) {
    // "&Ja", "是(&Y)": the mnemonic is no part of the word.
    text.remove(QStringLiteral("(&") + text.mid(text.indexOf(QStringLiteral("(&")) + 2, 1) + u')');
    return text.remove(u'&');
}

// The button texts of the message box that `form` shows for `buttons`.
QStringList BoxButtons(TForm1& form, MessageButtons buttons) {
    QStringList texts;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) {
            texts << Plain(button->text());
        }
        box->close();
    });
    form.Ask(QStringLiteral("?"), QStringLiteral("?"), MessageIcon::Question, buttons);
    texts.sort();
    return texts;
}

struct FileDialogTexts {
    QStringList columns;
    QStringList literalAmpersands;  // labels that would show their '&' as a letter
    QString type;                   // of the file "a.dng" in the list
    QString date;
};

// The dongle file the file list shows, modified at a time whose writing tells the locales apart.
const QDateTime kModified(QDate(2013, 8, 28), QTime(14, 5));

QString DongleFileIn(const QString& folder) {
    const QString path = folder + QStringLiteral("/a.dng");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(16, '\xFF'));
    file.flush();  // a write after the time would set it anew
    EXPECT_TRUE(file.setFileTime(kModified, QFileDevice::FileModificationTime));
    return path;
}

FileDialogTexts OpenDialogTexts(TForm1& form, const QString& folder) {
    FileDialogTexts texts;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            texts.columns << view->model()->headerData(column, Qt::Horizontal).toString();
        }
        // The list fills as the folder is read.
        QAbstractItemModel* files = view->model();
        QModelIndex name;
        const bool listed = QTest::qWaitFor(
            [&] {
                for (int row = 0; row < files->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex index = files->index(row, 0, view->rootIndex());
                    if (index.data().toString() == QStringLiteral("a.dng") &&
                        !index.siblingAtColumn(2).data().toString().isEmpty()) {
                        name = index;
                        return true;
                    }
                }
                return false;
            },
            10000);
        EXPECT_TRUE(listed) << "a.dng not listed";
        texts.type = name.siblingAtColumn(2).data().toString();
        texts.date = name.siblingAtColumn(3).data().toString();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(u'&') && label->buddy() == nullptr) {
                texts.literalAmpersands << label->text();
            }
        }
        dialog->reject();
    });
    const FileDialogRequest request{QStringLiteral("?"),
                                    QStringLiteral("dng"),
                                    QStringLiteral("Dongle files (*.dng)|*.dng|All|*.*"),
                                    1,
                                    folder,
                                    QString()};
    EXPECT_EQ(form.ChooseOpenFile(request), std::nullopt);
    return texts;
}

class QtTextsTest : public testing::TestWithParam<LanguageTexts> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(QtTextsTest, BoxButtonsAndFileDialogSpeakTheChosenLanguage) {
    const LanguageTexts& c = GetParam();
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    ChooseLanguage(form, c.language);

    QStringList okCancel{QString::fromUtf8(c.ok), QString::fromUtf8(c.cancel)};
    QStringList yesNo{QString::fromUtf8(c.yes), QString::fromUtf8(c.no)};
    okCancel.sort();
    yesNo.sort();
    EXPECT_EQ(BoxButtons(form, MessageButtons::OkCancel), okCancel)
        << "Qt's translations missing? (Debian: qt6-translations-l10n, scripts/setup.sh)";
    EXPECT_EQ(BoxButtons(form, MessageButtons::YesNo), yesNo);

    DongleFileIn(m_dir.path());
    const FileDialogTexts dialog = OpenDialogTexts(form, m_dir.path());
    EXPECT_EQ(dialog.columns, c.columns);
    // The list's type names and dates are the language's too, not the system's.
    EXPECT_EQ(dialog.type, QString::fromUtf8(c.dngType));
    EXPECT_EQ(dialog.date, LanguageLocale(c.language).toString(kModified, QLocale::ShortFormat));
    EXPECT_TRUE(dialog.literalAmpersands.isEmpty())
        << dialog.literalAmpersands.join(u'|').toStdString();

    // And back to English: the translation is taken out again.
    ChooseLanguage(form, kEnglish);
    EXPECT_EQ(BoxButtons(form, MessageButtons::YesNo), QStringList({"No", "Yes"}));
    EXPECT_EQ(OpenDialogTexts(form, m_dir.path()).columns,
              QStringList({"Name", "Size", "Type", "Date Modified"}));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, QtTextsTest,
    testing::Values(LanguageTexts{"English", kEnglish, "OK", "Cancel", "Yes", "No",
                                  QStringList({"Name", "Size", "Type", "Date Modified"}),
                                  "Adobe DNG negative"},
                    LanguageTexts{"Deutsch", kDeutsch, "OK", "Abbrechen", "Ja", "Nein",
                                  QStringList({"Name", "Größe", "Typ", "Änderungsdatum"}),
                                  "Adobe Digitales Negativ"},
                    LanguageTexts{"Chinese", kChinese, "确定", "取消", "是", "否",
                                  QStringList({"名称", "体积", "类型", "修改日期"}),
                                  "Adobe DNG 负片"}),
    [](const testing::TestParamInfo<LanguageTexts>& info) { return std::string(info.param.name); });

// Without Qt's translation files the program goes on, its Qt texts in English.
TEST(QtTranslationsTest, MissingTranslationFilesLeaveQtsTextsEnglish) {
    QTemporaryDir empty;
    EXPECT_FALSE(UseQtTranslations(2, empty.path()));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(box.buttons().value(0)->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(UseQtTranslations(2));
    QMessageBox translated;
    translated.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(translated.buttons().value(0)->text(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(UseQtTranslations(1));
}

}  // namespace
