// SPDX-License-Identifier: GPL-3.0-or-later
// Reads 64 KiB page by page from marquell-devsim ostrabox paced at 57600 baud and compares the
// time with what the bytes alone need on the wire. Targets: elapsed / wire <= 1.03, CPU share
// < 0.05 (the driver must sleep while it waits, not poll).

#include "OstraboxBench.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr qint32 kPages = 256;
    constexpr double kBaud = 57600;
    const OstraboxBenchResult result = ReadPagesFromDevsim(
        {QStringLiteral("ostrabox"), QStringLiteral("--pace"), QStringLiteral("57600")}, kPages);
    if (!result.ok) {
        return 1;
    }
    // Each page: 3 command bytes out, a status byte and 256 data bytes back, 10 bits a byte.
    const double wireSeconds = static_cast<double>(result.pages) * (3 + 1 + 256) * 10 / kBaud;
    std::printf("pages read          %lld (%lld bytes)\n", static_cast<long long>(result.pages),
                static_cast<long long>(result.pages) * 256);
    std::printf("elapsed             %.3f s\n", result.elapsedSeconds);
    std::printf("wire time           %.3f s\n", wireSeconds);
    std::printf("elapsed / wire      %.4f (target <= 1.03)\n", result.elapsedSeconds / wireSeconds);
    std::printf("CPU time            %.3f s\n", result.cpuSeconds);
    std::printf("CPU / elapsed       %.4f (target < 0.05)\n",
                result.cpuSeconds / result.elapsedSeconds);
    return 0;
}
