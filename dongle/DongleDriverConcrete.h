// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "ResultCode.h"

class EventPump;
class SerialPort;

// Abstract base of the dongle drivers (through the Ostrabox, and wired directly). Holds the port
// object the driver talks through (not owned; the drivers share the front end's one port), the
// waits, and the flash geometry: pages, subsectors, sectors and memory size, all powers of two.
// An adapter implements the device operations; a page written and read back comes with them.
class TDongleDriverConcrete {
public:
    // The page of every dongle the program knows; ReadPage and WritePage take buffers of this size.
    static constexpr qint32 kPageSize = 256;

    TDongleDriverConcrete(SerialPort& comDevice, EventPump& pump);
    virtual ~TDongleDriverConcrete() = default;

    TDongleDriverConcrete(const TDongleDriverConcrete&) = delete;
    TDongleDriverConcrete& operator=(const TDongleDriverConcrete&) = delete;

    virtual ResultCode Connect() = 0;
    virtual void Disconnect() = 0;
    virtual ResultCode CheckState() = 0;
    virtual ResultCode EraseAll() = 0;
    virtual ResultCode EraseSector(qint32 sector) = 0;
    // `buffer` holds one page (kPageSize bytes).
    virtual ResultCode ReadPage(qint32 page, quint8* buffer) = 0;
    virtual ResultCode WritePage(qint32 page, const quint8* buffer) = 0;
    // WritePage, then ReadPage to compare; a page that reads back different is written again, up
    // to three times in all (rcVerifyNotOK after the third). An adapter whose protocol can verify
    // a page by itself overrides this.
    virtual ResultCode WritePageVerified(qint32 page, const quint8* buffer);

    qint32 GetSizePage() const;
    qint32 GetSizeSubsector() const;
    qint32 GetSizeSector() const;
    qint32 GetSizeMemory() const;
    qint32 GetMaxAddress() const;
    qint32 GetMaxPage() const { return maxPage; }
    qint32 GetMaxSubsector() const { return maxSubsector; }
    qint32 GetMaxSector() const { return maxSector; }

    // Asked while a device keeps the driver waiting with no end in sight (an adapter that keeps
    // saying busy); true ends the wait with rcStopped. Empty: such waits are not ended early.
    void SetStopQuery(std::function<bool()> query) { stopQuery = std::move(query); }

protected:
    void ResetGeometry();
    void DelayMs(quint32 ms);
    void DelayUs(quint32 us);

    SerialPort& comPortDevice;
    EventPump& pump;
    std::function<bool()> stopQuery;

    qint32 pageToAddressShift = 0;
    qint32 subsectorToPageShift = 0;
    qint32 sectorToPageShift = 0;
    qint32 memsizeToPageShift = 0;
    qint32 maxPage = 0;
    qint32 maxSubsector = 0;
    qint32 maxSector = 0;
};
