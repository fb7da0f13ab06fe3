// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class FormClient;

// The look the three dialogs share: a fixed dialog border with only a close box, the dialogs'
// design font, and placement inside the screen's available area each time one is shown. Their
// controls stand on Client(), which scrolls where the screen has no room for the dialog.
class DialogWindow : public QDialog {
    Q_OBJECT

public:
    explicit DialogWindow(QWidget* parent);

    // "MS Sans Serif" at 8 pt.
    static constexpr int kDesignPixelSize = 11;

    // The parent of the dialog's controls, and its drawn size.
    QWidget* Client() const;
    void SetClientSize(QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FormClient* m_formClient = nullptr;
};
