// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QString CliPath() {
    return QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");
}

ReachableCopy::ReachableCopy(const QString& program) {
    if (!m_folder.isValid()) {
        m_problem = QStringLiteral("no temporary folder for a copy of ") + program;
        return;
    }
    const QString copy = m_folder.filePath(QFileInfo(program).fileName());
    constexpr QFileDevice::Permissions kEveryoneMayRun =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
        QFileDevice::ExeOther;
    if (!QFile::setPermissions(m_folder.path(), kEveryoneMayRun) || !QFile::copy(program, copy) ||
        !QFile::setPermissions(copy, kEveryoneMayRun)) {
        m_problem = QStringLiteral("cannot copy %1 into %2").arg(program, m_folder.path());
        return;
    }
    m_path = copy;
}

QString ReachableCopy::folder() const {
    return m_folder.path();
}

CliRun RunProgram(const QString& program, const QStringList& arguments, int boundSeconds,
                  const QProcessEnvironment& environment, const std::function<void()>& inChild) {
    CliRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (inChild) {
        process.setChildProcessModifier(inChild);
    }
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(boundSeconds * 1000)) {
        process.kill();
        process.waitForFinished();
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
        run.exitCode = process.exitCode();
    }
    run.ms = clock.elapsed();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
