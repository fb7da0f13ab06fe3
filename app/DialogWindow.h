// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The look the three dialogs share: a fixed dialog border with only a close box, the dialogs'
// design font, and placement at the screen centre each time one is shown.
class DialogWindow : public QDialog {
    Q_OBJECT

public:
    explicit DialogWindow(QWidget* parent);

    // The dialogs' catalogues have six language columns, of which two hold texts.
    static constexpr int kLanguages = 6;
    // "MS Sans Serif" at 8 pt.
    static constexpr int kDesignPixelSize = 11;

protected:
    void showEvent(QShowEvent* event) override;
};
