// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QLabel>
#include <QPixmap>

// The Quorvane logo of the main window (185 × 49), drawn rather than shipped as a picture, with
// as many pixels as the screen has for it: `devicePixelRatio` 2 gives 370 × 98 of them.
QPixmap DrawQuorvaneLogo(qreal devicePixelRatio = 1.0);

// The program's window icon: the logo's mark alone (the same picture as app/marquell.svg).
QIcon DrawQuorvaneIcon();

// The logo as the main window shows it: drawn again whenever the window's device pixel ratio is
// not the one it was drawn for (a scale factor, a move to another screen), so that it stays sharp
// at every scale instead of being stretched.
class QuorvaneLogo : public QLabel {
    Q_OBJECT

public:
    explicit QuorvaneLogo(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
