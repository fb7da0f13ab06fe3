// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "SerialPort.h"

// The port the programs hand to the drivers. Open picks the line by the device name: "sim:…"
// names are opened through the virtual-device factory the simulator library installs, every other
// name is a real serial device. Every call goes to the line opened last. Each line it opens is
// asked for low latency: the byte protocols wait for a reply after every command, and a USB
// bridge's latency timer would add to every one of those waits.
class DevicePort : public SerialPort {
    Q_OBJECT

public:
    // Makes an unopened port for a "sim:" name (settings included); DevicePort then opens it with
    // the name and rate. Null, with `error` saying why, when there is no such device or its
    // settings cannot be used.
    using VirtualDeviceFactory =
        std::function<std::unique_ptr<SerialPort>(const QString& device, PortOpenError* error)>;

    static constexpr const char* kVirtualPrefix = "sim:";

    explicit DevicePort(QObject* parent = nullptr);
    ~DevicePort() override;

    // Installs (or with an empty function removes) the factory for "sim:" names, process-wide.
    static void SetVirtualDeviceFactory(VirtualDeviceFactory factory);
    static bool IsVirtual(const QString& device);

    bool Open(const QString& device, qint32 baudRate) override;
    PortOpenError OpenError() const override { return m_openError; }
    void Close() override;
    bool IsOpen() const override;
    QString Device() const override;

    bool Write(const quint8* data, qint64 count) override;
    qint64 Read(quint8* data, qint64 maxCount) override;
    qint64 BytesAvailable() const override;

    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    bool SetBreak(bool on) override;
    bool Dsr() override;

    bool TransmitFinished() override;
    bool RequestLowLatency() override;
    UsbBridge Bridge() const override;
    bool HungUp() const override;

private:
    void Adopt(std::unique_ptr<SerialPort> line, bool isVirtual);

    std::unique_ptr<SerialPort> m_line;
    bool m_lineIsVirtual = false;
    PortOpenError m_openError;
};
