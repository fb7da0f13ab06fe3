// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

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

// A copy of a program for a run as another user: a clone in a folder other users cannot enter
// (root's home, a `mktemp -d` folder) leaves the build's programs out of their reach. The copy
// lies in a temporary folder that everybody may enter, and goes with this object.
class ReachableCopy {
public:
    explicit ReachableCopy(const QString& program);
    // The copy's path; empty when it could not be made (`problem` says why).
    const QString& path() const { return m_path; }
    // Its folder, a working directory the other user may enter.
    QString folder() const;
    const QString& problem() const { return m_problem; }

private:
    QTemporaryDir m_folder;
    QString m_path;
    QString m_problem;
};

// Runs `program` with `arguments`; a run still going after `boundSeconds` is killed and counts as
// not finished. `inChild`, when given, prepares the child between fork and exec.
CliRun RunProgram(const QString& program, const QStringList& arguments, int boundSeconds,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const std::function<void()>& inChild = {});
