// SPDX-License-Identifier: GPL-3.0-or-later
// An adapter that never stops saying busy: the wait has no overall limit (a long erase is fine),
// but marquell-cli must keep its memory while the bytes pour in and end with 29 on the first
// Ctrl-C. The flooding adapter here is written apart from the simulators, straight on a
// pseudo-terminal, so that it shares no code with the program it tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "CliProcess.h"

// Whether this test (and so marquell-cli, built alike) runs under the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define MARQUELL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARQUELL_UNDER_ASAN 1
#endif
#endif

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
constexpr qint64 kMemoryLimitKiB = 64 * 1024;
// What the flood may add to what the program held when the erase began.
constexpr qint64 kFloodGrowthLimitKiB = 16 * 1024;
constexpr int kFloodMs = 1500;
constexpr qint64 kStopWithinMs = 1000;

// An Ostrabox as far as the search and the header read need one (identification, pages of 0xFF),
// which answers every erase or write with busy bytes as fast as the line takes them.
class FloodingAdapter {
public:
    ~FloodingAdapter() {
        m_quit = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_master >= 0) {
            ::close(m_master);
        }
    }

    bool Start(QString* path) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0) {
            return false;
        }
        *path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    qint64 BusyBytesSent() const { return m_busySent; }

private:
    void Serve() {
        const QByteArray busy(4096, char(0x18));
        QByteArray pending;
        bool flooding = false;
        while (!m_quit) {
            pollfd fd{m_master, short(POLLIN | (flooding || !pending.isEmpty() ? POLLOUT : 0)), 0};
            if (::poll(&fd, 1, 20) <= 0) {
                continue;
            }
            if ((fd.revents & POLLIN) != 0) {
                char command[512];
                const ssize_t n = ::read(m_master, command, sizeof command);
                // Commands arrive whole here (the program writes each in one go); the first byte
                // says which.
                if (n > 0 && !flooding) {
                    switch (static_cast<quint8>(command[0])) {
                        case 0x44:
                            pending.append(QByteArray("\x10\x08\x04\x08\x0C\x00", 6));
                            break;
                        case 0x49:
                            pending.append(char(0x10));
                            pending.append(QByteArray(256, char(0xFF)));
                            break;
                        default:
                            flooding = true;
                            break;
                    }
                }
            }
            if ((fd.revents & POLLOUT) != 0) {
                const QByteArray& out = pending.isEmpty() ? busy : pending;
                const ssize_t n = ::write(m_master, out.constData(), out.size());
                if (n > 0 && pending.isEmpty()) {
                    m_busySent += n;
                } else if (n > 0) {
                    pending.remove(0, n);
                }
            }
        }
    }

    int m_master = -1;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    std::atomic<qint64> m_busySent{0};
};

// The peak memory of a process so far, from the kernel's own count.
qint64 PeakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QRegularExpression line(QStringLiteral("^VmHWM:\\s*([0-9]+) kB"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

struct BusyRow {
    const char* name;
    bool flood;  // the flooding adapter on a pseudo-terminal, else the simulated busy-forever box
};

void PrintTo(const BusyRow& row, std::ostream* os) {
    *os << row.name;
}

class BusyWaitTest : public testing::TestWithParam<BusyRow> {};

TEST_P(BusyWaitTest, OneCtrlCEndsItWith29AndMemoryStaysSmall) {
    const BusyRow& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("head.dng"));
    ASSERT_TRUE(WriteFileBytes(file, ReadFileBytes(kSample).left(3000)));

    FloodingAdapter adapter;
    QString port = QStringLiteral("sim:ostrabox?fault=busyforever");
    if (row.flood) {
        ASSERT_TRUE(adapter.Start(&port));
    }

    QProcess cli;
    cli.setStandardInputFile(QProcess::nullDevice());
#if defined(MARQUELL_UNDER_ASAN)
    // The address sanitizer keeps freed memory in quarantine (256 MiB by default) to catch late
    // uses; under a flood that is memory the program does not hold. A small quarantine still
    // catches them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') +
                                                           QStringLiteral("quarantine_size_mb=8"));
    cli.setProcessEnvironment(environment);
#endif
    cli.start(CliPath(),
              {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--actions"),
               QStringLiteral("erase"), QStringLiteral("--port"), port, file});
    ASSERT_TRUE(cli.waitForStarted());
    QString err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(QStringLiteral("Erasing dongle memory ...")) && clock.elapsed() < 20'000 &&
           cli.state() == QProcess::Running) {
        cli.waitForReadyRead(100);
        err += QString::fromUtf8(cli.readAllStandardError());
    }
    ASSERT_TRUE(err.contains(QStringLiteral("Erasing dongle memory ..."))) << err.toStdString();

    // The adapter keeps it busy; the program waits, as it should for a long erase.
    const qint64 startKiB = PeakMemoryKiB(cli.processId());
    qint64 peakKiB = 0;
    clock.restart();
    while (clock.elapsed() < kFloodMs) {
        ASSERT_EQ(cli.state(), QProcess::Running) << "ended on its own\n" << err.toStdString();
        peakKiB = std::max(peakKiB, PeakMemoryKiB(cli.processId()));
        QThread::msleep(100);
    }
    peakKiB = std::max(peakKiB, PeakMemoryKiB(cli.processId()));
    RecordProperty("peak_kib", static_cast<int>(peakKiB));
    if (row.flood) {
        RecordProperty("busy_bytes", static_cast<int>(adapter.BusyBytesSent()));
        EXPECT_GT(adapter.BusyBytesSent(), 100'000) << "the flood did not get going";
    }

    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    clock.restart();
    const bool ended = cli.waitForFinished(10'000);
    const qint64 stopMs = clock.elapsed();
    err += QString::fromUtf8(cli.readAllStandardError());
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    ASSERT_TRUE(ended) << "still waiting 10 s after Ctrl-C\n" << err.toStdString();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 29) << err.toStdString();
    EXPECT_LT(stopMs, kStopWithinMs);
    EXPECT_TRUE(err.contains(QStringLiteral("Action stopped!"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Error: Do NOT use this dongle to boot a machine!")));
    EXPECT_GT(startKiB, 0);
    EXPECT_LT(peakKiB - startKiB, kFloodGrowthLimitKiB)
        << "memory marquell-cli took on in the flood";
#if !defined(MARQUELL_UNDER_ASAN)
    // Under the address sanitizer every library the program loads costs shadow memory besides.
    EXPECT_LT(peakKiB, kMemoryLimitKiB) << "peak memory of marquell-cli";
#endif
}

const BusyRow kRows[] = {
    {"FloodOfBusyBytes", true},
    {"SimulatedBusyForever", false},
};

INSTANTIATE_TEST_SUITE_P(BusyWait, BusyWaitTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<BusyRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
