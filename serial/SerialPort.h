// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include "PortOpenError.h"
#include "UsbBridge.h"

// The one seam between the drivers and a serial line. Drivers hold a reference to the port object
// they were given and never see QSerialPort or a file descriptor; a simulated device is just
// another implementation. Every line call takes effect at once when it returns.
class SerialPort : public QObject {
    Q_OBJECT

public:
    explicit SerialPort(QObject* parent = nullptr) : QObject(parent) {}
    ~SerialPort() override = default;

    // Opens `device` (a path, or a "sim:" name) at `baudRate`, 8 data bits, no parity, 1 stop bit.
    // Any rate is accepted, including the non-standard 125000. False when the port cannot be
    // opened; the port is then closed.
    virtual bool Open(const QString& device, qint32 baudRate) = 0;
    // Why the last Open failed, as far as the system tells it (cause None after a success).
    virtual PortOpenError OpenError() const { return {}; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual QString Device() const = 0;

    // Hands the bytes over in one call; they leave in order. False when the port refused them.
    virtual bool Write(const quint8* data, qint64 count) = 0;
    bool WriteByte(quint8 value) { return Write(&value, 1); }
    // Reads up to `maxCount` received bytes without blocking; 0 when none are waiting.
    virtual qint64 Read(quint8* data, qint64 maxCount) = 0;
    virtual qint64 BytesAvailable() const = 0;

    // Modem lines. False when the call failed (the line state is then unknown); a line that the
    // device does not support fails its call, not the port.
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual bool SetBreak(bool on) = 0;
    virtual bool Dsr() = 0;

    // True when every byte handed to Write has left the port (not only the driver's queue).
    virtual bool TransmitFinished() = 0;

    // Asks the open port to hand received bytes over at once instead of gathering them (what
    // TIOCSSERIAL with ASYNC_LOW_LATENCY asks of a Linux serial driver: a USB serial bridge then
    // sends short packets after 1 ms rather than after its latency timer, 16 ms by default). False
    // when the port refuses; it works either way, only slower through such a bridge.
    virtual bool RequestLowLatency() { return false; }

    // The USB serial bridge behind the open port; nothing present for a built-in port.
    virtual UsbBridge Bridge() const { return {}; }

    // The line went away under the open port: the device was pulled, or the far end of a
    // terminal closed. Nothing more will arrive; only closing and opening again can help.
    virtual bool HungUp() const { return false; }

signals:
    // Received bytes are waiting.
    void readyRead();
    // Everything written so far has left the port.
    void transmitEmpty();
};
