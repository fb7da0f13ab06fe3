// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard alone, with the Windows conventions its forms were drawn for: Esc does
// nothing in a dialog without a cancel, Tab leaves the log, Enter presses the focused button, the
// focus stays off the language box while an action runs, and no two captions of a window share
// their shortcut letter in any language.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppTestSupport.h"
#include "Catalogue.h"
#include "Shell.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"

namespace {

// Sends `key` where a keyboard sends it in `window`: to the control that has its focus, or to the
// window itself when none has.
void Press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = window->focusWidget();
    QTest::keyClick(focus != nullptr ? focus : window, static_cast<Qt::Key>(key), modifiers);
}

// Waits until `modal` has the keyboard, as a window manager gives it to a dialog; a dialog that
// never gets it fails the test and is closed, so that the test goes on.
bool Active(QWidget* modal) {
    if (QTest::qWaitForWindowActive(modal)) {
        return true;
    }
    ADD_FAILURE() << modal->objectName().toStdString() << " never became active";
    modal->close();
    return false;
}

QString Name(const QWidget* widget) {
    return widget != nullptr ? widget->objectName() : QStringLiteral("<none>");
}

class KeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_savedPorts = qgetenv("MARQUELL_PORTS");
        m_form =
            std::make_unique<TForm1>(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }
    void TearDown() override {
        m_form->close();
        qputenv("MARQUELL_PORTS", m_savedPorts);
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPorts;
    std::unique_ptr<TForm1> m_form;
};

// ---- Esc and Enter in the three dialogs ----

struct DialogCase {
    const char* name;
    // Shows the dialog modally and returns when it has been closed.
    std::function<void(TForm1&)> show;
    // The dialog as it is up.
    std::function<QDialog*(TForm1&)> dialog;
};

class DialogKeysTest : public KeyboardTest, public testing::WithParamInterface<DialogCase> {};

// Esc leaves the dialog up (these dialogs have no cancel, and what they show decides the action);
// Enter presses the OK button, which has the focus, and ends it.
TEST_P(DialogKeysTest, EscLeavesItOpenAndEnterPressesOk) {
    const DialogCase& c = GetParam();
    bool openAfterEscape = false;
    bool okHadFocus = false;
    QWidget* shown = nullptr;
    WhenModal([&](QWidget* modal) {
        shown = modal;
        auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BtnOK"));
        ASSERT_NE(ok, nullptr);
        if (!Active(modal)) {
            return;
        }
        // Esc from wherever the focus is in the dialog, then from the button itself.
        Press(modal, Qt::Key_Escape);
        ok->setFocus();
        Press(modal, Qt::Key_Escape);
        QApplication::processEvents();
        openAfterEscape = modal->isVisible() && QApplication::activeModalWidget() == modal;
        okHadFocus = modal->focusWidget() == ok;
        Press(modal, Qt::Key_Return);
        // A dialog the keys could not close is closed here, so the test ends either way.
        QTimer::singleShot(500, modal, [modal] { modal->close(); });
    });
    c.show(*m_form);
    EXPECT_EQ(shown, c.dialog(*m_form));
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(okHadFocus);
    EXPECT_EQ(c.dialog(*m_form)->result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogKeysTest,
    testing::Values(DialogCase{"WriteActions",
                               [](TForm1& form) {
                                   WriteActions actions;
                                   form.ChooseWriteActions(actions);
                               },
                               [](TForm1& form) -> QDialog* { return form.Form2(); }},
                    DialogCase{"SelectMemorySize", [](TForm1& form) { form.ChooseMemorySize(); },
                               [](TForm1& form) -> QDialog* { return form.Form3(); }},
                    DialogCase{"HeaderInformation",
                               [](TForm1& form) {
                                   HeaderLines lines;
                                   lines.format << QStringLiteral("Format ID     =  formatted");
                                   form.ShowHeaderDialog(
                                       QStringLiteral("Header information from file"), lines);
                               },
                               [](TForm1& form) -> QDialog* { return form.Form4(); }}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// What Esc used to do in "Write-Actions": the write went ahead with the boxes as they were. Now
// the boxes the user then ticks are the ones the write gets.
TEST_F(KeyboardTest, EscInWriteActionsKeepsTheChoiceOpen) {
    WriteActions actions;  // erase, program and verify
    WhenModal([&](QWidget* modal) {
        if (!Active(modal)) {
            return;
        }
        Press(modal, Qt::Key_Escape);
        QApplication::processEvents();
        m_form->Form2()->CheckBox1->setChecked(false);  // no erase after all
        m_form->Form2()->BtnOK->click();
    });
    m_form->ChooseWriteActions(actions);
    EXPECT_FALSE(actions.erase);
}

// ---- Tab and the log ----

// Tab from the language box enters the log, and the next Tab leaves it without writing a tab into
// it; Shift+Tab goes back.
TEST_F(KeyboardTest, TabPassesThroughTheLog) {
    const QString log = m_form->Memo1->toPlainText();
    m_form->CBLanguage->setFocus();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QWidget* focus;
    } steps[] = {{Qt::Key_Tab, Qt::NoModifier, m_form->Memo1},
                 {Qt::Key_Tab, Qt::NoModifier, m_form->BtnWrite},
                 {Qt::Key_Backtab, Qt::ShiftModifier, m_form->Memo1},
                 {Qt::Key_Backtab, Qt::ShiftModifier, m_form->CBLanguage}};
    for (const auto& step : steps) {
        Press(m_form.get(), step.key, step.modifiers);
        EXPECT_EQ(Name(QApplication::focusWidget()), Name(step.focus));
    }
    EXPECT_EQ(m_form->Memo1->toPlainText(), log);
    // It is still a log the user may write into.
    m_form->Memo1->setFocus();
    QTest::keyClicks(m_form->Memo1, QStringLiteral("x"));
    EXPECT_NE(m_form->Memo1->toPlainText(), log);
}

// ---- Enter on the main window's buttons ----

struct EnterCase {
    const char* name;
    const char* button;
    // What the button's action shows first (the modal's title and texts contain it).
    const char* shows;
};

class EnterTest : public KeyboardTest, public testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, EnterPressesTheFocusedButton) {
    const EnterCase& c = GetParam();
    auto* button = m_form->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    QString shown;
    WhenModal([&](QWidget* modal) {
        shown = ModalText(modal);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ClickButton(box, QStringLiteral("Cancel"));
        } else {
            QMetaObject::invokeMethod(modal, "reject");
        }
    });
    button->setFocus();
    Press(m_form.get(), Qt::Key_Return);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shows))) << shown.toStdString();
    // The keypad's Enter does the same.
    shown.clear();
    WhenModal([&](QWidget* modal) {
        shown = ModalText(modal);
        QMetaObject::invokeMethod(modal, "reject");
    });
    button->setFocus();
    Press(m_form.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.shows))) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, EnterTest,
    testing::Values(EnterCase{"Write", "BtnWrite", "Select file to open"},
                    EnterCase{"Read", "BtnRead", "Select file to save"},
                    EnterCase{"WriteControl", "BtnWriteControl", "Select file to open"},
                    EnterCase{"FileInfo", "BtnReadFileInfo", "Select file to open"},
                    EnterCase{"DongleInfo", "BtnReadDongleInfo", "Please plug in dongle"},
                    EnterCase{"ControlInfo", "BtnReadControlInfo", "Please plug in Control"}),
    [](const testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EnterOnQuitClosesTheWindow) {
    bool closed = false;
    QObject::connect(m_form.get(), &TForm1::closed, [&] { closed = true; });
    m_form->BtnQuit->setFocus();
    Press(m_form.get(), Qt::Key_Return);
    EXPECT_TRUE(closed);
}

// A held Enter presses once: its repeats would otherwise reach Cancel, which has the focus once
// the action runs.
TEST_F(KeyboardTest, RepeatsOfAHeldEnterPressNothing) {
    int modals = 0;
    WhenModal([&](QWidget* modal) {
        ++modals;
        QMetaObject::invokeMethod(modal, "reject");
    });
    m_form->BtnReadFileInfo->setFocus();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(m_form->BtnReadFileInfo, &repeat);
    QTest::qWait(50);
    EXPECT_EQ(modals, 0);
    Press(m_form.get(), Qt::Key_Return);
    EXPECT_EQ(modals, 1);
}

// ---- The focus while an action runs ----

// Answers what an action shows: the file chooser with `fileName`, a message box with its default
// button, a form with OK. `onTick` runs between the answers, while the action works.
class Answerer : public QObject {
public:
    explicit Answerer(QString fileName) : m_fileName(std::move(fileName)) {
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, &Answerer::Poll);
        m_poll.start();
    }

    std::function<void()> onTick;

private:
    void Poll() {
        if (onTick) {
            onTick();
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_fileName);
            QMetaObject::invokeMethod(chooser, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->defaultButton()) {
            box->defaultButton()->click();
        } else if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BtnOK"))) {
            ok->click();
        } else {
            ADD_FAILURE() << "cannot answer " << ModalText(modal).toStdString();
            modal->close();
        }
    }

    QString m_fileName;
    QTimer m_poll;
};

struct ActionCase {
    const char* name;
    const char* button;
    // The log line after which the action is at work on the (paced) dongle.
    const char* working;
};

class ActionFocusTest : public KeyboardTest, public testing::WithParamInterface<ActionCase> {};

// While the action works, the focus is on Cancel, and the arrow keys, which would move it on to
// the language box (where the next one switches the language), leave it there; Tab still reaches
// the box on purpose, and Esc stops the action. Afterwards the focus is back on the button that
// started it.
TEST_P(ActionFocusTest, FocusStaysOffTheLanguageBoxAndComesBack) {
    const ActionCase& c = GetParam();
    auto* button = m_form->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(button, nullptr);
    // Paced like the real adapter, so the action is still at work when the keys come.
    qputenv("MARQUELL_PORTS", "sim:ostrabox?pace=57600");
    QString focusWhileBusy;
    QStringList focusAfterArrows;
    QString focusAfterTab;
    bool pressed = false;
    Answerer user(m_dir.filePath(QStringLiteral("read.dng")));
    user.onTick = [&] {
        if (pressed || !m_form->BtnCancel->isVisible() ||
            !m_form->Memo1->toPlainText().contains(QString::fromLatin1(c.working)) ||
            QApplication::activeModalWidget() != nullptr) {
            return;
        }
        pressed = true;
        // The window is active again once the questions are gone, as a window manager makes it.
        m_form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        focusWhileBusy = Name(QApplication::focusWidget());
        for (const int key :
             {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_Down}) {
            Press(m_form.get(), key);
            focusAfterArrows << Name(QApplication::focusWidget());
        }
        Press(m_form.get(), Qt::Key_Tab);
        focusAfterTab = Name(QApplication::focusWidget());
        Press(m_form.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        Press(m_form.get(), Qt::Key_Escape);
    };
    button->setFocus();
    Press(m_form.get(), Qt::Key_Return);
    ASSERT_TRUE(pressed) << m_form->Memo1->toPlainText().toStdString();
    EXPECT_EQ(focusWhileBusy, QStringLiteral("BtnCancel"));
    EXPECT_EQ(focusAfterArrows, QStringList(6, QStringLiteral("BtnCancel")));
    EXPECT_EQ(focusAfterTab, QStringLiteral("CBLanguage"));
    EXPECT_EQ(m_form->windowTitle(),
              QStringLiteral("Reading and writing Quorvane Dongles & ZRC-Controls"));
    EXPECT_EQ(m_form->State().activeLanguage, 1);
    EXPECT_TRUE(m_form->Memo1->toPlainText().endsWith(QStringLiteral("Action stopped!")))
        << m_form->Memo1->toPlainText().toStdString();
    EXPECT_EQ(Name(m_form->focusWidget()), Name(button));
    // Idle again, the arrow keys move between the buttons as Qt's buttons do.
    Press(m_form.get(), Qt::Key_Down);
    EXPECT_NE(Name(m_form->focusWidget()), Name(button));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ActionFocusTest,
    testing::Values(ActionCase{"DongleToPc", "BtnRead", "Reading dongle ..."},
                    ActionCase{"DongleInfo", "BtnReadDongleInfo", "Looking for dongle at COM"}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// "Read File Info" has no busy state: its button is only held down meanwhile, and the focus
// comes back to it afterwards instead of resting on "Read Dongle Info".
TEST_F(KeyboardTest, FileInfoGivesTheFocusBackToItsButton) {
    WhenModal([&](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject"); });
    m_form->BtnReadFileInfo->setFocus();
    Press(m_form.get(), Qt::Key_Return);
    EXPECT_EQ(Name(m_form->focusWidget()), QStringLiteral("BtnReadFileInfo"));
}

// ---- Shortcut letters ----

// The shortcut key of every caption a window shows at one time, with the captions that use it.
QMultiMap<QString, QString> Shortcuts(QWidget* window) {
    QMultiMap<QString, QString> keys;
    const auto add = [&](const QWidget* widget, const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty() && widget->isVisibleTo(window)) {
            keys.insert(key.toString(), widget->objectName() + QStringLiteral(" \"") + text + u'"');
        }
    };
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        add(button, button->text());
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            add(label, label->text());
        }
    }
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
        add(group, group->title());
    }
    return keys;
}

// The keys that more than one caption uses, each with its captions.
QStringList Clashes(QWidget* window, const QString& where) {
    const QMultiMap<QString, QString> keys = Shortcuts(window);
    QStringList clashes;
    for (const QString& key : keys.uniqueKeys()) {
        if (keys.count(key) > 1) {
            clashes << where + u' ' + key + QStringLiteral(": ") + keys.values(key).join(", ");
        }
    }
    return clashes;
}

class ShortcutTest : public KeyboardTest, public testing::WithParamInterface<int> {};

TEST_P(ShortcutTest, NoTwoCaptionsOfAWindowShareTheirLetter) {
    const int language = GetParam();
    ChooseLanguage(*m_form, language);
    QStringList clashes;
    // The main window idle and busy (Cancel in the place of Quit).
    clashes << Clashes(m_form.get(), QStringLiteral("main window"));
    m_form->SetBusy(true);
    clashes << Clashes(m_form.get(), QStringLiteral("main window (busy)"));
    m_form->SetBusy(false);
    // The dialogs and boxes as they come up.
    const auto whenUp = [&](const QString& where, const std::function<void()>& show) {
        WhenModal([&clashes, where](QWidget* modal) {
            clashes << Clashes(modal, where);
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->close();
            } else {
                QMetaObject::invokeMethod(modal, "reject");
            }
        });
        show();
    };
    whenUp(QStringLiteral("Write-Actions"), [&] {
        WriteActions actions;
        m_form->ChooseWriteActions(actions);
    });
    whenUp(QStringLiteral("Select Memory Size"), [&] { m_form->ChooseMemorySize(); });
    whenUp(QStringLiteral("Header Information"), [&] {
        HeaderLines lines;
        lines.pointersShown = true;
        m_form->ShowHeaderDialog(QStringLiteral("?"), lines);
    });
    const FileDialogRequest request{QStringLiteral("?"),
                                    QStringLiteral("dng"),
                                    m_form->State().Text(QStringLiteral("OpendialogFilter")),
                                    1,
                                    m_dir.path(),
                                    QString()};
    whenUp(QStringLiteral("open dialog"), [&] { m_form->ChooseOpenFile(request); });
    whenUp(QStringLiteral("save dialog"), [&] { m_form->ChooseSaveFile(request); });
    for (const MessageButtons buttons :
         {MessageButtons::Ok, MessageButtons::OkCancel, MessageButtons::YesNo}) {
        whenUp(QStringLiteral("message box"), [&] {
            m_form->Ask(QStringLiteral("?"), QStringLiteral("?"), MessageIcon::Question, buttons);
        });
    }
    EXPECT_TRUE(clashes.isEmpty()) << clashes.join(u'\n').toStdString();
    // The walk saw the windows' shortcuts at all (the main window's in the languages that give
    // its captions one).
    if (Catalogue::Builtin()
            .Caption(QStringLiteral("TForm1"), QStringLiteral("BtnWrite"), language)
            .contains(QStringLiteral("&P"))) {
        EXPECT_TRUE(Shortcuts(m_form.get()).contains(QStringLiteral("Alt+P")));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShortcutTest, testing::Range(1, Catalogue::kLanguages + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return Catalogue::LanguageCode(info.param).toStdString();
                         });

}  // namespace
