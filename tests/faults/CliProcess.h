// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <ostream>

#include "TestBytes.h"

// marquell-cli as a process, the way a script on a production line runs it: no terminal on
// stdin, so every question is answered by --yes or declined.
struct CliRun {
    bool finished = false;  // ended by itself (not killed at the bound, not crashed)
    int exitCode = -1;
    QByteArray out;
    QString err;
    qint64 ms = 0;
};

QString CliPath();

// Runs marquell-cli with `arguments`; a run still going after `boundSeconds` is killed and
// counts as not finished.
CliRun RunCli(const QStringList& arguments, int boundSeconds);

// The same through `program` (for example /bin/sh with a script that ends in exec marquell-cli).
CliRun RunProgram(
    const QString& program, const QStringList& arguments, int boundSeconds,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Readable file names and lists in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
