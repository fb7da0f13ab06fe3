// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSerialPort>
#include <QString>

#include "SerialPort.h"

// A real serial line (a USB adapter, an on-board UART or a pseudo-terminal) on Qt Serial Port:
// 8N1 at any rate, no flow control so that DTR and RTS stay under the program's control.
class QtSerialBackend : public SerialPort {
    Q_OBJECT

public:
    explicit QtSerialBackend(QObject* parent = nullptr);
    ~QtSerialBackend() override;

    bool Open(const QString& device, qint32 baudRate) override;
    PortOpenError OpenError() const override { return m_openError; }
    void Close() override;
    bool IsOpen() const override { return m_port.isOpen(); }
    QString Device() const override { return m_device; }

    bool Write(const quint8* data, qint64 count) override;
    qint64 Read(quint8* data, qint64 maxCount) override;
    qint64 BytesAvailable() const override;

    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    bool SetBreak(bool on) override;
    bool Dsr() override;

    bool TransmitFinished() override;
    bool RequestLowLatency() override;
    UsbBridge Bridge() const override { return m_bridge; }
    bool HungUp() const override;

private:
    void OnBytesWritten();
    // Bytes the terminal has received that Qt has not collected yet.
    qint64 UncollectedBytes() const;
    int Descriptor() const;

    // Finds out why the opening of `device` failed, after Qt said it did.
    void Diagnose(const QString& device);

    QSerialPort m_port;
    QString m_device;
    PortOpenError m_openError;
    UsbBridge m_bridge;
};
