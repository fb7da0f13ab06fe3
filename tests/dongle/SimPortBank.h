// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>

#include "SerialPort.h"
#include "SimPort.h"

// The one port object of a TDongleDriver in tests: each device name opens its own simulated
// port (one per device, kept for the whole test so its counts add up); names without a device
// fail to open, like a port another program holds.
class SimPortBank : public SerialPort {
public:
    explicit SimPortBank(SimClock& clock) : m_clock(clock) {}

    SimPort& Add(const QString& name, std::shared_ptr<SimDevice> device) {
        auto port = std::make_unique<SimPort>(std::move(device), m_clock);
        SimPort& added = *port;
        m_ports[name] = std::move(port);
        return added;
    }
    SimPort* Port(const QString& name) const {
        const auto it = m_ports.find(name);
        return it == m_ports.end() ? nullptr : it->second.get();
    }
    int OpenCalls() const { return m_openCalls; }

    bool Open(const QString& device, qint32 baudRate) override {
        ++m_openCalls;
        m_current = Port(device);
        return m_current != nullptr && m_current->Open(device, baudRate);
    }
    void Close() override {
        if (m_current != nullptr) {
            m_current->Close();
        }
    }
    bool IsOpen() const override { return m_current != nullptr && m_current->IsOpen(); }
    QString Device() const override { return m_current ? m_current->Device() : QString(); }
    bool Write(const quint8* data, qint64 count) override {
        return m_current != nullptr && m_current->Write(data, count);
    }
    qint64 Read(quint8* data, qint64 maxCount) override {
        return m_current != nullptr ? m_current->Read(data, maxCount) : 0;
    }
    qint64 BytesAvailable() const override {
        return m_current != nullptr ? m_current->BytesAvailable() : 0;
    }
    bool SetDtr(bool on) override { return m_current != nullptr && m_current->SetDtr(on); }
    bool SetRts(bool on) override { return m_current != nullptr && m_current->SetRts(on); }
    bool SetBreak(bool on) override { return m_current != nullptr && m_current->SetBreak(on); }
    bool Dsr() override { return m_current != nullptr && m_current->Dsr(); }
    bool TransmitFinished() override {
        return m_current == nullptr || m_current->TransmitFinished();
    }

private:
    SimClock& m_clock;
    std::map<QString, std::unique_ptr<SimPort>> m_ports;
    SimPort* m_current = nullptr;
    int m_openCalls = 0;
};
