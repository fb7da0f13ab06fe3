// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DialogWindow.h"
#include "FormLanguage.h"

class QComboBox;
class QLabel;
class QPushButton;

// "Select Memory Size": the amount of a dongle to read, in KB. The box is editable; there is no
// cancel, and its text is offered again at the next showing.
class TForm3 : public DialogWindow {
    Q_OBJECT

public:
    TForm3(QWidget* parent, int activeLanguage);

    // Shows the dialog modally and returns the box's text as it is when it closes.
    QString Choose();

    FormLanguage& Language() { return siLang1; }

    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* BtnOK = nullptr;

private:
    FormLanguage siLang1;
};
