// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DongleDriverConcrete.h"
#include "ModemLineTrace.h"
#include "UsbBridge.h"

// The dongle wired straight to an RS232 port: the driver clocks the flash chip's serial bus itself
// on the modem lines. DTR carries the data out and frames each command, the break state of TXD is
// the clock, DSR (inverted) brings the data back and RTS powers the dongle. It knows one chip only,
// 1 MiB in 4096 pages of 256 bytes.
class TDongleDriverDirect : public TDongleDriverConcrete {
public:
    TDongleDriverDirect(SerialPort& comDevice, EventPump& pump);

    ResultCode Connect() override;
    void Disconnect() override;
    // Also ends a streaming read that is still open, so that the identification command does not
    // land in the middle of it.
    ResultCode CheckState() override;
    ResultCode EraseAll() override;
    ResultCode EraseSector(qint32 sector) override;
    // Reading pages in order keeps one read command running across pages.
    ResultCode ReadPage(qint32 page, quint8* buffer) override;
    ResultCode WritePage(qint32 page, const quint8* buffer) override;

    // Whether the bits read through this bridge can be trusted: a bridge that keeps the modem
    // status it last received must say how often it receives one (see TransferByte); one whose
    // interval the system does not tell is refused, as Connect does.
    static bool CanReadThrough(const UsbBridge& bridge);
    // How long after the clock's last edge DSR is read through this bridge: 0 where a read asks
    // the line itself.
    static quint32 StatusWaitUs(const UsbBridge& bridge);

    bool IsConnected() const { return connected; }
    bool IsReadingCompleted() const { return readingCompleted; }
    qint32 GetReadingNextPage() const { return readingNextPage; }

private:
    // Line layer: the last state set on DTR and break is kept, and a call that would not change the
    // line is not made (on a USB adapter every call is a round trip). An unknown state is always
    // set for real. False when the port refused the change.
    enum class LineState : quint8 { Unknown, Off, On };
    template <typename Set>
    bool SetLine(LineState& state, bool on, Set set);
    bool SetDtr(bool on);
    bool SetBreak(bool on);
    void ForgetLineStates();

    // Bit and byte layer. TransferByte reads the byte the chip clocks back; SendByte only clocks
    // out, without a read of DSR per bit, for the commands, addresses and data the chip takes.
    quint8 TransferByte(quint8 out);
    void SendByte(quint8 out);
    quint8 ClockByte(quint8 out, bool readBack);
    void SendAddress(qint32 page);

    // Command layer. DTR set outside the clock frames a command: each change is in the trace.
    void SetFrameDtr(bool on);
    void Select();
    void Deselect();
    void PowerOn();
    void PowerOff();
    void EndRead();
    void CommandFrame(quint8 command);
    bool WaitUntilReady(quint32 timeoutMs);

    bool connected = false;
    bool readingCompleted = true;
    qint32 readingNextPage = 0;

    LineState m_dtr = LineState::Unknown;
    LineState m_break = LineState::Unknown;
    // Through a bridge that keeps the modem status it last received: the wait before each read
    // of DSR (see StatusWaitUs); 0 elsewhere.
    quint32 m_statusWaitUs = 0;
    // The lines and bytes in the wire trace; every operation starts by asking whether it is on.
    ModemLineTrace m_trace;
    // Line calls the port refused, counted so that the trace can say which bytes they hit.
    quint32 m_refusedCalls = 0;
};
