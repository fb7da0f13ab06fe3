// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DialogWindow.h"
#include "FormLanguage.h"
#include "Shell.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

// "Header Information": the decoded lines of a dongle or control header in three groups. The
// pointers group, and the width it needs, only when the lines carry it.
class TForm4 : public DialogWindow {
    Q_OBJECT

public:
    TForm4(QWidget* parent, int activeLanguage);

    // Window widths (frame included) with and without the pointers group, and the OK button's
    // left edge for each.
    static constexpr int kWideWidth = 550;
    static constexpr int kNarrowWidth = 310;
    static constexpr int kWideOkLeft = 225;
    static constexpr int kNarrowOkLeft = 95;

    // Fills the memos, sets `caption` and shows the dialog modally until the user closes it.
    void ShowHeader(const QString& caption, const HeaderLines& lines);

    // Width of the window frame around the client area as the window system draws it for the
    // main window: the guess until this dialog has a frame of its own to measure.
    void SetFrameWidth(int frameWidth) { m_frameWidth = frameWidth; }

    FormLanguage& Language() { return siLang1; }

    QPushButton* BtnOK = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FitMemos();

    FormLanguage siLang1;
    int m_frameWidth = 0;
    bool m_pointersShown = true;
};
