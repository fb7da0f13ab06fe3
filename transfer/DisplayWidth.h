// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Columns a text takes in a terminal: East Asian wide and full-width characters (Chinese among
// them) take two, combining marks and zero-width characters none, every other character one.
int DisplayWidth(const QString& text);

// Lines such as "Machine class        =  FM200" with their '=' signs in one terminal column: each
// label (what stands before the first '=') keeps its words and is padded by display width to the
// widest label, one space before the sign. Lines without a label stay as they are.
QStringList AlignAtEquals(const QStringList& lines);
