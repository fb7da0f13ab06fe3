#include "TForm4.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "TextFit.h"

namespace {

constexpr int kClientHeight = 384;
constexpr int kOkTop = 344;

QPlainTextEdit* MakeMemo(QGroupBox* parent, const char* name, const QRect& geometry,
                         bool scrollBar) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setGeometry(geometry);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    return memo;
}

void SetLines(QPlainTextEdit* memo, const QStringList& lines) {
    memo->setPlainText(lines.join(QChar('\n')));
}

}  // namespace

TForm4::TForm4(QWidget* parent, int activeLanguage)
    : DialogWindow(parent), siLang1(QStringLiteral("TForm4"), kLanguages) {
    setObjectName(QStringLiteral("TForm4"));
    setFixedSize(kWideWidth, kClientHeight);

    BtnOK = new QPushButton(this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(96, kOkTop, 105, 25);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(24, 24, 257, 89);
    Memo1 = MakeMemo(GroupBox1, "Memo1", QRect(8, 16, 241, 65), false);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(24, 120, 257, 209);
    Memo2 = MakeMemo(GroupBox2, "Memo2", QRect(8, 16, 241, 185), true);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(288, 24, 241, 305);
    Memo3 = MakeMemo(GroupBox3, "Memo3", QRect(8, 16, 225, 281), true);

    siLang1.BindCaption(QStringLiteral("TForm4"), [this](const QString& t) { setWindowTitle(t); });
    siLang1.BindCaption(QStringLiteral("BtnOK"), [this](const QString& t) { BtnOK->setText(t); });
    siLang1.BindCaption(QStringLiteral("GroupBox1"),
                        [this](const QString& t) { GroupBox1->setTitle(t); });
    siLang1.BindCaption(QStringLiteral("GroupBox2"),
                        [this](const QString& t) { GroupBox2->setTitle(t); });
    siLang1.BindCaption(QStringLiteral("GroupBox3"),
                        [this](const QString& t) { GroupBox3->setTitle(t); });
    for (QPlainTextEdit* memo : {Memo1, Memo2, Memo3}) {
        siLang1.BindItems(memo->objectName(),
                          [memo](const QStringList& lines) { SetLines(memo, lines); });
    }
    siLang1.BindFont(QStringLiteral("TForm4"), this, kDesignPixelSize);
    siLang1.ApplyDesign();
    siLang1.SetActiveLanguage(activeLanguage);
    FitTexts(this);
}

void TForm4::ShowHeader(const QString& caption, const HeaderLines& lines) {
    SetLines(Memo1, lines.format);
    SetLines(Memo2, lines.contents);
    // Without the pointers group the pointers memo keeps what it had; nobody sees it.
    if (lines.pointersShown) {
        SetLines(Memo3, lines.pointers);
    }
    setWindowTitle(caption);
    m_pointersShown = lines.pointersShown;
    FormShow();
    exec();
}

void TForm4::showEvent(QShowEvent* event) {
    // Now the window system has framed the dialog and the frame can be measured.
    FormShow();
    DialogWindow::showEvent(event);
}

void TForm4::FormShow() {
    GroupBox3->setVisible(m_pointersShown);
    const int ownFrame = frameGeometry().width() - geometry().width();
    const int frame = ownFrame > 0 ? ownFrame : m_frameWidth;
    const int width = m_pointersShown ? kWideWidth : kNarrowWidth;
    setFixedSize(width - frame, kClientHeight);
    BtnOK->move(m_pointersShown ? kWideOkLeft : kNarrowOkLeft, kOkTop);
}
