// SPDX-License-Identifier: GPL-3.0-or-later
// A station that runs for a week: `marquell-cli write --station --json --log --records` against
// marquell-devsim ostrabox, unpaced and with instant erases, into which 10,000 blank dongles are
// plugged one after another: each pulled when the station asks for it, the next plugged when it
// waits (by SIGUSR1, so that no dongle is pulled in the middle of its run however loaded the
// machine is). Prints the station's resident memory after 100, 1,000, 5,000 and
// 10,000 dongles; target: after 10,000 within 1 MiB of after 100. Then checks that the JSON object
// and the records are all there: one record per dongle, none twice.
//
// The count can be given as the first argument (default 10000) for a shorter try.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <map>

#include "StationBench.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int dongles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10'000;
    if (dongles < 100) {
        std::fprintf(stderr, "at least 100 dongles\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prog.dng");
    const QString log = folder.path() + QStringLiteral("/line.log");
    const QString records = folder.path() + QStringLiteral("/line.jsonl");
    if (!folder.isValid() || !StationBench::WriteFile(file, StationBench::ProgramFile(16 * 1024))) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    QProcess devsim;
    const QString port = StationBench::StartDevsim(
        devsim, {QStringLiteral("ostrabox"), QStringLiteral("--erase-ms"), QStringLiteral("0"),
                 QStringLiteral("--dongles"), StationBench::BlankDongles(dongles + 1)});
    if (port.isEmpty()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return 1;
    }

    std::map<int, qint64> residentKiB;
    QElapsedTimer clock;
    clock.start();
    QByteArray json;
    const bool ran = StationBench::RunStation(
        {QStringLiteral("write"), QStringLiteral("--station"), QStringLiteral("--json"),
         QStringLiteral("--log"), log, QStringLiteral("--records"), records,
         QStringLiteral("--port"), port, file},
        dongles,
        [&](int n, qint64 pid) {
            if (n == 100 || n == 1'000 || n == 5'000 || n == dongles) {
                residentKiB[n] = StationBench::ResidentKiB(pid);
                std::fprintf(stderr, "%d dongles, %.0f s\n", n,
                             static_cast<double>(clock.elapsed()) / 1000.0);
            }
        },
        &json,
        [&devsim](const QByteArray& line, qint64) {
            // The hand at the adapter: pulls and plugs as the station asks.
            if (line == "Please pull the dongle." ||
                line == "Waiting for a dongle in the adapter ...") {
                ::kill(static_cast<pid_t>(devsim.processId()), SIGUSR1);
            }
        });
    devsim.terminate();
    devsim.waitForFinished(10'000);
    if (!ran) {
        return 1;
    }

    const QJsonObject report = QJsonDocument::fromJson(json).object();
    const QJsonObject station = report.value(QStringLiteral("station")).toObject();
    QFile lines(records);
    QSet<qint64> numbers;
    qint64 recordCount = 0;
    if (lines.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : lines.readAll().split('\n')) {
            if (!line.isEmpty()) {
                ++recordCount;
                numbers.insert(QJsonDocument::fromJson(line)
                                   .object()
                                   .value(QStringLiteral("number"))
                                   .toInteger());
            }
        }
    }

    std::printf("dongles                 %d (16 KiB each, erase, program and verify)\n", dongles);
    for (const auto& [n, kib] : residentKiB) {
        std::printf("resident after %-6d   %lld KiB\n", n, static_cast<long long>(kib));
    }
    const qint64 growth = residentKiB[dongles] - residentKiB[100];
    std::printf("growth 100 -> %d      %lld KiB (target <= 1024)\n", dongles,
                static_cast<long long>(growth));
    std::printf(
        "JSON object             %lld bytes, good %d, failed %d, lastDongles %lld\n",
        static_cast<long long>(json.size()), station.value(QStringLiteral("good")).toInt(),
        station.value(QStringLiteral("failed")).toInt(),
        static_cast<long long>(station.value(QStringLiteral("lastDongles")).toArray().size()));
    std::printf("records                 %lld lines, %lld numbers (1 to %lld expected)\n",
                static_cast<long long>(recordCount), static_cast<long long>(numbers.size()),
                static_cast<long long>(station.value(QStringLiteral("good")).toInt() +
                                       station.value(QStringLiteral("failed")).toInt()));
    return 0;
}
