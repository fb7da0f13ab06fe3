// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleDriverDirect.h"

#include "EventPump.h"
#include "RealTimeSection.h"
#include "SerialPort.h"

namespace {

// Serial-flash command bytes.
constexpr quint8 kCmdReadIdentification = 0x9F;
constexpr quint8 kCmdReadSignature = 0xAB;
constexpr quint8 kCmdWriteEnable = 0x06;
constexpr quint8 kCmdBulkErase = 0xC7;
constexpr quint8 kCmdSectorErase = 0xD8;
constexpr quint8 kCmdReadData = 0x03;
constexpr quint8 kCmdPageProgram = 0x02;
constexpr quint8 kCmdReadStatus = 0x05;

constexpr quint8 kStatusBusy = 0x01;
constexpr quint8 kClockOutIdle = 0xFF;  // dummy and read bytes

// The one chip this driver knows: type 0x20, capacity 0x14 (8 Mbit); its older signature byte.
constexpr qint32 kChipId = 0x2014;
constexpr quint8 kChipSignature = 0x13;

constexpr quint32 kSelectMs = 2;
constexpr quint32 kDeselectMs = 16;
constexpr quint32 kPowerOnMs = 1000;
constexpr quint32 kEraseSettleMs = 500;
constexpr quint32 kBulkEraseTimeoutMs = 20000;
constexpr quint32 kSectorEraseTimeoutMs = 6000;
constexpr quint32 kPageProgramTimeoutMs = 30;

}  // namespace

TDongleDriverDirect::TDongleDriverDirect(SerialPort& comDevice, EventPump& eventPump)
    : TDongleDriverConcrete(comDevice, eventPump) {}

// --- Line layer ---------------------------------------------------------------------------------

void TDongleDriverDirect::SetDtr(bool on) {
    const LineState wanted = on ? LineState::On : LineState::Off;
    if (m_dtr == wanted) {
        return;
    }
    m_dtr = comPortDevice.SetDtr(on) ? wanted : LineState::Unknown;
}

void TDongleDriverDirect::SetBreak(bool on) {
    const LineState wanted = on ? LineState::On : LineState::Off;
    if (m_break == wanted) {
        return;
    }
    m_break = comPortDevice.SetBreak(on) ? wanted : LineState::Unknown;
}

void TDongleDriverDirect::ForgetLineStates() {
    m_dtr = LineState::Unknown;
    m_break = LineState::Unknown;
}

// --- Bits and bytes -----------------------------------------------------------------------------

quint8 TDongleDriverDirect::TransferByte(quint8 out) {
    const RealTimeSection realTime;
    quint8 in = 0;
    for (quint8 mask = 0x80; mask != 0; mask >>= 1) {
        SetDtr((out & mask) != 0);
        DelayUs(1);
        // The chip presents its bit before the clock edge; the line is inverted.
        if (!comPortDevice.Dsr()) {
            in |= mask;
        }
        SetBreak(true);
        DelayUs(1);
        SetDtr(true);
        SetBreak(false);
        DelayUs(1);
    }
    // Between bytes, and as long as a frame stays open, DTR is on: a long DTR off ends the frame.
    SetDtr(true);
    return in;
}

void TDongleDriverDirect::SendAddress(qint32 page) {
    TransferByte(static_cast<quint8>((page >> 8) & 0xFF));
    TransferByte(static_cast<quint8>(page & 0xFF));
    TransferByte(0x00);
}

// --- Commands -----------------------------------------------------------------------------------

void TDongleDriverDirect::Select() {
    SetDtr(true);
    DelayMs(kSelectMs);
}

void TDongleDriverDirect::Deselect() {
    SetDtr(false);
    DelayMs(kDeselectMs);
}

void TDongleDriverDirect::PowerOn() {
    comPortDevice.SetRts(true);
    DelayMs(kPowerOnMs);
}

void TDongleDriverDirect::PowerOff() {
    comPortDevice.SetRts(false);
    Deselect();
}

void TDongleDriverDirect::EndRead() {
    if (!readingCompleted) {
        readingCompleted = true;
        Deselect();
    }
}

void TDongleDriverDirect::CommandFrame(quint8 command) {
    Select();
    TransferByte(command);
    Deselect();
}

bool TDongleDriverDirect::WaitUntilReady(quint32 timeoutMs) {
    const quint64 deadline = pump.NowMs() + timeoutMs;
    Select();
    TransferByte(kCmdReadStatus);
    // The chip repeats its status register for as long as the frame stays open. No events are
    // handled here: the chip is polled as fast as the line allows.
    quint8 status = TransferByte(kClockOutIdle);
    while ((status & kStatusBusy) != 0 && pump.NowMs() <= deadline) {
        status = TransferByte(kClockOutIdle);
    }
    Deselect();
    return (status & kStatusBusy) == 0;
}

ResultCode TDongleDriverDirect::Connect() {
    readingCompleted = true;
    readingNextPage = 0;
    // The port has just been (re)opened: what the lines were set to before is no longer known.
    ForgetLineStates();
    PowerOn();
    // Opening the port raised DTR, which selects the chip, and TXD is its clock: the Ostrabox
    // probe the search sent on this port, or any byte before it, has clocked bits into a frame
    // the chip still holds open. Ending that frame first makes the identification start clean.
    Deselect();
    return CheckState();
}

void TDongleDriverDirect::Disconnect() {
    PowerOff();
    connected = false;
}

ResultCode TDongleDriverDirect::CheckState() {
    // The read workflows check the dongle right after their last page while the streaming read is
    // still running; the identification command must start a frame of its own.
    EndRead();

    Select();
    TransferByte(kCmdReadIdentification);
    const quint8 manufacturer = TransferByte(kClockOutIdle);
    const quint8 memoryType = TransferByte(kClockOutIdle);
    const quint8 capacity = TransferByte(kClockOutIdle);
    qint32 id = memoryType * 256 + capacity;

    // Chips that do not know the identification command (or a line that reads all zero or all one)
    // still answer with their electronic signature.
    if (id == 0 || manufacturer == 0 || id == 0xFFFF || manufacturer == 0xFF) {
        Deselect();
        Select();
        TransferByte(kCmdReadSignature);
        for (int i = 0; i < 3; ++i) {
            TransferByte(kClockOutIdle);
        }
        const quint8 signature = TransferByte(kClockOutIdle);
        id = signature == kChipSignature ? kChipId : 0;
    }
    Deselect();

    const ResultCode result = id == kChipId ? rcOk : rcDongleNotFound;
    if (result == rcOk) {
        pageToAddressShift = 8;
        subsectorToPageShift = 4;
        sectorToPageShift = 8;
        memsizeToPageShift = 12;
        maxPage = 4095;
        maxSubsector = 255;
        maxSector = 15;
    } else {
        ResetGeometry();
    }
    connected = result == rcOk;
    return result;
}

ResultCode TDongleDriverDirect::EraseAll() {
    if (!connected) {
        return rcDongleNotFound;
    }
    EndRead();
    CommandFrame(kCmdWriteEnable);
    CommandFrame(kCmdBulkErase);
    if (!WaitUntilReady(kBulkEraseTimeoutMs)) {
        return rcCommandOutOfTime;
    }
    DelayMs(kEraseSettleMs);
    return rcOk;
}

ResultCode TDongleDriverDirect::EraseSector(qint32 sector) {
    if (!connected) {
        return rcDongleNotFound;
    }
    if (sector > maxSector) {
        return rcCommandOutOfRange;
    }
    EndRead();
    CommandFrame(kCmdWriteEnable);
    Select();
    TransferByte(kCmdSectorErase);
    SendAddress(sector << sectorToPageShift);
    Deselect();
    if (!WaitUntilReady(kSectorEraseTimeoutMs)) {
        return rcCommandOutOfTime;
    }
    DelayMs(kEraseSettleMs);
    return rcOk;
}

ResultCode TDongleDriverDirect::ReadPage(qint32 page, quint8* buffer) {
    if (!connected) {
        return rcDongleNotFound;
    }
    if (page > maxPage) {
        return rcCommandOutOfRange;
    }
    if (readingCompleted || page != readingNextPage) {
        Deselect();
        Select();
        TransferByte(kCmdReadData);
        SendAddress(page);
    }
    // Otherwise the chip is still selected from the previous page and simply goes on.
    for (qint32 i = 0; i < kPageSize; ++i) {
        buffer[i] = TransferByte(kClockOutIdle);
    }
    pump.ProcessEvents();
    readingCompleted = false;
    readingNextPage = (page + 1) & maxPage;
    return rcOk;
}

ResultCode TDongleDriverDirect::WritePage(qint32 page, const quint8* buffer) {
    if (!connected) {
        return rcDongleNotFound;
    }
    if (page > maxPage) {
        return rcCommandOutOfRange;
    }
    EndRead();
    CommandFrame(kCmdWriteEnable);
    Select();
    TransferByte(kCmdPageProgram);
    SendAddress(page);
    for (qint32 i = 0; i < kPageSize; ++i) {
        TransferByte(buffer[i]);
    }
    Deselect();
    return WaitUntilReady(kPageProgramTimeoutMs) ? rcOk : rcCommandOutOfTime;
}
