// SPDX-License-Identifier: GPL-3.0-or-later
// Gang programming at the speed of the line: `marquell-cli write` of a 32 KiB dongle file into one
// dongle, then `marquell-cli write --ports` into four at once, each through its own
// marquell-devsim ostrabox paced at 57600 baud. Prints both elapsed times and their ratio (target:
// four at once take at most 1.15 times as long as one), and the share of a processor the console
// programs and the simulators used.

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kGang = 4;
constexpr qint64 kFileSize = 32 * 1024;

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of a running process, from /proc.
double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    if (fields.size() < 13) {
        return 0;
    }
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Devsims {
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList paths;

    bool Start(int count, const QString& erased) {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral(MARQUELL_DEVSIM),
                           {QStringLiteral("ostrabox"), QStringLiteral("--pace"),
                            QStringLiteral("57600"), QStringLiteral("--image"), erased});
            if (!process->waitForStarted()) {
                return false;
            }
            while (!process->canReadLine() && process->waitForReadyRead(10'000)) {
            }
            paths << QString::fromLocal8Bit(process->readLine()).trimmed();
            processes.push_back(std::move(process));
        }
        return true;
    }
    double CpuSeconds() const {
        double total = 0;
        for (const auto& process : processes) {
            total += ProcessCpuSeconds(process->processId());
        }
        return total;
    }
    ~Devsims() {
        for (const auto& process : processes) {
            process->terminate();
            process->waitForFinished(10'000);
        }
    }
};

struct Figures {
    bool ok = false;
    double elapsed = 0;
    double cliCpu = 0;
    double devsimCpu = 0;
};

Figures Run(const QString& folder, const QString& file, int dongles) {
    Figures figures;
    Devsims devsims;
    const QString erased = folder + QStringLiteral("/erased.dng");
    if (!devsims.Start(dongles, erased)) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return figures;
    }
    QStringList arguments{QStringLiteral("write"), QStringLiteral("--yes")};
    arguments << (dongles == 1 ? QStringLiteral("--port=") + devsims.paths.first()
                               : QStringLiteral("--ports=") + devsims.paths.join(u','))
              << file;
    if (dongles > 1) {
        arguments.removeAll(QStringLiteral("--yes"));
    }
    const double cpuBefore = ChildCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QProcess cli;
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(MARQUELL_CLI), arguments);
    const bool finished = cli.waitForFinished(300'000);
    figures.elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // Only the console programs end while we wait, so the growth is theirs.
    figures.cliCpu = ChildCpuSeconds() - cpuBefore;
    figures.devsimCpu = devsims.CpuSeconds();
    if (!finished || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "marquell-cli %s failed (exit %d):\n%s\n",
                     qPrintable(arguments.join(u' ')), cli.exitCode(),
                     cli.readAllStandardError().constData());
        return figures;
    }
    figures.ok = true;
    return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // A ZRC3 machine program of 32 KiB: the header magic, type 1, the machine range ending at the
    // file's end, and no page left erased.
    QByteArray bytes(kFileSize, '\0');
    for (qint64 i = 0; i < kFileSize; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0x7F);
    }
    const char header[] = {char(0xBB), 'Q', 'V', char(0xBF)};
    bytes.replace(0, 4, QByteArray(header, 4));
    bytes[10] = 1;
    bytes[11] = 0;
    const char end[4] = {0x00, 0x00, 0x7F, static_cast<char>(0xFF)};
    bytes.replace(84, 4, QByteArray(end, 4));
    const QString file = folder.path() + QStringLiteral("/prog.dng");
    QFile out(file);
    QFile erased(folder.path() + QStringLiteral("/erased.dng"));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
        !erased.open(QIODevice::WriteOnly)) {
        return 1;
    }
    out.close();
    erased.close();

    const Figures one = Run(folder.path(), file, 1);
    const Figures gang = Run(folder.path(), file, kGang);
    if (!one.ok || !gang.ok) {
        return 1;
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("file                      %lld bytes, erase + program and verify, 57600 baud\n",
                static_cast<long long>(kFileSize));
    std::printf("one dongle                %.3f s\n", one.elapsed);
    std::printf("%d dongles at once         %.3f s\n", kGang, gang.elapsed);
    std::printf("ratio                     %.4f (target <= 1.15)\n", gang.elapsed / one.elapsed);
    std::printf("console CPU, one          %.3f s = %.1f %% of one processor\n", one.cliCpu,
                100.0 * one.cliCpu / one.elapsed);
    std::printf("console CPU, %d at once    %.3f s = %.1f %% of one processor (%ld online)\n",
                kGang, gang.cliCpu, 100.0 * gang.cliCpu / gang.elapsed, cores);
    std::printf("simulators CPU, %d at once %.3f s = %.1f %% of one processor\n", kGang,
                gang.devsimCpu, 100.0 * gang.devsimCpu / gang.elapsed);
    return 0;
}
