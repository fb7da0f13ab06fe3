// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program run to its end as a script on a production line runs it: no terminal on stdin, so
// every question of marquell-cli is answered by --yes or declined.
struct CliRun {
    bool finished = false;  // ended by itself (not killed at the bound, not crashed)
    int exitCode = -1;
    QByteArray out;
    QString err;
    qint64 ms = 0;
};

// The marquell-cli of this build.
QString CliPath();

// Runs `program` with `arguments`; a run still going after `boundSeconds` is killed and counts as
// not finished.
CliRun RunProgram(
    const QString& program, const QStringList& arguments, int boundSeconds,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
