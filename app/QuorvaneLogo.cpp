// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuorvaneLogo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int kWidth = 185;
constexpr int kHeight = 49;

}  // namespace

QPixmap DrawQuorvaneLogo(qreal devicePixelRatio) {
    // Painted in the logo's own 185 × 49 coordinates onto a pixmap of the device's pixels.
    QPixmap pixmap(qCeil(kWidth * devicePixelRatio), qCeil(kHeight * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient band(0, 0, 0, kHeight);
    band.setColorAt(0.0, QColor(0x1f, 0x4e, 0x8c));
    band.setColorAt(1.0, QColor(0x0d, 0x2a, 0x52));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 6, 6);

    // The mark: a ring with a tail, the Q of Quorvane, over a dongle's contact row.
    const QPointF centre(25, 24);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xf2, 0xa9, 0x00), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(centre, 14, 14);
    painter.drawLine(QPointF(33, 32), QPointF(41, 41));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xa9, 0x00));
    for (int i = 0; i < 4; ++i) {
        painter.drawRect(QRectF(18 + i * 4, 22, 2, 5));
    }

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(18);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(50, 4, kWidth - 54, 28), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("QUORVANE"));

    painter.setPen(QPen(QColor(0xf2, 0xa9, 0x00), 2));
    painter.drawLine(QPointF(51, 34), QPointF(kWidth - 10, 34));
    return pixmap;
}

QIcon DrawQuorvaneIcon() {
    constexpr int kSize = 64;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 0, kSize);
    band.setColorAt(0.0, QColor(0x1f, 0x4e, 0x8c));
    band.setColorAt(1.0, QColor(0x0d, 0x2a, 0x52));
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    const QColor gold(0xf2, 0xa9, 0x00);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(gold, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(30, 30), 17, 17);
    painter.drawLine(QPointF(40, 40), QPointF(51, 51));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gold);
    for (int i = 0; i < 4; ++i) {
        painter.drawRect(QRectF(21 + i * 5, 27, 3, 7));
    }
    return QIcon(pixmap);
}

QuorvaneLogo::QuorvaneLogo(QWidget* parent) : QLabel(parent) {
    setPixmap(DrawQuorvaneLogo(devicePixelRatioF()));
}

void QuorvaneLogo::paintEvent(QPaintEvent* event) {
    // Qt 6.4 tells a widget nothing when its device pixel ratio changes; the ratio a paint is for
    // is the one that counts.
    if (!qFuzzyCompare(pixmap().devicePixelRatio(), devicePixelRatioF())) {
        setPixmap(DrawQuorvaneLogo(devicePixelRatioF()));
    }
    QLabel::paintEvent(event);
}
