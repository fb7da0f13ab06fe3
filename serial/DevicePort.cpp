// SPDX-License-Identifier: GPL-3.0-or-later
#include "DevicePort.h"

#include "QtSerialBackend.h"
#include "SerialWire.h"

namespace {

DevicePort::VirtualDeviceFactory& Factory() {
    static DevicePort::VirtualDeviceFactory factory;
    return factory;
}

}  // namespace

DevicePort::DevicePort(QObject* parent) : SerialPort(parent) {}

DevicePort::~DevicePort() = default;

void DevicePort::SetVirtualDeviceFactory(VirtualDeviceFactory factory) {
    Factory() = std::move(factory);
}

bool DevicePort::IsVirtual(const QString& device) {
    return device.startsWith(QLatin1String(kVirtualPrefix));
}

bool DevicePort::Open(const QString& device, qint32 baudRate) {
    Close();
    m_openError = {};
    if (IsVirtual(device)) {
        std::unique_ptr<SerialPort> line;
        if (Factory()) {
            line = Factory()(device, &m_openError);
        }
        if (!line) {
            if (!m_openError.Failed()) {
                m_openError.cause = PortFailure::UnknownVirtualDevice;
            }
            return false;
        }
        Adopt(std::move(line), true);
    } else if (!m_line || m_lineIsVirtual) {
        // The real line is kept between openings; a search opens up to twenty ports in a row.
        Adopt(std::make_unique<QtSerialBackend>(), false);
    }
    const bool opened = m_line->Open(device, baudRate);
    if (!opened) {
        m_openError = m_line->OpenError();
        return false;
    }
    const bool lowLatency = m_line->RequestLowLatency();
    qCDebug(lcWire).noquote() << WireStamp() << device
                              << (lowLatency ? "low latency on"
                                             : "low latency refused by the port");
    return true;
}

void DevicePort::Adopt(std::unique_ptr<SerialPort> line, bool isVirtual) {
    m_line = std::move(line);
    m_lineIsVirtual = isVirtual;
    connect(m_line.get(), &SerialPort::readyRead, this, &SerialPort::readyRead);
    connect(m_line.get(), &SerialPort::transmitEmpty, this, &SerialPort::transmitEmpty);
}

void DevicePort::Close() {
    if (m_line) {
        m_line->Close();
    }
}

bool DevicePort::IsOpen() const {
    return m_line && m_line->IsOpen();
}

QString DevicePort::Device() const {
    return m_line ? m_line->Device() : QString();
}

bool DevicePort::Write(const quint8* data, qint64 count) {
    return m_line && m_line->Write(data, count);
}

qint64 DevicePort::Read(quint8* data, qint64 maxCount) {
    return m_line ? m_line->Read(data, maxCount) : 0;
}

qint64 DevicePort::BytesAvailable() const {
    return m_line ? m_line->BytesAvailable() : 0;
}

bool DevicePort::SetDtr(bool on) {
    return m_line && m_line->SetDtr(on);
}

bool DevicePort::SetRts(bool on) {
    return m_line && m_line->SetRts(on);
}

bool DevicePort::SetBreak(bool on) {
    return m_line && m_line->SetBreak(on);
}

bool DevicePort::Dsr() {
    return m_line && m_line->Dsr();
}

bool DevicePort::TransmitFinished() {
    return m_line && m_line->TransmitFinished();
}

bool DevicePort::RequestLowLatency() {
    return m_line && m_line->RequestLowLatency();
}

UsbBridge DevicePort::Bridge() const {
    return m_line ? m_line->Bridge() : UsbBridge();
}

bool DevicePort::HungUp() const {
    return m_line && m_line->HungUp();
}
