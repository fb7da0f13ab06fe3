// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleDriverConnector.h"

#include <cstring>

#include "EventPump.h"

namespace {

constexpr quint8 kCheckState = 0x44;
constexpr quint8 kEraseAll = 0x45;
constexpr quint8 kEraseSector = 0x46;
constexpr quint8 kReadPage = 0x49;
constexpr quint8 kWritePage = 0x4A;
constexpr qint32 kGeometryBytes = 5;
// The adapter must answer, or send the next byte of a reply, within this time; a busy adapter
// repeats 24 at least this often.
constexpr quint64 kReplyGapMs = 1000;

// Sizes are 32-bit signed throughout the program, and every page buffer holds 256 bytes.
bool Addressable(const quint8* geometry) {
    const int page = geometry[0];
    const int subsector = geometry[1];
    const int sector = geometry[2];
    const int memory = geometry[3];
    return page == 8 && page + memory <= 30 && subsector <= memory && sector <= memory;
}

}  // namespace

TDongleDriverConnector::TDongleDriverConnector(SerialPort& comDevice, EventPump& eventPump)
    : TDongleDriverConcrete(comDevice, eventPump), wire(comDevice, eventPump) {}

ResultCode TDongleDriverConnector::Status(quint8 byte) {
    // The status bytes the adapter's protocol has; the busy byte only where the command may keep
    // the adapter busy (ReadStatusAfterBusy skips it). Any other byte would pass for a result of
    // the program's own (a stop, a file error, a failed compare) and end the action with a false
    // meaning, so it is named as what it is.
    switch (byte) {
        case rcOk:
        case rcDongleNotValid:
        case rcDongleNotConnected:
        case rcDongleNotFound:
        case rcCommandNotSupported:
        case rcCommandOutOfRange:
        case rcCommandOutOfTime:
        case rcVerifyNotOK:
            return byte;
        default:
            unexpectedStatus = byte;
            return rcUnexpectedReply;
    }
}

ResultCode TDongleDriverConnector::ReadStatus() {
    quint8 status = 0;
    const SerialWire::Wait wait = wire.ReadByte(status, pump.NowMs() + kReplyGapMs);
    if (wait == SerialWire::Wait::Received) {
        return Status(status);
    }
    connected = false;
    return wait == SerialWire::Wait::Stopped ? rcStopped : rcDongleNotFound;
}

ResultCode TDongleDriverConnector::ReadData(quint8* data, qint32 count) {
    if (wire.ReadExactly(data, count, kReplyGapMs)) {
        return rcOk;
    }
    // Stopped in the middle of a reply, the rest of it is still on its way: like a reply that
    // never ended, the adapter has to identify itself again before it is believed.
    connected = false;
    return wire.WaitsStopped() ? rcStopped : rcDongleNotFound;
}

ResultCode TDongleDriverConnector::ReadStatusAfterBusy() {
    // No overall limit: a long erase is fine as long as the adapter keeps saying so. The user can
    // always end the wait; the adapter then is still busy and its late bytes would be taken for
    // replies, so the driver counts as disconnected until it identifies the adapter again.
    quint8 status = 0;
    switch (wire.ReadByteSkipping(rcBusy, status, kReplyGapMs, stopQuery)) {
        case SerialWire::Wait::Received:
            return Status(status);
        case SerialWire::Wait::Stopped:
            connected = false;
            return rcStopped;
        case SerialWire::Wait::TimedOut:
            break;
    }
    connected = false;
    return rcDongleNotFound;
}

void TDongleDriverConnector::SendCommand(const quint8* bytes, qint64 count) {
    // Whatever came since the last reply was not asked for (a late busy byte, noise after a power
    // glitch); read as the reply to this command it would shift every byte after it.
    wire.DiscardPending();
    wire.Write(bytes, count);
}

void TDongleDriverConnector::SendPageCommand(quint8 command, qint32 number) {
    // Only the low 16 bits travel, high byte first.
    const quint8 bytes[3] = {command, static_cast<quint8>((number >> 8) & 0xFF),
                             static_cast<quint8>(number & 0xFF)};
    SendCommand(bytes, sizeof bytes);
}

void TDongleDriverConnector::SendWritePage(qint32 page, const quint8* buffer) {
    quint8 bytes[3 + kPageSize];
    bytes[0] = kWritePage;
    bytes[1] = static_cast<quint8>((page >> 8) & 0xFF);
    bytes[2] = static_cast<quint8>(page & 0xFF);
    std::memcpy(bytes + 3, buffer, kPageSize);
    SendCommand(bytes, sizeof bytes);
}

ResultCode TDongleDriverConnector::Connect() {
    return CheckState();
}

void TDongleDriverConnector::Disconnect() {
    connected = false;
}

ResultCode TDongleDriverConnector::CheckState() {
    SendCommand(&kCheckState, 1);
    ResultCode result = ReadStatus();
    if (result != rcDongleNotFound && result != rcStopped) {
        quint8 geometry[kGeometryBytes] = {};
        const ResultCode data = ReadData(geometry, kGeometryBytes);
        if (data == rcDongleNotFound || data == rcStopped) {
            result = data;
        } else if (Addressable(geometry)) {
            pageToAddressShift = geometry[0];
            subsectorToPageShift = geometry[1];
            sectorToPageShift = geometry[2];
            memsizeToPageShift = geometry[3];
            maxPage = (1 << memsizeToPageShift) - 1;
            maxSubsector = (1 << (memsizeToPageShift - subsectorToPageShift)) - 1;
            maxSector = (1 << (memsizeToPageShift - sectorToPageShift)) - 1;
        } else if (result == rcOk) {
            // A dongle the program could only mis-address counts as one of an unknown type.
            result = rcDongleNotValid;
        }
        // Without a usable dongle (19, 17) the adapter's geometry bytes mean nothing; the
        // previous geometry stays.
    }
    connected = result != rcDongleNotFound && result != rcStopped;
    return result;
}

ResultCode TDongleDriverConnector::EraseAll() {
    if (!connected) {
        return rcDongleNotFound;
    }
    SendCommand(&kEraseAll, 1);
    return ReadStatusAfterBusy();
}

ResultCode TDongleDriverConnector::EraseSector(qint32 sector) {
    if (!connected) {
        return rcDongleNotFound;
    }
    SendPageCommand(kEraseSector, sector);
    return ReadStatusAfterBusy();
}

ResultCode TDongleDriverConnector::ReadPage(qint32 page, quint8* buffer) {
    if (!connected) {
        return rcDongleNotFound;
    }
    SendPageCommand(kReadPage, page);
    ResultCode result = ReadStatus();
    if (result == rcOk) {
        result = ReadData(buffer, kPageSize);
    }
    return result;
}

ResultCode TDongleDriverConnector::WritePage(qint32 page, const quint8* buffer) {
    if (!connected) {
        return rcDongleNotFound;
    }
    SendWritePage(page, buffer);
    return ReadStatusAfterBusy();
}
