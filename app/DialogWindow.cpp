// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogWindow.h"

#include <QKeyEvent>

#include "AccessibleForms.h"
#include "FormClient.h"

DialogWindow::DialogWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_formClient(new FormClient(this)) {
    InstallAccessibleForms();
    setModal(true);
}

QWidget* DialogWindow::Client() const {
    return m_formClient->Client();
}

void DialogWindow::SetClientSize(QSize size) {
    m_formClient->SetClientSize(size);
}

void DialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_formClient->FitToScreen(true);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // Qt's dialogs take Esc as a cancel. These have none: however they are closed, what they show
    // decides, so Esc would go on with the action unseen. As in the Windows dialogs they were drawn
    // as, Esc does nothing; OK and the close box end them.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
