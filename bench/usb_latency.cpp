// SPDX-License-Identifier: GPL-3.0-or-later
// What a USB serial bridge's latency timer costs the byte protocols, and what asking the port for
// low latency wins back. The in-process simulators sit behind a simulated bridge with the common
// 16 ms timer (usb-latency=16) on a paced line, on the real clock:
//
//   1. 64 KiB read page by page from sim:ostrabox at 57600 baud;
//   2. 64 KiB written into sim:zrc3 in 32-byte blocks at 125000 baud (the block write loop only).
//
// Each runs twice with the same driver code: through DevicePort, which asks every port it opens
// for low latency (the bridge's timer then runs at 1 ms), and on the simulated port directly,
// which nobody asks. Printed: elapsed time, the time the bytes alone need on the wire, and their
// ratio. Goal with the request: at most 1.05 x wire time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "DongleDriver.h"
#include "DongleFile.h"
#include "PortDirectory.h"
#include "ProgramState.h"
#include "QtEventPump.h"
#include "ResultCode.h"
#include "Shell.h"
#include "SimClock.h"
#include "SimPort.h"
#include "VirtualDevices.h"
#include "ZRC3Driver.h"

namespace {

constexpr quint32 kUsbLatencyMs = 16;
constexpr qint32 kReadBaud = 57600;
constexpr qint32 kReadPages = 64 * 1024 / 256;
constexpr qint32 kControlBaud = 125000;
constexpr quint32 kMachineStart = 0x1000;
constexpr quint32 kMachineBytes = 64 * 1024;
constexpr quint32 kBlockBytes = 32;
// A block on the wire: 3 address bytes, 16 words with a separator before all but the first, the
// frame end, and the checksum byte back.
constexpr double kBytesPerBlock = 3 + kBlockBytes + (kBlockBytes / 2 - 1) + 1 + 1;

struct Figures {
    bool ok = false;
    double elapsed = 0;
    double wire = 0;
};

// The port a driver is given: DevicePort opening the "sim:" name (and asking for low latency),
// or the simulated port itself with the same settings, which nobody asks.
std::unique_ptr<SerialPort> PortFor(const QString& name, bool request, qint32 pace) {
    if (request) {
        return std::make_unique<DevicePort>();
    }
    auto port = std::make_unique<SimPort>(VirtualDevices::Find(name), RealSimClock());
    port->SetPace(pace);
    port->SetUsbLatency(kUsbLatencyMs);
    return port;
}

Figures ReadDongle(bool request) {
    const QString name =
        QStringLiteral("sim:ostrabox?usb-latency=%1&pace=%2").arg(kUsbLatencyMs).arg(kReadBaud);
    QtEventPump pump;
    TDongleDriver driver(1, pump, PortFor(name, request, kReadBaud),
                         [name] { return PortDirectory::FromList({name}); });
    Figures figures;
    if (driver.Open(nullptr) != rcOk) {
        std::fprintf(stderr, "no dongle found on %s\n", qPrintable(name));
        return figures;
    }
    quint8 page[256];
    QElapsedTimer clock;
    clock.start();
    figures.ok = true;
    for (qint32 n = 0; n < kReadPages && figures.ok; ++n) {
        figures.ok = driver.ReadPage(n, page) == rcOk;
    }
    figures.elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    driver.Close();
    // Each page: 3 command bytes out, a status byte and 256 data bytes back, 10 bits a byte.
    figures.wire = kReadPages * (3 + 1 + 256) * 10.0 / kReadBaud;
    return figures;
}

// Answers every question with yes; the log stays quiet unless something fails.
class BenchShell : public Shell {
public:
    void Log(const QString& line) override { lastLog = line; }
    void ProgressStart(qint32, bool) override {}
    void ProgressStep(qint32, bool) override {}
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
};

// A ZRC3 program whose machine range holds pseudo-random bytes (no block of it is erased, so every
// block goes out).
bool WriteProgramFile(const QString& fileName) {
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
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Figures WriteControl(bool request, const QString& fileName) {
    const QString name = QStringLiteral("sim:zrc3?usb-latency=%1&pace=%2&rate=%2&erase-ms=50")
                             .arg(kUsbLatencyMs)
                             .arg(kControlBaud);
    // The control is reached through an Ostrabox, where it is searched at 125000 baud first.
    PortEntry entry;
    entry.number = PortDirectory::kFirstPort;
    entry.device = name;
    entry.ostrabox = true;

    QtEventPump pump;
    BenchShell shell;
    ProgramState state;
    state.pump = &pump;
    TZRC3Driver driver(PortDirectory::kFirstPort, pump, PortFor(name, request, kControlBaud),
                       [entry] { return PortDirectory::FromEntries({entry}); });
    state.controlDriver = &driver;
    state.machineStartAddress = kMachineStart;
    state.machineEndAddress = kMachineStart + kMachineBytes - 1;

    Figures figures;
    HeaderBuffer version{};
    if (driver.Open(shell, state) != rcOk ||
        driver.PreLoaderSenden() != TZRC3Driver::rcPreLoaderOk ||
        driver.HauptLoaderSenden() != TZRC3Driver::rcMainLoaderOk ||
        driver.GetOldVersionData(version) != TZRC3Driver::rcVersionDataOk ||
        driver.Erase() != TZRC3Driver::rcControlEraseOk) {
        std::fprintf(stderr, "the control on %s did not come up: %s\n", qPrintable(name),
                     qPrintable(shell.lastLog));
        return figures;
    }
    state.memoryImage.Fill();
    if (!LoadImageFile(state, shell, fileName)) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(fileName));
        return figures;
    }
    QElapsedTimer clock;
    clock.start();
    figures.ok = WriteControlMemory(state, shell) == TZRC3Driver::rcBlockWriteOk;
    figures.elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    driver.Close();
    figures.wire = (kMachineBytes / kBlockBytes) * kBytesPerBlock * 10 / kControlBaud;
    return figures;
}

void Print(const char* what, const Figures& with, const Figures& without) {
    std::printf("%s\n", what);
    std::printf("  wire time                 %8.3f s\n", with.wire);
    std::printf("  with the low-latency request     %8.3f s  elapsed / wire %.4f (goal <= 1.05)\n",
                with.elapsed, with.elapsed / with.wire);
    std::printf("  without it (timer %2u ms)         %8.3f s  elapsed / wire %.4f\n", kUsbLatencyMs,
                without.elapsed, without.elapsed / without.wire);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    VirtualDevices::Register();
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("machine.dng"));
    if (!folder.isValid() || !WriteProgramFile(fileName)) {
        std::fprintf(stderr, "cannot write the program file\n");
        return 1;
    }

    const Figures readWith = ReadDongle(true);
    const Figures readWithout = ReadDongle(false);
    const Figures writeWith = WriteControl(true, fileName);
    const Figures writeWithout = WriteControl(false, fileName);
    if (!readWith.ok || !readWithout.ok || !writeWith.ok || !writeWithout.ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf(
        "USB bridge with a %u ms latency timer (1 ms once the port asked for low latency)\n",
        kUsbLatencyMs);
    Print("64 KiB dongle read, sim:ostrabox at 57600 baud, 256 pages", readWith, readWithout);
    Print("64 KiB control write, sim:zrc3 at 125000 baud, 2048 blocks of 32 bytes", writeWith,
          writeWithout);
    return 0;
}
