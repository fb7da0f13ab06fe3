// SPDX-License-Identifier: GPL-3.0-or-later
// Runs `marquell-cli read --size 64` against marquell-devsim ostrabox paced at 57600 baud, the
// whole console run as a user starts it: process start, search, header, 64 KiB, final check and
// save. Compares the run's time with what its bytes alone need on the wire. Targets:
// elapsed / wire <= 1.03, the console program's CPU time / elapsed < 0.05 (it must sleep while
// the adapter answers, not poll).

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr double kBaud = 57600;
    constexpr qint64 kDataPages = 64 * 1024 / 256;
    constexpr qint64 kHeaderPages = 4096 / 256;
    constexpr qint64 kCheckStates = 2;  // the search finds the adapter, the end checks it again

    QTemporaryDir folder;
    QProcess devsim;
    devsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devsim.start(QStringLiteral(MARQUELL_DEVSIM),
                 {QStringLiteral("ostrabox"), QStringLiteral("--pace"), QStringLiteral("57600")});
    if (!folder.isValid() || !devsim.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return 1;
    }
    while (!devsim.canReadLine() && devsim.waitForReadyRead(10'000)) {
    }
    const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();
    const QString target = folder.path() + QStringLiteral("/read.dng");

    // Only the console program ends while we wait for it, so the growth of the children's CPU
    // time is its own (the simulator is reaped after the measurement).
    const double cpuBefore = ChildCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QProcess cli;
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(MARQUELL_CLI),
              {QStringLiteral("read"), QStringLiteral("--port"), path, QStringLiteral("--yes"),
               QStringLiteral("--size"), QStringLiteral("64"), target});
    const bool finished = cli.waitForFinished(120'000);
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = ChildCpuSeconds() - cpuBefore;
    const QByteArray errors = cli.readAllStandardError();
    devsim.terminate();
    devsim.waitForFinished(10'000);

    if (!finished || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "marquell-cli read failed (exit %d):\n%s\n", cli.exitCode(),
                     errors.constData());
        return 1;
    }
    QFile saved(target);
    const qint64 savedSize = saved.size();

    // What crosses the line, 10 bits a byte: each page read is 3 command bytes out, a status byte
    // and 256 data bytes back; each check state is 1 byte out, a status byte and 5 geometry bytes
    // back.
    const qint64 pages = kHeaderPages + kDataPages;
    const qint64 wireBytes = pages * (3 + 1 + 256) + kCheckStates * (1 + 1 + 5);
    const double wireSeconds = static_cast<double>(wireBytes) * 10 / kBaud;
    std::printf("file saved          %lld bytes\n", static_cast<long long>(savedSize));
    std::printf("wire bytes counted  %lld (%lld page reads, %lld check states)\n",
                static_cast<long long>(wireBytes), static_cast<long long>(pages),
                static_cast<long long>(kCheckStates));
    std::printf("elapsed             %.3f s (process start to exit)\n", elapsed);
    std::printf("wire time           %.3f s\n", wireSeconds);
    std::printf("elapsed / wire      %.4f (target <= 1.03)\n", elapsed / wireSeconds);
    std::printf("CLI CPU time        %.3f s\n", cpu);
    std::printf("CPU / elapsed       %.4f (target < 0.05)\n", cpu / elapsed);
    return 0;
}
