// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DialogWindow.h"
#include "FormLanguage.h"
#include "Shell.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

// "Write-Actions": which of erase, blank check, program, verify and program-and-verify a write
// runs. There is no cancel; the boxes as they are when it closes decide.
class TForm2 : public DialogWindow {
    Q_OBJECT

public:
    TForm2(QWidget* parent, int activeLanguage);

    // Presets the boxes in the fixed order (each change runs its click rule), shows the dialog
    // modally and reads the boxes back.
    void Choose(WriteActions& actions);

    FormLanguage& Language() { return siLang1; }

    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // Erase
    QCheckBox* CheckBox2 = nullptr;  // Blank-Check
    QCheckBox* CheckBox3 = nullptr;  // Program
    QCheckBox* CheckBox4 = nullptr;  // Verify
    QCheckBox* CheckBox5 = nullptr;  // Program and verify
    QPushButton* BtnOK = nullptr;

private:
    void CheckBox3Click(bool checked);
    void CheckBox4Click(bool checked);
    void CheckBox5Click(bool checked);

    FormLanguage siLang1;
};
