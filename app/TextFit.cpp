// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QVariant>

namespace {

// The geometry a control was drawn with, kept on the control once it has grown.
const char* const kDrawnGeometry = "marquellDrawnGeometry";
// A line edit keeps two pixels on each side of its text.
constexpr int kLineEditMargins = 4;
// Nothing grows into the last pixel of its window or group frame.
constexpr int kEdge = 2;

int TextWidth(const QWidget* control, const QString& text) {
    return QFontMetrics(control->font()).size(Qt::TextShowMnemonic, text).width();
}

int ButtonShortfall(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->autoDefault() || button->isDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    QStyle* style = button->style();
    const int room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
                     style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return TextWidth(button, button->text()) - room;
}

int CheckBoxShortfall(const QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const int room =
        box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    return TextWidth(box, box->text()) - room;
}

int GroupBoxShortfall(const QGroupBox* group) {
    if (group->title().isEmpty()) {
        return 0;
    }
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxLabel, group);
    // The style sizes the title's rectangle to its text; it must end inside the frame.
    return label.left() + qMax(label.width(), TextWidth(group, group->title())) -
           (group->width() - kEdge);
}

int ComboBoxShortfall(const QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    int room =
        combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    if (combo->isEditable()) {
        room -= kLineEditMargins;
    }
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        widest = qMax(widest, QFontMetrics(combo->font()).horizontalAdvance(combo->itemText(i)));
    }
    return widest - room;
}

int LabelShortfall(const QLabel* label) {
    if (label->text().isEmpty() || label->wordWrap()) {
        return 0;
    }
    // A label shows its mnemonic only when it has a buddy; otherwise the '&' is a letter.
    const QFontMetrics metrics(label->font());
    const int width = label->buddy() != nullptr
                          ? metrics.size(Qt::TextShowMnemonic, label->text()).width()
                          : metrics.horizontalAdvance(label->text());
    return width - label->contentsRect().width();
}

// Pixels a control lacks to show its caption (or its widest item) whole; 0 or less when it fits.
// Measured as the style draws it: the caption's width in the control's font against the room the
// style leaves for text inside the control.
int TextShortfall(const QWidget* control) {
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        return ButtonShortfall(button);
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        return CheckBoxShortfall(box);
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        return GroupBoxShortfall(group);
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
        return ComboBoxShortfall(combo);
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return LabelShortfall(label);
    }
    return 0;
}

void Remember(QWidget* control) {
    if (!control->property(kDrawnGeometry).isValid()) {
        control->setProperty(kDrawnGeometry, control->geometry());
    }
}

// Widens `control` by `pixels` within its parent. Text that starts at the left keeps its left
// edge; a button keeps the edge it stands close to (the main window's column its right edge) or
// else its centre. A control inside a group box that runs out of room widens the group too.
void Widen(QWidget* control, int pixels) {
    QWidget* parent = control->parentWidget();
    if (parent == nullptr || pixels <= 0) {
        return;
    }
    QRect geometry = control->geometry();
    const int leftRoom = geometry.left() - kEdge;
    const int rightRoom = parent->width() - kEdge - (geometry.right() + 1);
    if (qobject_cast<QPushButton*>(control) != nullptr) {
        Remember(control);
        if (rightRoom * 4 < leftRoom) {
            geometry.setLeft(geometry.left() - qMin(pixels, leftRoom));
        } else if (leftRoom * 4 < rightRoom) {
            geometry.setRight(geometry.right() + qMin(pixels, rightRoom));
        } else {
            const int left = qMin((pixels + 1) / 2, leftRoom);
            const int right = qMin(pixels - left, rightRoom);
            geometry.adjust(-left, 0, right, 0);
        }
        control->setGeometry(geometry);
        return;
    }
    auto* group = qobject_cast<QGroupBox*>(parent);
    if (group != nullptr && rightRoom < pixels) {
        Widen(group, pixels - qMax(rightRoom, 0));
    }
    const int room = parent->width() - kEdge - (geometry.right() + 1);
    if (room <= 0) {
        return;
    }
    Remember(control);
    geometry.setRight(geometry.right() + qMin(pixels, room));
    control->setGeometry(geometry);
}

}  // namespace

void FitTexts(QWidget* form) {
    const QList<QWidget*> controls = form->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QVariant drawn = control->property(kDrawnGeometry);
        if (drawn.isValid()) {
            control->setGeometry(drawn.toRect());
            control->setProperty(kDrawnGeometry, QVariant());
        }
    }
    // Group boxes first: a caption that widens its group leaves more room for its check boxes.
    for (QGroupBox* group : form->findChildren<QGroupBox*>()) {
        Widen(group, TextShortfall(group));
    }
    for (QWidget* control : controls) {
        if (qobject_cast<QGroupBox*>(control) == nullptr) {
            Widen(control, TextShortfall(control));
        }
    }
}
