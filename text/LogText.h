// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Texts from outside the program (file names, a header's strings, a device's name) go into log
// lines beside the program's own words. A control character among them would act instead of
// showing: a tab adds a column to the --log file, an escape sequence repaints the terminal, a
// line or paragraph separator starts what looks like another record, and direction marks turn
// the line around. Each of those is written as its code instead: \x1B, \x09, \u2028.
QString EscapeControls(const QString& text);

// A name's bytes as they can be shown: printable ASCII as it is, every other byte as \xNN. For a
// name that is no valid text in the system's encoding.
QString EscapeBytes(const QByteArray& bytes);

// Whether `bytes` (an argument, a file name) are valid text in the system's encoding (UTF-8), so
// that the name Qt works with leads back to exactly these bytes.
bool IsExactText(const QByteArray& bytes);
