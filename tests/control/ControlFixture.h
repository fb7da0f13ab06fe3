// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <memory>

#include "PortDirectory.h"
#include "ProgramState.h"
#include "RecordingShell.h"
#include "ResultCode.h"
#include "SimPort.h"
#include "VirtualPump.h"
#include "ZRC3Driver.h"
#include "Zrc3Device.h"

// A ZRC3 driver whose one port leads to a simulated control, on virtual time. Every listed port
// reaches the same control; which of them it answers on is steered through the control's answer
// rate and the ports' Ostrabox flags.
class ControlFixture {
public:
    ControlFixture() { state.pump = &pump; }

    static PortEntry Port(int number, bool ostrabox = false) {
        PortEntry entry;
        entry.number = number;
        entry.device = ostrabox ? QStringLiteral("sim:ostrabox") : QStringLiteral("sim:zrc3");
        entry.ostrabox = ostrabox;
        return entry;
    }

    void MakeDriver(qint32 lastComPort) {
        auto simPort = std::make_unique<SimPort>(device, pump);
        port = simPort.get();
        driver = std::make_unique<TZRC3Driver>(lastComPort, pump, std::move(simPort), [this] {
            return PortDirectory::FromEntries(ports);
        });
        state.controlDriver = driver.get();
    }

    // Search, pre-loader and main loader; what went over the wire so far is then forgotten.
    bool Connect() {
        if (driver == nullptr) {
            MakeDriver(1);
        }
        const bool ok = driver->Open(shell, state) == rcOk &&
                        driver->PreLoaderSenden() == TZRC3Driver::rcPreLoaderOk &&
                        driver->HauptLoaderSenden() == TZRC3Driver::rcMainLoaderOk;
        port->ClearWritten();
        return ok;
    }

    QByteArray Written() const { return port->Written(); }

    VirtualPump pump;
    std::shared_ptr<Zrc3Device> device = std::make_shared<Zrc3Device>();
    QList<PortEntry> ports = {Port(1)};
    SimPort* port = nullptr;
    std::unique_ptr<TZRC3Driver> driver;
    RecordingShell shell;
    ProgramState state;
};
