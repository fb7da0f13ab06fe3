// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the station benches: a dongle file to program, marquell-devsim ostrabox with an
// operator who plugs and pulls dongles, and `marquell-cli write --station` on it as a process,
// watched line by line until it has done a number of dongles.

#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace StationBench {

// A ZRC3 machine program of `size` bytes: the header magic, type 1, the machine range ending at
// the file's end, and no page left erased (every page is programmed and verified).
inline QByteArray ProgramFile(qint64 size) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0x7F);
    }
    const char magic[] = {char(0xBB), 'Q', 'V', char(0xBF)};
    bytes.replace(0, 4, QByteArray(magic, 4));
    bytes[10] = 1;
    bytes[11] = 0;
    const quint32 end = static_cast<quint32>(size - 1);
    const char range[4] = {char(end >> 24), char(end >> 16), char(end >> 8), char(end)};
    bytes.replace(84, 4, QByteArray(range, 4));
    return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// "blank,blank,…": `count` erased dongles for --dongles.
inline QString BlankDongles(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QStringLiteral("blank");
    }
    return list.join(u',');
}

// Starts marquell-devsim with `arguments`; the pseudo-terminal's path, empty when it failed.
inline QString StartDevsim(QProcess& devsim, const QStringList& arguments) {
    devsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devsim.start(QStringLiteral(MARQUELL_DEVSIM), arguments);
    if (!devsim.waitForStarted()) {
        return {};
    }
    while (!devsim.canReadLine() && devsim.waitForReadyRead(10'000)) {
    }
    return QString::fromLocal8Bit(devsim.readLine()).trimmed();
}

// Resident memory of a process in KiB, from /proc; -1 when it cannot be read.
inline qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// CPU time of a running process in seconds, from /proc.
inline double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs marquell-cli with `arguments` until its stderr said "Dongle no. N: " for N = `dongles`,
// calling `atDongle(n, pid)` as each dongle's line comes and `atLine` with every line; then
// interrupts it (it finishes the dongle in hand) and waits for its end. False when it ended early
// or failed to start.
inline bool RunStation(
    const QStringList& arguments, int dongles,
    const std::function<void(int n, qint64 pid)>& atDongle, QByteArray* stdoutBytes = nullptr,
    const std::function<void(const QByteArray& line, qint64 pid)>& atLine = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.setStandardInputFile(QProcess::nullDevice());
    cli.setReadChannel(QProcess::StandardError);
    cli.start(QStringLiteral(MARQUELL_CLI), arguments);
    if (!cli.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_CLI);
        return false;
    }
    QByteArray partial;
    QByteArray out;
    int done = 0;
    const auto takeLines = [&]() {
        out += cli.readAllStandardOutput();
        partial += cli.readAllStandardError();
        qsizetype end = 0;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QByteArray line = partial.left(end);
            partial.remove(0, end + 1);
            if (atLine) {
                atLine(line, cli.processId());
            }
            if (line.startsWith("Dongle no. ")) {
                ++done;
                atDongle(done, cli.processId());
            }
        }
    };
    while (done < dongles) {
        if (!cli.waitForReadyRead(600'000) && cli.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "marquell-cli ended after %d dongles:\n%s\n", done,
                         partial.constData());
            return false;
        }
        takeLines();
    }
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    cli.waitForFinished(120'000);
    takeLines();
    if (stdoutBytes != nullptr) {
        *stdoutBytes = out;
    }
    return cli.exitStatus() == QProcess::NormalExit;
}

}  // namespace StationBench
