// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleDriverConnector.h"

#include <algorithm>
#include <cstring>

#include "EventPump.h"
#include "SerialPort.h"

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

// How many bytes of a reply that is none the search keeps to show: enough to tell noise of a
// wrong line rate from an echo, few enough for one line.
constexpr qsizetype kHeardShown = 8;

// A geometry a dongle can have: a page of at least two bytes, a memory of at least two pages and
// of less than 2 GiB, subsectors no larger than sectors and sectors no larger than the memory.
// Line noise read as geometry breaks one of these nearly always (shifts such as 0xF8).
bool GeometryCanBe(const quint8* geometry) {
    const int page = geometry[0];
    const int subsector = geometry[1];
    const int sector = geometry[2];
    const int memory = geometry[3];
    return page >= 1 && memory >= 1 && page + memory <= 30 && subsector <= sector &&
           sector <= memory;
}

// Whether the first reply to check state can come from an Ostrabox: a status byte of its protocol
// and, with a dongle it accepts, a geometry that can be. Without a usable dongle (19, 17) the
// adapter's geometry bytes mean nothing, but they are still shifts of a 32-bit size.
bool FromAnOstrabox(quint8 status, const quint8* geometry) {
    switch (status) {
        case rcOk:
            return GeometryCanBe(geometry);
        case rcDongleNotValid:
        case rcDongleNotConnected:
        case rcCommandNotSupported:
        case rcCommandOutOfRange:
        case rcCommandOutOfTime:
        case rcVerifyNotOK:
            return std::all_of(geometry, geometry + 4, [](quint8 shift) { return shift < 32; });
        default:
            return false;
    }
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

ResultCode TDongleDriverConnector::NoAnswer() {
    // Stopped in the middle of a reply, the rest of it is still on its way: like a reply that
    // never ended, the adapter has to identify itself again before it is believed.
    connected = false;
    if (wire.WaitsStopped()) {
        return rcStopped;
    }
    if (wire.HungUp()) {
        return rcPortHungUp;
    }
    return rcDongleNotFound;
}

ResultCode TDongleDriverConnector::ReadStatus() {
    quint8 status = 0;
    const SerialWire::Wait wait = wire.ReadByte(status, pump.NowMs() + kReplyGapMs);
    if (wait == SerialWire::Wait::Received) {
        return Status(status);
    }
    return NoAnswer();
}

ResultCode TDongleDriverConnector::ReadData(quint8* data, qint32 count) {
    if (wire.ReadExactly(data, count, kReplyGapMs)) {
        return rcOk;
    }
    return NoAnswer();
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
        case SerialWire::Wait::HungUp:
            break;
    }
    return NoAnswer();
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

QByteArray TDongleDriverConnector::IdentifyRequest() {
    return QByteArray(1, static_cast<char>(kCheckState));
}

ResultCode TDongleDriverConnector::Connect() {
    return CheckStateReply(true);
}

void TDongleDriverConnector::Disconnect() {
    connected = false;
}

ResultCode TDongleDriverConnector::CheckState() {
    return CheckStateReply(false);
}

ResultCode TDongleDriverConnector::CheckStateReply(bool identify) {
    if (identify) {
        m_heard.clear();
    }
    SendCommand(&kCheckState, 1);
    quint8 status = 0;
    if (wire.ReadByte(status, pump.NowMs() + kReplyGapMs) != SerialWire::Wait::Received) {
        return NoAnswer();
    }
    if (status == rcDongleNotFound) {
        // The adapter's own "nothing found" comes without geometry and counts as no answer.
        if (identify) {
            m_heard.append(static_cast<char>(status));
        }
        connected = false;
        return rcDongleNotFound;
    }
    quint8 geometry[kGeometryBytes] = {};
    qint64 got = 0;
    const bool whole = wire.ReadExactly(geometry, kGeometryBytes, kReplyGapMs, &got);
    if (identify) {
        m_heard.append(static_cast<char>(status));
        m_heard.append(reinterpret_cast<const char*>(geometry), got);
        if (whole && !FromAnOstrabox(status, geometry)) {
            // Noise goes on where a reply would end; a few more of its bytes tell it better.
            quint8 more[kHeardShown] = {};
            const qint64 extra = wire.Port().Read(more, kHeardShown - m_heard.size());
            m_heard.append(reinterpret_cast<const char*>(more), qMax<qint64>(extra, 0));
            m_heard.truncate(kHeardShown);
            connected = false;
            return rcDongleNotFound;
        }
    }
    if (!whole) {
        return NoAnswer();
    }
    ResultCode result = Status(status);
    if (result != rcDongleNotFound) {
        if (Addressable(geometry)) {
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
