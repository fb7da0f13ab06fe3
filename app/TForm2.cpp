// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm2.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "TextFit.h"

namespace {

constexpr int kClientWidth = 179;
constexpr int kClientHeight = 160;

}  // namespace

TForm2::TForm2(QWidget* parent, int activeLanguage)
    : DialogWindow(parent), siLang1(QStringLiteral("TForm2")) {
    setObjectName(QStringLiteral("TForm2"));
    SetClientSize(QSize(kClientWidth, kClientHeight));

    GroupBox1 = new QGroupBox(Client());
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 163, 113);
    QCheckBox** boxes[] = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4, &CheckBox5};
    int top = 18;
    int number = 1;
    for (QCheckBox** box : boxes) {
        *box = new QCheckBox(GroupBox1);
        (*box)->setObjectName(QStringLiteral("CheckBox%1").arg(number++));
        (*box)->setGeometry(10, top, 147, 17);
        top += 18;
    }
    CheckBox1->setChecked(true);
    CheckBox3->setChecked(true);
    CheckBox4->setChecked(true);

    BtnOK = new QPushButton(Client());
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(52, 128, 75, 25);
    BtnOK->setDefault(true);

    connect(CheckBox3, &QCheckBox::toggled, this, &TForm2::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::toggled, this, &TForm2::CheckBox4Click);
    connect(CheckBox5, &QCheckBox::toggled, this, &TForm2::CheckBox5Click);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    siLang1.BindCaption(QStringLiteral("TForm2"), [this](const QString& t) { setWindowTitle(t); });
    siLang1.BindCaption(QStringLiteral("GroupBox1"),
                        [this](const QString& t) { GroupBox1->setTitle(t); });
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5}) {
        siLang1.BindCaption(box->objectName(), [box](const QString& t) { box->setText(t); });
    }
    siLang1.BindCaption(QStringLiteral("BtnOK"), [this](const QString& t) { BtnOK->setText(t); });
    siLang1.BindFont(QStringLiteral("TForm2"), this, kDesignPixelSize);
    siLang1.ApplyDesign();
    siLang1.SetActiveLanguage(activeLanguage);
    FitTexts(this);
}

void TForm2::Choose(WriteActions& actions) {
    CheckBox1->setChecked(actions.erase);
    CheckBox2->setChecked(actions.blankCheck);
    CheckBox3->setChecked(actions.program);
    CheckBox4->setChecked(actions.verify);
    CheckBox5->setChecked(actions.programAndVerify);
    exec();
    actions.erase = CheckBox1->isChecked();
    actions.blankCheck = CheckBox2->isChecked();
    actions.program = CheckBox3->isChecked();
    actions.verify = CheckBox4->isChecked();
    actions.programAndVerify = CheckBox5->isChecked();
}

void TForm2::CheckBox3Click(bool checked) {
    if (checked) {
        CheckBox5->setChecked(false);
    }
}

void TForm2::CheckBox4Click(bool checked) {
    if (checked) {
        CheckBox5->setChecked(false);
    }
}

void TForm2::CheckBox5Click(bool checked) {
    if (checked) {
        CheckBox3->setChecked(false);
        CheckBox4->setChecked(false);
    }
}
