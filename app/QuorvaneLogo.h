// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The Quorvane logo of the main window (185 × 49), drawn rather than shipped as a picture.
QPixmap DrawQuorvaneLogo();

// The program's window icon: the logo's mark alone (the same picture as app/marquell.svg).
QIcon DrawQuorvaneIcon();
