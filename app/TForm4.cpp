// SPDX-License-Identifier: GPL-3.0-or-later
#include "TForm4.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>
#include <utility>

#include "TextFit.h"

namespace {

constexpr int kClientHeight = 384;
constexpr int kOkTop = 344;

// The groups and their memos as drawn.
const QRect kFormatGroup(24, 24, 257, 89);
const QRect kFormatMemo(8, 16, 241, 65);
const QRect kContentsGroup(24, 120, 257, 209);
const QRect kContentsMemo(8, 16, 241, 185);
const QRect kPointersGroup(288, 24, 241, 305);
const QRect kPointersMemo(8, 16, 225, 281);
// A group that grows keeps this much of the window's edge, and of the group beside it.
constexpr int kWindowMargin = 8;
constexpr int kGroupGap = 7;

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

// The header's labels pad their '=' with spaces for a font of equal letter widths, and each
// language pads differently; in the dialog's font the signs would stand anywhere. Each label keeps
// its words and gives up its padding for a tab, and the memo's tab stop stands a space beyond its
// widest label, so that every '=' of a group lines up and the values start in one column.
void SetAlignedLines(QPlainTextEdit* memo, const QStringList& lines) {
    const QFontMetrics metrics(memo->font());
    QStringList aligned;
    int widest = 0;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QChar('='));
        const QString label = equals > 0 ? line.left(equals).trimmed() : QString();
        if (label.isEmpty()) {
            aligned << line;
            continue;
        }
        widest = qMax(widest, metrics.horizontalAdvance(label));
        aligned << label + QChar('\t') + line.mid(equals);
    }
    memo->setTabStopDistance(widest + metrics.horizontalAdvance(QChar(' ')));
    SetLines(memo, aligned);
}

// The width the memo's lines take with none of them wrapped: the widest line with its tab, and the
// document's margins.
int LinesWidth(const QPlainTextEdit* memo) {
    const QTextDocument* document = memo->document();
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    qreal widest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), memo->font());
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        if (line.isValid()) {
            widest = qMax(widest, line.naturalTextWidth());
        }
    }
    // One pixel for the rounding of the memo's own layout.
    return qCeil(widest + 2 * document->documentMargin()) + 1;
}

// The width a memo gives its lines: inside its frame and beside its scroll bar.
int TextRoom(const QPlainTextEdit* memo) {
    int room = memo->width() - 2 * memo->frameWidth();
    if (memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) {
        room -= memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
    }
    return room;
}

}  // namespace

TForm4::TForm4(QWidget* parent, int activeLanguage)
    : DialogWindow(parent), siLang1(QStringLiteral("TForm4")) {
    setObjectName(QStringLiteral("TForm4"));
    SetClientSize(QSize(kWideWidth, kClientHeight));

    BtnOK = new QPushButton(Client());
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(96, kOkTop, 105, 25);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);

    GroupBox1 = new QGroupBox(Client());
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(kFormatGroup);
    Memo1 = MakeMemo(GroupBox1, "Memo1", kFormatMemo, false);

    GroupBox2 = new QGroupBox(Client());
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(kContentsGroup);
    Memo2 = MakeMemo(GroupBox2, "Memo2", kContentsMemo, true);

    GroupBox3 = new QGroupBox(Client());
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(kPointersGroup);
    Memo3 = MakeMemo(GroupBox3, "Memo3", kPointersMemo, true);

    siLang1.BindCaption(QStringLiteral("TForm4"), [this](const QString& t) { setWindowTitle(t); });
    siLang1.BindCaption(QStringLiteral("BtnOK"), [this](const QString& t) { BtnOK->setText(t); });
    // Each memo is named for screen readers by the title of its group.
    for (const auto& [group, memo] :
         {std::pair{GroupBox1, Memo1}, std::pair{GroupBox2, Memo2}, std::pair{GroupBox3, Memo3}}) {
        siLang1.BindCaption(group->objectName(), [group, memo](const QString& t) {
            group->setTitle(t);
            memo->setAccessibleName(CaptionAsName(t));
        });
    }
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
    SetAlignedLines(Memo1, lines.format);
    SetAlignedLines(Memo2, lines.contents);
    // Without the pointers group the pointers memo keeps what it had; nobody sees it.
    if (lines.pointersShown) {
        SetAlignedLines(Memo3, lines.pointers);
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
    SetClientSize(QSize(width - frame, kClientHeight));
    BtnOK->move(m_pointersShown ? kWideOkLeft : kNarrowOkLeft, kOkTop);
    FitMemos();
}

void TForm4::FitMemos() {
    // A header whose lines are wider than their memo (long German labels beside a long machine
    // class) widens that group into the free room of the window, to the right first, so that no
    // value wraps under its label. Every showing starts from the drawn geometry.
    const struct {
        QGroupBox* group;
        QPlainTextEdit* memo;
        QRect groupDrawn;
        QRect memoDrawn;
    } groups[] = {{GroupBox1, Memo1, kFormatGroup, kFormatMemo},
                  {GroupBox2, Memo2, kContentsGroup, kContentsMemo},
                  {GroupBox3, Memo3, kPointersGroup, kPointersMemo}};
    for (const auto& g : groups) {
        g.group->setGeometry(g.groupDrawn);
        g.memo->setGeometry(g.memoDrawn);
    }
    for (const auto& g : groups) {
        const int shortfall = LinesWidth(g.memo) - TextRoom(g.memo);
        if (g.group->isHidden() || shortfall <= 0) {
            continue;
        }
        QRect geometry = g.group->geometry();
        // The room to the right ends at the window's margin, or at the group beside it, which
        // may itself move over towards the window's edge.
        int rightRoom = Client()->width() - kWindowMargin - (geometry.right() + 1);
        QGroupBox* neighbour = nullptr;
        for (const auto& other : groups) {
            const QRect beside = other.group->geometry();
            if (other.group != g.group && !other.group->isHidden() &&
                beside.x() > geometry.right() && beside.bottom() >= geometry.top() &&
                beside.top() <= geometry.bottom()) {
                neighbour = other.group;
                rightRoom = beside.x() - kGroupGap - (geometry.right() + 1) +
                            qMax(0, Client()->width() - kWindowMargin - (beside.right() + 1));
            }
        }
        const int right = qBound(0, rightRoom, shortfall);
        const int left = qBound(0, geometry.left() - kWindowMargin, shortfall - right);
        if (neighbour != nullptr) {
            const int push = geometry.right() + 1 + right + kGroupGap - neighbour->x();
            if (push > 0) {
                neighbour->move(neighbour->x() + push, neighbour->y());
            }
        }
        geometry.adjust(-left, 0, right, 0);
        g.group->setGeometry(geometry);
        g.memo->resize(g.memo->width() + left + right, g.memo->height());
    }
}
