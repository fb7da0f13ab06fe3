// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "DongleDriverConcrete.h"
#include "SerialWire.h"

// The dongle behind an Ostrabox: the adapter does the work on the flash chip itself and answers
// one-byte commands (big-endian page and sector numbers) with status bytes that are the program's
// result codes, repeating 24 while it is busy. It reports the geometry of the plugged dongle, so
// any dongle size the adapter supports works.
class TDongleDriverConnector : public TDongleDriverConcrete {
public:
    TDongleDriverConnector(SerialPort& comDevice, EventPump& pump);

    // The search's check state: only a reply that can come from an Ostrabox (a status byte it
    // sends, a geometry a dongle can have) counts; anything else is line noise, an echo or
    // another device, and counts as no answer (21). What came back is kept (Heard).
    ResultCode Connect() override;
    void Disconnect() override;
    // A geometry the program cannot address (pages other than 256 bytes, a memory of 2 GiB or
    // more, sectors or subsectors larger than the memory) is refused as an unknown dongle type.
    ResultCode CheckState() override;
    ResultCode EraseAll() override;
    ResultCode EraseSector(qint32 sector) override;
    ResultCode ReadPage(qint32 page, quint8* buffer) override;
    ResultCode WritePage(qint32 page, const quint8* buffer) override;

    bool IsConnected() const { return connected; }
    // The byte behind the last rcUnexpectedReply: a status byte the adapter's protocol does not
    // have.
    quint8 LastUnexpectedStatus() const { return unexpectedStatus; }
    // What the last Connect sent, and the first bytes that came back (empty: nothing).
    static QByteArray IdentifyRequest();
    const QByteArray& Heard() const { return m_heard; }

private:
    // `byte` as a status the adapter may send, or rcUnexpectedReply (the byte is kept).
    ResultCode Status(quint8 byte);
    // The check state exchange: `identify` refuses replies no Ostrabox sends.
    ResultCode CheckStateReply(bool identify);
    // 21, or rcPortHungUp when the line went away; the driver is not connected after either.
    ResultCode NoAnswer();
    // Waits for one status byte; 21 (and not connected) when none comes within a second.
    ResultCode ReadStatus();
    // Reads `count` bytes; 21 (and not connected) when a gap between them exceeds a second.
    ResultCode ReadData(quint8* data, qint32 count);
    // Reads status bytes while the adapter reports busy; the first other one, or rcStopped when
    // the stop query says so meanwhile.
    ResultCode ReadStatusAfterBusy();
    // Drops what came unasked, then sends the command's bytes in one write.
    void SendCommand(const quint8* bytes, qint64 count);
    void SendPageCommand(quint8 command, qint32 number);
    void SendWritePage(qint32 page, const quint8* buffer);

    SerialWire wire;
    bool connected = false;
    quint8 unexpectedStatus = 0;
    QByteArray m_heard;
};
