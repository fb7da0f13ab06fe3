// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// Columns a text takes in a terminal: East Asian wide and full-width characters (Chinese among
// them) take two, combining marks and zero-width characters none, every other character one.
int DisplayWidth(const QString& text);

// Lines such as "Machine class        =  FM200" with their '=' signs in one terminal column: each
// label (what stands before the first '=') keeps its words and is padded by display width to the
// widest label, one space before the sign. Lines without a label stay as they are.
QStringList AlignAtEquals(const QStringList& lines);

// `label` with the space that parts it from what follows; none after a full-width mark ("用法："),
// which brings its own room.
QString SpaceAfter(const QString& label);

// Two sentences as one text: a space between them, except after a full-width mark ("！"), which
// brings its own room.
QString JoinSentences(const QString& first, const QString& second);

// `text` followed by spaces up to `width` terminal columns (a wider text stays as it is).
QString PadToWidth(const QString& text, int width);

// `text` in lines of at most `width` terminal columns. Lines break at spaces, which the break
// takes, and between two Chinese characters, never before a closing mark (，。）: and the like) nor
// after an opening one; a word wider than a line stands alone on one. A '\n' in `text` ends a
// line.
QStringList WrapToWidth(const QString& text, int width);

// A list of terms and their descriptions, as a help shows its options: each term indented by
// `indent` columns, every description starting in one column two spaces after the widest term and
// wrapped to `width`. A term wider than `widestTerm` stands on a line of its own and its
// description starts on the next. Returns the lines, each ending in '\n'.
QString TermList(const QList<std::pair<QString, QString>>& entries, int indent, int widestTerm,
                 int width);

// Rows of cells as a table: each column as wide as its widest cell, columns two spaces apart,
// every line without trailing spaces.
QStringList TableLines(const QList<QStringList>& rows);
