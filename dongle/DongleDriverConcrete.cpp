// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleDriverConcrete.h"

#include <array>
#include <cstring>

#include "EventPump.h"

namespace {

constexpr int kVerifyAttempts = 3;

// 2^shift as a 32-bit signed size. Geometry that would not fit is refused when it is received, so
// the shift here always lies within 0..30.
qint32 PowerOfTwo(qint32 shift) {
    return static_cast<qint32>(quint32{1} << (static_cast<quint32>(shift) & 31U));
}

}  // namespace

TDongleDriverConcrete::TDongleDriverConcrete(SerialPort& comDevice, EventPump& eventPump)
    : comPortDevice(comDevice), pump(eventPump) {
    ResetGeometry();
}

ResultCode TDongleDriverConcrete::WritePageVerified(qint32 page, const quint8* buffer) {
    ResultCode result = rcVerifyNotOK;
    for (int attempt = 0; attempt < kVerifyAttempts && result == rcVerifyNotOK; ++attempt) {
        result = WritePage(page, buffer);
        if (result != rcOk) {
            break;
        }
        std::array<quint8, kPageSize> readBack{};
        result = ReadPage(page, readBack.data());
        if (result == rcOk && std::memcmp(readBack.data(), buffer, kPageSize) != 0) {
            result = rcVerifyNotOK;
        }
    }
    return result;
}

qint32 TDongleDriverConcrete::GetSizePage() const {
    return PowerOfTwo(pageToAddressShift);
}

qint32 TDongleDriverConcrete::GetSizeSubsector() const {
    return PowerOfTwo(pageToAddressShift + subsectorToPageShift);
}

qint32 TDongleDriverConcrete::GetSizeSector() const {
    return PowerOfTwo(pageToAddressShift + sectorToPageShift);
}

qint32 TDongleDriverConcrete::GetSizeMemory() const {
    return PowerOfTwo(pageToAddressShift + memsizeToPageShift);
}

qint32 TDongleDriverConcrete::GetMaxAddress() const {
    return GetSizeMemory() - 1;
}

void TDongleDriverConcrete::ResetGeometry() {
    pageToAddressShift = 0;
    subsectorToPageShift = 0;
    sectorToPageShift = 0;
    memsizeToPageShift = 0;
    maxPage = 0;
    maxSubsector = 0;
    maxSector = 0;
}

void TDongleDriverConcrete::DelayMs(quint32 ms) {
    pump.DelayMs(ms);
}

void TDongleDriverConcrete::DelayUs(quint32 us) {
    if (us == 0) {
        return;
    }
    pump.SpinUs(us);
}
