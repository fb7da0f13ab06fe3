// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm3.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "TextFit.h"

namespace {

constexpr int kClientWidth = 191;
constexpr int kClientHeight = 105;

}  // namespace

TForm3::TForm3(QWidget* parent, int activeLanguage)
    : DialogWindow(parent), siLang1(QStringLiteral("TForm3")) {
    setObjectName(QStringLiteral("TForm3"));
    SetClientSize(QSize(kClientWidth, kClientHeight));

    Label1 = new QLabel(Client());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 12, 159, 13);

    ComboBox1 = new QComboBox(Client());
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(16, 32, 159, 21);
    ComboBox1->setEditable(true);
    // A typed size is only the box's text; it never becomes an item.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Label1->setBuddy(ComboBox1);

    BtnOK = new QPushButton(Client());
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(58, 68, 75, 25);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    siLang1.BindCaption(QStringLiteral("TForm3"), [this](const QString& t) { setWindowTitle(t); });
    siLang1.BindCaption(QStringLiteral("Label1"), [this](const QString& t) {
        Label1->setText(t);
        // Named by its label for screen readers, where Qt would name it by the size it shows.
        ComboBox1->setAccessibleName(CaptionAsName(t));
        ComboBox1->lineEdit()->setAccessibleName(ComboBox1->accessibleName());
    });
    siLang1.BindCaption(QStringLiteral("BtnOK"), [this](const QString& t) { BtnOK->setText(t); });
    siLang1.BindItems(QStringLiteral("ComboBox1"), [this](const QStringList& items) {
        ComboBox1->clear();
        ComboBox1->addItems(items);
    });
    siLang1.BindItemText(QStringLiteral("ComboBox1"),
                         [this](const QString& t) { ComboBox1->setEditText(t); });
    siLang1.BindFont(QStringLiteral("TForm3"), this, kDesignPixelSize);
    siLang1.ApplyDesign();
    siLang1.SetActiveLanguage(activeLanguage);
    FitTexts(this);
}

QString TForm3::Choose() {
    exec();
    return ComboBox1->currentText();
}
