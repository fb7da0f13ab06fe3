// SPDX-License-Identifier: GPL-3.0-or-later
// Programs a 256 KiB machine range into marquell-devsim zrc3 paced at 125000 baud, through the
// real serial path (DevicePort, Qt event pump), and compares the time of the block write with what
// its bytes alone need on the wire. Target: elapsed / wire <= 1.10, and the program should sleep
// while it waits (CPU share printed).
//
// Timed: WriteControlMemory only (the loop of 32-byte block writes). The search, both loaders and
// the erase run before the clock starts; their times are printed separately.
//
// Wire time counted per block written: the frame out (3 address bytes, 16 words of 2 bytes with a
// separator before each word but the first, the frame end: 3 + 32 + 15 + 1 = 51 bytes) and the
// checksum byte back, 52 bytes of 10 bits each. The control answers only after the frame end has
// arrived, so these bytes cannot overlap on the wire.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "DongleFile.h"
#include "PortDirectory.h"
#include "ProgramState.h"
#include "QtEventPump.h"
#include "ResultCode.h"
#include "Shell.h"
#include "ZRC3Driver.h"

namespace {

constexpr double kBaud = 125000;
constexpr quint32 kMachineStart = 0x1000;
constexpr quint32 kMachineBytes = 256 * 1024;
constexpr quint32 kBlockBytes = 32;
constexpr double kBytesPerBlock = 3 + kBlockBytes + (kBlockBytes / 2 - 1) + 1 + 1;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Answers every question with yes and keeps the log off the terminal unless it reports a fault.
class BenchShell : public Shell {
public:
    void Log(const QString& line) override { lastLog = line; }
    void ProgressStart(qint32, bool) override {}
    // The write loop steps once after each block: the times between steps are the block times.
    void ProgressStep(qint32, bool) override { steps.push_back(clock.nsecsElapsed()); }
    void ProgressClear() override {}
    MessageAnswer Ask(const QString&, const QString&, MessageIcon,
                      MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    std::optional<QString> ChooseOpenFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<QString> ChooseSaveFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    void ShowHeaderDialog(const QString&, const HeaderLines&) override {}
    void ChooseWriteActions(WriteActions&) override {}
    QString ChooseMemorySize() override { return {}; }
    void SetBusy(bool) override {}

    QString lastLog;
    QElapsedTimer clock;
    std::vector<qint64> steps;
};

// Block times in microseconds at the given fraction of the sorted list.
double BlockUs(std::vector<qint64> durations, double fraction) {
    std::sort(durations.begin(), durations.end());
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(durations.size() - 1));
    return static_cast<double>(durations[index]) / 1e3;
}

// A ZRC3 program file: header in the data-range layout with range 3 = the machine range, and the
// range filled with pseudo-random bytes (no block of it is all 0xFF, so every block goes out).
bool WriteProgramFile(const QString& name) {
    QByteArray bytes(static_cast<int>(kMachineStart + kMachineBytes), char(0xFF));
    bytes.replace(0, 4, QByteArray("\xBB\x51\x56\xBF", 4));
    bytes[10] = 1;
    bytes[11] = 0;
    const quint32 end = kMachineStart + kMachineBytes - 1;
    for (int i = 0; i < 4; ++i) {
        bytes[80 + i] = char(kMachineStart >> (8 * (3 - i)));
        bytes[84 + i] = char(end >> (8 * (3 - i)));
    }
    quint32 seed = 0x2545F491;
    for (quint32 a = kMachineStart; a <= end; ++a) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        bytes[static_cast<int>(a)] = char(seed >> 24);
    }
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("machine.dng"));
    if (!folder.isValid() || !WriteProgramFile(fileName)) {
        std::fprintf(stderr, "cannot write the program file\n");
        return 1;
    }

    QProcess devsim;
    devsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    devsim.start(QStringLiteral(MARQUELL_DEVSIM),
                 {QStringLiteral("zrc3"), QStringLiteral("--pace"), QStringLiteral("125000"),
                  QStringLiteral("--rate"), QStringLiteral("125000"), QStringLiteral("--erase-ms"),
                  QStringLiteral("50")});
    if (!devsim.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        return 1;
    }
    while (!devsim.canReadLine() && devsim.waitForReadyRead(10'000)) {
    }
    const QString path = QString::fromLocal8Bit(devsim.readLine()).trimmed();

    // The pseudo-terminal stands for a port of an Ostrabox, where the control is searched at
    // 125000 baud first.
    PortEntry entry;
    entry.number = PortDirectory::kFirstPort;
    entry.device = path;
    entry.ostrabox = true;

    QtEventPump pump;
    BenchShell shell;
    ProgramState state;
    state.pump = &pump;
    TZRC3Driver driver(PortDirectory::kFirstPort, pump, std::make_unique<DevicePort>(),
                       [entry] { return PortDirectory::FromEntries({entry}); });
    state.controlDriver = &driver;
    state.machineStartAddress = kMachineStart;
    state.machineEndAddress = kMachineStart + kMachineBytes - 1;

    int status = 1;
    QElapsedTimer clock;
    clock.start();
    HeaderBuffer version{};
    if (driver.Open(shell, state) != rcOk) {
        std::fprintf(stderr, "no control on %s\n", qPrintable(path));
    } else if (driver.PreLoaderSenden() != TZRC3Driver::rcPreLoaderOk ||
               driver.HauptLoaderSenden() != TZRC3Driver::rcMainLoaderOk) {
        std::fprintf(stderr, "the loaders were not acknowledged\n");
    } else if (driver.GetOldVersionData(version) != TZRC3Driver::rcVersionDataOk ||
               driver.Erase() != TZRC3Driver::rcControlEraseOk) {
        std::fprintf(stderr, "version read or erase failed\n");
    } else if (state.memoryImage.Fill(), !LoadImageFile(state, shell, fileName)) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(fileName),
                     qPrintable(shell.lastLog));
    } else {
        const double setupSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double cpuBefore = CpuSeconds();
        clock.restart();
        // Loading the file stepped the progress too; only the write loop's steps count.
        shell.steps.clear();
        shell.steps.push_back(0);
        shell.clock.start();
        const quint8 result = WriteControlMemory(state, shell);
        const double elapsedSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double cpuSeconds = CpuSeconds() - cpuBefore;
        if (result != TZRC3Driver::rcBlockWriteOk) {
            std::fprintf(stderr, "block write failed: 0x%02X\n", result);
        } else {
            const double blocks = kMachineBytes / kBlockBytes;
            const double wireSeconds = blocks * kBytesPerBlock * 10 / kBaud;
            std::printf("rate                %.0f baud\n", kBaud);
            std::printf("search..erase       %.3f s (not timed below)\n", setupSeconds);
            std::printf("blocks written      %.0f (%u bytes, %.0f wire bytes a block)\n", blocks,
                        kMachineBytes, kBytesPerBlock);
            std::printf("elapsed             %.3f s\n", elapsedSeconds);
            std::printf("wire time           %.3f s\n", wireSeconds);
            std::printf("elapsed / wire      %.4f (target <= 1.10)\n",
                        elapsedSeconds / wireSeconds);
            std::printf("per block           %.1f us elapsed, %.1f us wire\n",
                        elapsedSeconds / blocks * 1e6, wireSeconds / blocks * 1e6);
            std::vector<qint64> durations;
            for (std::size_t i = 1; i < shell.steps.size(); ++i) {
                durations.push_back(shell.steps[i] - shell.steps[i - 1]);
            }
            if (!durations.empty()) {
                std::printf(
                    "block time          min %.0f, median %.0f, 90%% %.0f, 99%% %.0f, max %.0f "
                    "us\n",
                    BlockUs(durations, 0), BlockUs(durations, 0.5), BlockUs(durations, 0.9),
                    BlockUs(durations, 0.99), BlockUs(durations, 1));
            }
            std::printf("CPU time            %.3f s\n", cpuSeconds);
            std::printf("CPU / elapsed       %.4f\n", cpuSeconds / elapsedSeconds);
            status = 0;
        }
    }
    driver.Close();
    devsim.terminate();
    devsim.waitForFinished(10'000);
    return status;
}
