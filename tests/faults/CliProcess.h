// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "ProgramRun.h"
#include "TestBytes.h"

// Runs marquell-cli with `arguments`; a run still going after `boundSeconds` is killed and
// counts as not finished.
CliRun RunCli(const QStringList& arguments, int boundSeconds);

// Readable file names and lists in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
