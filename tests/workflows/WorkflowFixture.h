// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "ActionFrame.h"
#include "DongleDriver.h"
#include "DongleWorkflows.h"
#include "HeaderBuilder.h"
#include "OstraboxDevice.h"
#include "PortDirectory.h"
#include "ProgramState.h"
#include "RecordingShell.h"
#include "SimPort.h"
#include "SpiFlashOnModemLines.h"
#include "TestBytes.h"
#include "VirtualPump.h"

// A dongle header as the workflows look at it: the magic, a type and the end address of data
// range 1; everything else erased.
inline QByteArray DongleHeader(quint32 endAddress, quint16 type = 1) {
    return HeaderBuilder().Magic().Type(type).DataRangeEnd(1, endAddress).File();
}

// One dongle on COM1 (an Ostrabox by default, or a directly wired chip), the program state with
// the settings file's defaults, and a recording shell; time is virtual.
class WorkflowTest : public ::testing::Test {
public:
    // Ostrabox commands, for counting what reached the adapter.
    static constexpr quint8 kEraseSectorCommand = 0x46;
    static constexpr quint8 kReadPageCommand = 0x49;
    static constexpr quint8 kWritePageCommand = 0x4A;

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        state.programDirectory = folder.path() + u'/';
        state.pump = &pump;
        UseOstrabox();
    }

    void UseOstrabox(OstraboxDevice::Geometry geometry = OstraboxDevice::kDefaultGeometry) {
        box = std::make_shared<OstraboxDevice>(geometry);
        direct.reset();
        Attach(box);
    }
    // A directly wired chip, on a built-in port or behind a USB bridge whose control transfers
    // take `transferUs` each.
    void UseDirect(const UsbBridge& bridge = {}, quint32 transferUs = 0) {
        direct = std::make_shared<SpiFlashOnModemLines>();
        box.reset();
        Attach(direct, bridge, transferUs);
    }
    FlashChip& Chip() { return box != nullptr ? box->Chip() : direct->chip(); }

    // Runs a workflow inside the action frame, as a button would.
    void Run(const std::function<void()>& workflow) { RunAction(state, shell, workflow); }
    // The dongle workflows so, with what the user chose for the run.
    void Write(const WriteRequest& request = {}) {
        Run([&]() { RunWriteDongle(state, shell, request); });
    }
    void Read(const ReadRequest& request = {}) {
        Run([&]() { RunReadDongle(state, shell, request); });
    }
    void ReadDongleInfo() {
        Run([&]() { RunReadDongleInfo(state, shell); });
    }

    QString Path(const QString& name) const { return folder.path() + u'/' + name; }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Marker(const QString& name) { WriteFile(name, {}); }

    // The transcript with the measured time taken out.
    QStringList Transcript() const {
        QStringList lines = shell.transcript;
        static const QRegularExpression time(QStringLiteral("^log: Required Time = \\d+ sec$"));
        for (QString& line : lines) {
            if (time.match(line).hasMatch()) {
                line = QStringLiteral("log: Required Time = N sec");
            }
        }
        return lines;
    }
    int Count(const QString& line) const { return static_cast<int>(shell.transcript.count(line)); }

    // The first progress run (Start up to its Clear) whose Start has this display mode, from the
    // n-th such Start on.
    QList<RecordingShell::ProgressEvent> ProgressRun(bool hex, int n = 0) const {
        QList<RecordingShell::ProgressEvent> run;
        int starts = 0;
        bool inRun = false;
        for (const auto& event : shell.progress) {
            using Kind = RecordingShell::ProgressEvent::Kind;
            if (event.kind == Kind::Start && event.hex == hex && !inRun && starts++ == n) {
                inRun = true;
            }
            if (inRun) {
                run.append(event);
                if (event.kind == Kind::Clear) {
                    break;
                }
            }
        }
        return run;
    }

    QTemporaryDir folder;
    VirtualPump pump;
    std::shared_ptr<OstraboxDevice> box;
    std::shared_ptr<SpiFlashOnModemLines> direct;
    std::unique_ptr<TDongleDriver> driver;
    ProgramState state;
    RecordingShell shell;

    // Raises the stop flag, as the Cancel button would, at the first event handled after `line`
    // was logged.
    void CancelAfter(const QString& line) {
        shell.onLog = [this, line](const QString& logged) {
            if (logged == line) {
                pump.onEvents = [this]() { state.stopRequested = true; };
            }
        };
    }

private:
    void Attach(std::shared_ptr<SimDevice> device, const UsbBridge& bridge = {},
                quint32 transferUs = 0) {
        state.dongleDriver = nullptr;
        auto port = std::make_unique<SimPort>(std::move(device), pump);
        port->SetBridge(bridge, transferUs);
        driver = std::make_unique<TDongleDriver>(state.savedComPort, pump, std::move(port), []() {
            return PortDirectory::FromList({QStringLiteral("sim:dongle")});
        });
        driver->SetDriverTypes(3);
        state.dongleDriver = driver.get();
    }
};
