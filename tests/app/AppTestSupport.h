// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QTimer;
class TForm1;

// Runs `action` on the next modal widget (a message box or dialog) as soon as it is up, from the
// event loop that the modal widget runs itself. One call answers one widget.
void WhenModal(std::function<void(QWidget* modal)> action);

// Presses the button of the active modal widget whose text, without '&', is `text`.
void ClickButton(QWidget* modal, const QString& text);

// Text of a widget's buttons and labels, to tell the modal widgets apart.
QString ModalText(QWidget* modal);

// Answers every modal widget that comes up while it lives, each once: a message box with its
// default button (OK or Yes) unless `answer` names another button for it, a dialog with its OK
// button. `seen` records each as "<title> | <texts>".
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(std::function<QString(QWidget* modal)> answer = {});
    ~ModalAnswerer() override;

    QStringList seen;

private:
    void Poll();

    std::function<QString(QWidget*)> m_answer;
    QTimer* m_poll = nullptr;
};

// Chooses `language` in the window's language box as a click on its item does. The language is
// the program's number of it (kDeutsch of TestLanguages.h); the box's item index plus one is
// that number.
void ChooseLanguage(TForm1& form, int language);
