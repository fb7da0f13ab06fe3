// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the Ostrabox benches: starts marquell-devsim ostrabox, finds it with the dongle
// driver over the real serial path and reads pages, measuring time and this process's CPU use.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <memory>

#include "DevicePort.h"
#include "DongleDriver.h"
#include "QtEventPump.h"

struct OstraboxBenchResult {
    bool ok = false;
    qint64 pages = 0;
    double elapsedSeconds = 0;
    double cpuSeconds = 0;
};

inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reads `pages` pages from page 0 from a devsim Ostrabox started with `devsimArguments`.
inline OstraboxBenchResult ReadPagesFromDevsim(const QStringList& devsimArguments, qint32 pages) {
    OstraboxBenchResult result;
    QProcess devsim;
    devsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devsim.start(QStringLiteral(MARQUELL_DEVSIM), devsimArguments);
    if (!devsim.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return result;
    }
    while (!devsim.canReadLine() && devsim.waitForReadyRead(10'000)) {
    }
    const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();

    QtEventPump pump;
    TDongleDriver driver(1, pump, std::make_unique<DevicePort>(), [path] {
        return qEnvironmentVariableIsSet("MARQUELL_PORTS") ? PortDirectory::FromEnvironment()
                                                           : PortDirectory::FromList({path});
    });
    const ResultCode found = driver.Open(nullptr);
    if (found != rcOk) {
        std::fprintf(stderr, "no dongle found on %s: %d\n", qPrintable(path), found);
    } else {
        quint8 buffer[256];
        QElapsedTimer clock;
        const double cpuBefore = CpuSeconds();
        clock.start();
        result.ok = true;
        for (qint32 page = 0; page < pages; ++page) {
            if (driver.ReadPage(page, buffer) != rcOk) {
                std::fprintf(stderr, "reading page %d failed\n", page);
                result.ok = false;
                break;
            }
            ++result.pages;
        }
        result.elapsedSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        result.cpuSeconds = CpuSeconds() - cpuBefore;
    }
    driver.Close();
    devsim.terminate();
    devsim.waitForFinished(10'000);
    return result;
}
