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

// Polling intervals of a USB bridge's status reports waited before a read of DSR through it.
constexpr quint32 kStatusIntervalsWaited = 2;

}  // namespace

TDongleDriverDirect::TDongleDriverDirect(SerialPort& comDevice, EventPump& eventPump)
    : TDongleDriverConcrete(comDevice, eventPump), m_trace(comDevice) {}

// --- Line layer ---------------------------------------------------------------------------------

template <typename Set>
bool TDongleDriverDirect::SetLine(LineState& state, bool on, Set set) {
    const LineState wanted = on ? LineState::On : LineState::Off;
    if (state == wanted) {
        return true;
    }
    if (set(on)) {
        state = wanted;
        return true;
    }
    state = LineState::Unknown;
    ++m_refusedCalls;
    return false;
}

bool TDongleDriverDirect::SetDtr(bool on) {
    return SetLine(m_dtr, on, [this](bool value) { return comPortDevice.SetDtr(value); });
}

bool TDongleDriverDirect::SetBreak(bool on) {
    return SetLine(m_break, on, [this](bool value) { return comPortDevice.SetBreak(value); });
}

void TDongleDriverDirect::ForgetLineStates() {
    m_dtr = LineState::Unknown;
    m_break = LineState::Unknown;
}

// --- Bits and bytes -----------------------------------------------------------------------------

bool TDongleDriverDirect::CanReadThrough(const UsbBridge& bridge) {
    return !bridge.present || !bridge.statusCached || bridge.statusIntervalUs != 0;
}

quint32 TDongleDriverDirect::StatusWaitUs(const UsbBridge& bridge) {
    if (!bridge.present || !bridge.statusCached) {
        return 0;
    }
    // BEWARE: such a bridge (pl2303, ch341, cdc_acm) answers a read of DSR from the status it
    // last reported on its interrupt endpoint, which the host fetches once every polling
    // interval. The chip presents its next bit when the clock falls, so a read right after that
    // edge may still show the bit before: wrong data, and the same wrong data on every read, so
    // that reading twice does not catch it. The read waits until a report that shows the edge
    // must have come: one interval for the poll, and one more, since the driver asks for the
    // next report only after it has handled the last.
    return kStatusIntervalsWaited * bridge.statusIntervalUs;
}

quint8 TDongleDriverDirect::TransferByte(quint8 out) {
    return ClockByte(out, true);
}

void TDongleDriverDirect::SendByte(quint8 out) {
    ClockByte(out, false);
}

quint8 TDongleDriverDirect::ClockByte(quint8 out, bool readBack) {
    const RealTimeSection realTime;
    const quint32 refusedBefore = m_refusedCalls;
    quint8 in = 0;
    for (quint8 mask = 0x80; mask != 0; mask >>= 1) {
        // The wait for a bridge's status report comes before DTR is set, so that it never
        // stretches the DTR-off pulse of a 0 bit towards the time that ends a frame.
        if (readBack && m_statusWaitUs != 0) {
            pump.SleepUs(m_statusWaitUs);
        }
        SetDtr((out & mask) != 0);
        DelayUs(1);
        // The chip presents its bit before the clock edge; the line is inverted. Where the bit
        // is not needed, DSR is not read: through a USB bridge every read is a round trip.
        if (readBack && !comPortDevice.Dsr()) {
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
    m_trace.Byte(readBack ? in : out, readBack, static_cast<int>(m_refusedCalls - refusedBefore));
    return in;
}

void TDongleDriverDirect::SendAddress(qint32 page) {
    SendByte(static_cast<quint8>((page >> 8) & 0xFF));
    SendByte(static_cast<quint8>(page & 0xFF));
    SendByte(0x00);
}

// --- Commands -----------------------------------------------------------------------------------

void TDongleDriverDirect::SetFrameDtr(bool on) {
    // The bytes of a frame come before the change that ends it.
    m_trace.Flush();
    const bool changes = m_dtr != (on ? LineState::On : LineState::Off);
    const bool done = SetDtr(on);
    if (changes) {
        m_trace.Line(on ? QStringLiteral("DTR on (select)") : QStringLiteral("DTR off (deselect)"),
                     done);
    }
}

void TDongleDriverDirect::Select() {
    SetFrameDtr(true);
    DelayMs(kSelectMs);
}

void TDongleDriverDirect::Deselect() {
    SetFrameDtr(false);
    DelayMs(kDeselectMs);
}

void TDongleDriverDirect::PowerOn() {
    m_trace.Line(QStringLiteral("RTS on (power)"), comPortDevice.SetRts(true));
    DelayMs(kPowerOnMs);
}

void TDongleDriverDirect::PowerOff() {
    m_trace.Line(QStringLiteral("RTS off (power)"), comPortDevice.SetRts(false));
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
    SendByte(command);
    Deselect();
}

bool TDongleDriverDirect::WaitUntilReady(quint32 timeoutMs) {
    const quint64 deadline = pump.NowMs() + timeoutMs;
    Select();
    SendByte(kCmdReadStatus);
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
    m_trace.Begin();
    readingCompleted = true;
    readingNextPage = 0;
    // The port has just been (re)opened: what the lines were set to before is no longer known.
    ForgetLineStates();
    const UsbBridge bridge = comPortDevice.Bridge();
    m_statusWaitUs = StatusWaitUs(bridge);
    if (!CanReadThrough(bridge)) {
        // No bit read through it could be trusted; the dongle is not even powered.
        m_trace.Line(bridge.driver + QStringLiteral(" keeps DSR without telling how often it is "
                                                    "polled: not used"));
        connected = false;
        ResetGeometry();
        return rcDongleNotFound;
    }
    if (m_statusWaitUs != 0) {
        m_trace.Line(QStringLiteral("DSR read through %1: each bit waits %2 us for its report")
                         .arg(bridge.driver)
                         .arg(m_statusWaitUs));
    }
    PowerOn();
    // Opening the port raised DTR, which selects the chip, and TXD is its clock: the Ostrabox
    // probe the search sent on this port, or any byte before it, has clocked bits into a frame
    // the chip still holds open. Ending that frame first makes the identification start clean.
    Deselect();
    return CheckState();
}

void TDongleDriverDirect::Disconnect() {
    m_trace.Begin();
    PowerOff();
    connected = false;
}

ResultCode TDongleDriverDirect::CheckState() {
    m_trace.Begin();
    // The read workflows check the dongle right after their last page while the streaming read is
    // still running; the identification command must start a frame of its own.
    EndRead();

    Select();
    SendByte(kCmdReadIdentification);
    const quint8 manufacturer = TransferByte(kClockOutIdle);
    const quint8 memoryType = TransferByte(kClockOutIdle);
    const quint8 capacity = TransferByte(kClockOutIdle);
    qint32 id = memoryType * 256 + capacity;

    // Chips that do not know the identification command (or a line that reads all zero or all one)
    // still answer with their electronic signature.
    if (id == 0 || manufacturer == 0 || id == 0xFFFF || manufacturer == 0xFF) {
        Deselect();
        Select();
        SendByte(kCmdReadSignature);
        for (int i = 0; i < 3; ++i) {
            SendByte(kClockOutIdle);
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
    m_trace.Begin();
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
    m_trace.Begin();
    EndRead();
    CommandFrame(kCmdWriteEnable);
    Select();
    SendByte(kCmdSectorErase);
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
    m_trace.Begin();
    if (readingCompleted || page != readingNextPage) {
        Deselect();
        Select();
        SendByte(kCmdReadData);
        SendAddress(page);
    }
    // Otherwise the chip is still selected from the previous page and simply goes on.
    for (qint32 i = 0; i < kPageSize; ++i) {
        buffer[i] = TransferByte(kClockOutIdle);
    }
    // One line for each page, the frame still open.
    m_trace.Flush();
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
    m_trace.Begin();
    EndRead();
    CommandFrame(kCmdWriteEnable);
    Select();
    SendByte(kCmdPageProgram);
    SendAddress(page);
    for (qint32 i = 0; i < kPageSize; ++i) {
        SendByte(buffer[i]);
    }
    Deselect();
    return WaitUntilReady(kPageProgramTimeoutMs) ? rcOk : rcCommandOutOfTime;
}
