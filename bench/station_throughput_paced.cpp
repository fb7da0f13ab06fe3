// SPDX-License-Identifier: GPL-3.0-or-later
// A station at the speed of the line: `marquell-cli write --station --log` against marquell-devsim
// ostrabox paced at 230400 baud with a 600 ms sector erase, whose operator plugs a blank dongle
// 500 ms after the last was pulled and pulls one 300 ms after the adapter went quiet. From the
// simulator's trace of every command and the station's log it prints three figures:
//   - the time a dongle needs on the wire (its bytes both ways, 10 bits each) plus its erase time;
//   - the time the station took per dongle (the RESULT record's seconds): target within 5 % of
//     the first;
//   - how long a plugged dongle waited until the station noticed it: target within 50 ms;
// and what watching the slot costs: the state checks per second while the slot is empty and the
// station's share of a processor.

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "StationBench.h"

namespace {

constexpr int kDongles = 12;
constexpr double kBaud = 230400;
constexpr double kEraseSeconds = 0.6;
constexpr qint64 kFileSize = 16 * 1024;

// Bytes on the wire for a command the trace names, both ways: command bytes out, status and data
// back. An erase also gets one busy byte per 500 ms.
qint64 WireBytes(const QString& command) {
    if (command == QLatin1String("44")) {
        return 1 + 1 + 5;
    }
    if (command == QLatin1String("46")) {
        return 3 + 1 + 1;
    }
    if (command == QLatin1String("49")) {
        return 3 + 1 + 256;
    }
    if (command == QLatin1String("4A")) {
        return 3 + 256 + 1;
    }
    return 2;
}

qint64 Ms(const QString& stamp) {
    return QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

struct Dongle {
    qint64 pluggedMs = 0;
    qint64 pulledMs = 0;
    qint64 wireBytes = 0;
    int erases = 0;
    int pagesWritten = 0;
    qint64 noticedMs = -1;
    double seconds = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prog.dng");
    const QString log = folder.path() + QStringLiteral("/line.log");
    const QString trace = folder.path() + QStringLiteral("/trace.txt");
    if (!folder.isValid() || !StationBench::WriteFile(file, StationBench::ProgramFile(kFileSize))) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QProcess devsim;
    const QString port = StationBench::StartDevsim(
        devsim, {QStringLiteral("ostrabox"), QStringLiteral("--pace"), QStringLiteral("230400"),
                 QStringLiteral("--dongles"), StationBench::BlankDongles(kDongles + 1),
                 QStringLiteral("--operator"), QStringLiteral("500:300"), QStringLiteral("--trace"),
                 trace});
    if (port.isEmpty()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return 1;
    }
    double cpu = 0;
    QElapsedTimer clock;
    clock.start();
    double elapsed = 0;
    // The wire trace of the station tells the program's own time apart from the line's: from the
    // last byte of a reply to the next command is the program's, from a command to the last byte
    // of its reply the line's and the adapter's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("marquell.wire.debug=true"));
    static const QRegularExpression kWire(
        QStringLiteral("^marquell\\.wire: ([0-9]+\\.[0-9]+) \\S+ ([<>]) "));
    bool inRun = false;
    int runsTraced = 0;
    double lastReply = -1;
    double ownSeconds = 0;
    qint64 watchStartMs = -1;
    double watchStartCpu = 0;
    double watchCpu = 0;
    qint64 watchMs = 0;
    const bool ran = StationBench::RunStation(
        {QStringLiteral("write"), QStringLiteral("--station"), QStringLiteral("--log"), log,
         QStringLiteral("--port"), port, file},
        kDongles,
        [&](int n, qint64 pid) {
            if (n == kDongles) {
                cpu = StationBench::CpuSeconds(pid);
                elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
            }
        },
        nullptr,
        [&](const QByteArray& line, qint64 pid) {
            if (line == "Dongle plugged in.") {
                inRun = true;
                lastReply = -1;
                ++runsTraced;
                if (watchStartMs >= 0) {
                    watchCpu += StationBench::CpuSeconds(pid) - watchStartCpu;
                    watchMs += clock.elapsed() - watchStartMs;
                    watchStartMs = -1;
                }
                return;
            }
            // From here until the next dongle the station only watches the slot.
            if (line == "Please pull the dongle.") {
                watchStartMs = clock.elapsed();
                watchStartCpu = StationBench::CpuSeconds(pid);
                return;
            }
            if (line.startsWith("Dongle no. ")) {
                inRun = false;
                return;
            }
            const QRegularExpressionMatch wire = kWire.match(QString::fromUtf8(line));
            // The first and the last dongle are left out below; so they are here.
            if (!inRun || !wire.hasMatch() || runsTraced < 2 || runsTraced >= kDongles) {
                return;
            }
            const double at = wire.captured(1).toDouble();
            if (wire.captured(2) == QLatin1String("<")) {
                lastReply = at;
            } else if (lastReply >= 0) {
                ownSeconds += at - lastReply;
                lastReply = -1;
            }
        },
        environment);
    devsim.terminate();
    devsim.waitForFinished(10'000);
    if (!ran) {
        return 1;
    }

    // The log: "<time>\t<device>\tDongle plugged in." and "… RESULT … seconds=S …", in order.
    struct Run {
        qint64 noticedMs = -1;
        qint64 endedMs = -1;
        double seconds = 0;
    };
    std::vector<Run> runs;
    QFile logFile(log);
    if (!logFile.open(QIODevice::ReadOnly)) {
        return 1;
    }
    static const QRegularExpression kSeconds(QStringLiteral(" seconds=([0-9.]+)"));
    for (const QByteArray& raw : logFile.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString text = line.section(u'\t', 2);
        if (text == QLatin1String("Dongle plugged in.")) {
            runs.push_back({});
            runs.back().noticedMs = Ms(line.section(u'\t', 0, 0));
        } else if (text.startsWith(QLatin1String("RESULT ")) && !runs.empty()) {
            runs.back().endedMs = Ms(line.section(u'\t', 0, 0));
            runs.back().seconds = kSeconds.match(text).captured(1).toDouble();
        }
    }

    // The trace: "<time> plug N blank", "<time> pull", "<time> 4A 0012", …; a command belongs to
    // the dongle whose run it falls into, from the moment it was noticed to its record.
    std::vector<Dongle> dongles;
    qint64 idleChecks = 0;
    qint64 idleMs = 0;
    qint64 emptySinceMs = -1;
    QFile traceFile(trace);
    if (!traceFile.open(QIODevice::ReadOnly)) {
        return 1;
    }
    for (const QByteArray& raw : traceFile.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString stamp = line.section(u' ', 0, 0);
        const QString event = line.section(u' ', 1);
        if (event.isEmpty()) {
            continue;
        }
        const qint64 at = Ms(stamp);
        if (event.startsWith(QLatin1String("plug "))) {
            if (emptySinceMs >= 0) {
                idleMs += at - emptySinceMs;
            }
            emptySinceMs = -1;
            dongles.push_back({});
            dongles.back().pluggedMs = at;
            continue;
        }
        if (event == QLatin1String("pull")) {
            if (!dongles.empty()) {
                dongles.back().pulledMs = at;
            }
            emptySinceMs = at;
            continue;
        }
        const QString command = event.section(u' ', 0, 0);
        if (emptySinceMs >= 0) {
            idleChecks += command == QLatin1String("44") ? 1 : 0;
            continue;
        }
        const size_t n = dongles.size() - 1;
        if (dongles.empty() || n >= runs.size() || at < runs[n].noticedMs ||
            (runs[n].endedMs >= 0 && at > runs[n].endedMs)) {
            continue;
        }
        dongles[n].wireBytes += WireBytes(command);
        dongles[n].erases += command == QLatin1String("46") ? 1 : 0;
        dongles[n].pagesWritten += command == QLatin1String("4A") ? 1 : 0;
    }
    for (size_t i = 0; i < dongles.size() && i < runs.size(); ++i) {
        dongles[i].noticedMs = runs[i].noticedMs;
        dongles[i].seconds = runs[i].seconds;
    }
    const size_t results = runs.size();

    // The first dongle waits for the station's start, the last for the interrupt: the ones
    // between are the line at work.
    double wire = 0;
    double took = 0;
    double notice = 0;
    double worstNotice = 0;
    double period = 0;
    int counted = 0;
    for (size_t i = 1; i + 1 < std::min(results, dongles.size()); ++i) {
        const Dongle& dongle = dongles[i];
        wire += static_cast<double>(dongle.wireBytes) * 10 / kBaud + dongle.erases * kEraseSeconds;
        took += dongle.seconds;
        const double waited = static_cast<double>(dongle.noticedMs - dongle.pluggedMs) / 1000.0;
        notice += waited;
        worstNotice = std::max(worstNotice, waited);
        period += static_cast<double>(dongles[i + 1].pluggedMs - dongle.pluggedMs) / 1000.0;
        ++counted;
    }
    if (counted == 0) {
        std::fprintf(stderr, "no dongle between the first and the last\n");
        return 1;
    }
    wire /= counted;
    took /= counted;
    notice /= counted;
    period /= counted;
    std::printf(
        "dongles measured        %d (16 KiB file, erase, program and verify, 230400 baud)\n",
        counted);
    std::printf("wire + erase per dongle %.3f s (%lld bytes on the wire, %d erase of 0.6 s)\n",
                wire, static_cast<long long>(dongles[1].wireBytes), dongles[1].erases);
    std::printf("time per dongle         %.3f s = %.1f %% over wire + erase (target <= 5 %%)\n",
                took, 100.0 * (took / wire - 1.0));
    std::printf("  of which the chip     %.3f s programming %d pages (0.8 ms each)\n",
                dongles[1].pagesWritten * 0.0008, dongles[1].pagesWritten);
    std::printf("  and the program       %.3f s from a reply's last byte to its next command\n",
                ownSeconds / counted);
    std::printf("plugged dongle noticed  %.0f ms on average, %.0f ms at most (target <= 50 ms)\n",
                notice * 1000, worstNotice * 1000);
    std::printf("plug to plug            %.3f s (the operator's hand: 0.3 s quiet, 0.5 s gap)\n",
                period);
    std::printf("empty slot              %.1f state checks a second\n",
                idleMs > 0 ? static_cast<double>(idleChecks) * 1000.0 / idleMs : 0.0);
    std::printf(
        "station CPU, watching   %.1f %% of one processor (%.2f s in %.1f s of an empty or "
        "finished slot)\n",
        watchMs > 0 ? 100.0 * watchCpu * 1000.0 / static_cast<double>(watchMs) : 0.0, watchCpu,
        static_cast<double>(watchMs) / 1000.0);
    std::printf("station CPU, all        %.2f s in %.1f s (with the wire trace on)\n", cpu,
                elapsed);
    return 0;
}
