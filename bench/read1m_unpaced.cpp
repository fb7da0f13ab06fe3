// SPDX-License-Identifier: GPL-3.0-or-later
// Reads 1 MiB page by page from marquell-devsim ostrabox without pacing: what the program and
// the pseudo-terminal cost per page. Target: under 1 s.

#include "OstraboxBench.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    constexpr qint32 kPages = 4096;
    const OstraboxBenchResult result = ReadPagesFromDevsim({QStringLiteral("ostrabox")}, kPages);
    if (!result.ok) {
        return 1;
    }
    std::printf("pages read          %lld (%lld bytes)\n", static_cast<long long>(result.pages),
                static_cast<long long>(result.pages) * 256);
    std::printf("elapsed             %.3f s (target < 1 s)\n", result.elapsedSeconds);
    std::printf("per page            %.1f us\n", result.elapsedSeconds * 1e6 / kPages);
    std::printf("CPU / elapsed       %.4f\n", result.cpuSeconds / result.elapsedSeconds);
    return 0;
}
