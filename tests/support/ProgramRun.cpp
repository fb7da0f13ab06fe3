// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>

QString CliPath() {
    return QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");
}

CliRun RunProgram(const QString& program, const QStringList& arguments, int boundSeconds,
                  const QProcessEnvironment& environment) {
    CliRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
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
