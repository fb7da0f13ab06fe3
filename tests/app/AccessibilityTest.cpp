// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader finds in the window, read through QAccessible as the accessibility bus
// passes it on: the main window as a window named by its title, and every control named, in the
// window's language.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "Catalogue.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"
#include "TestLanguages.h"

namespace {

QString AccessibleName(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("<none>");
}

QAccessible::Role AccessibleRole(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->role() : QAccessible::NoRole;
}

struct NamesCase {
    const char* name;
    int chosen;  // the language chosen in the language box
    const char* window;
    const char* log;
    const char* progress;
    const char* logo;
    const char* language;
    const char* memorySize;
    const char* contents;  // the header dialog's contents memo
};

class AccessibleNamesTest : public testing::TestWithParam<NamesCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(AccessibleNamesTest, ControlsAreNamedInTheWindowsLanguage) {
    const NamesCase& c = GetParam();
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    ChooseLanguage(form, c.chosen);

    EXPECT_EQ(AccessibleRole(&form), QAccessible::Window);
    const struct {
        QObject* object;
        QAccessible::Role role;
        const char* name;
    } expected[] = {
        {&form, QAccessible::Window, c.window},
        {form.Memo1, QAccessible::EditableText, c.log},
        {form.ProgressBar, QAccessible::ProgressBar, c.progress},
        {form.ImageQV, QAccessible::Graphic, c.logo},
        {form.CBLanguage, QAccessible::ComboBox, c.language},
        {form.Form3()->ComboBox1, QAccessible::ComboBox, c.memorySize},
        {form.Form4()->Memo2, QAccessible::EditableText, c.contents},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.object->objectName().toStdString());
        EXPECT_EQ(AccessibleRole(e.object), e.role);
        EXPECT_EQ(AccessibleName(e.object), QString::fromUtf8(e.name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, AccessibleNamesTest,
    testing::Values(
        NamesCase{"English", kEnglish, "Reading and writing Quorvane Dongles & ZRC-Controls", "Log",
                  "Progress", "Quorvane logo", "Language", "Memory Size (KB)", "Memory contents"},
        NamesCase{"Deutsch", kDeutsch, "Lesen und Schreiben von Quorvane Dongle & ZRC-Steuerungen",
                  "Protokoll", "Fortschritt", "Quorvane-Logo", "Sprache", "Speichergröße (KB)",
                  "Speicherinhalt"},
        NamesCase{"Chinese", kChinese, "读取或写入 QV 程序盒与控制箱", "日志", "进度",
                  "Quorvane 标志", "语言", "存储器容量 (KB)", "存储器内容"}),
    [](const testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

// Every control a screen reader can reach in the four forms has a name, in every language: a
// walk through the accessible tree as the bus sees it (hidden controls are not in it).
void CollectUnnamed(QAccessibleInterface* node, const QString& path, QStringList& unnamed) {
    static const QList<QAccessible::Role> kNamedRoles = {
        QAccessible::PushButton,   QAccessible::CheckBox,    QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::ProgressBar, QAccessible::Graphic,
        QAccessible::Grouping,     QAccessible::Window,      QAccessible::Dialog};
    if (node == nullptr || node->state().invisible) {
        return;
    }
    const QString here =
        path + u'/' +
        (node->object() != nullptr ? node->object()->objectName() : QStringLiteral("?"));
    if (kNamedRoles.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        unnamed << here;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        CollectUnnamed(node->child(i), here, unnamed);
    }
}

class NoUnnamedControlTest : public testing::TestWithParam<int> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(NoUnnamedControlTest, EveryReachableControlHasAName) {
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    ChooseLanguage(form, GetParam());
    QStringList unnamed;
    for (QWidget* window :
         {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Form2()),
          static_cast<QWidget*>(form.Form3()), static_cast<QWidget*>(form.Form4())}) {
        window->show();
        CollectUnnamed(QAccessible::queryAccessibleInterface(window), QString(), unnamed);
        if (window != &form) {
            window->hide();
        }
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, NoUnnamedControlTest,
                         testing::Range(1, Catalogue::kLanguages + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return Catalogue::LanguageCode(info.param).toStdString();
                         });

}  // namespace
