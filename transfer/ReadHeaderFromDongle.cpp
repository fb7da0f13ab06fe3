// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstring>

#include "DongleDriver.h"
#include "DongleHeader.h"

ResultCode ReadHeaderFromDongle(ProgramState& state) {
    return ReadHeaderFromDongle(state, {});
}

ResultCode ReadHeaderFromDongle(ProgramState& state, const PageReader& readPage) {
    TDongleDriver* driver = state.dongleDriver;
    if (driver == nullptr) {
        return rcDongleNotFound;
    }
    // Room for a page larger than the 256 bytes every known dongle has; only the first 256 bytes
    // of each page are taken, so the header stays 4096 bytes whatever page size a driver reports.
    quint8 page[512];
    if (driver->GetSizePage() > static_cast<qint32>(sizeof page)) {
        return rcCommandOutOfRange;
    }
    constexpr qint32 kHeaderPageSize = kHeaderSize / kHeaderPages;
    for (qint32 n = 0; n < kHeaderPages; ++n) {
        std::fill(std::begin(page), std::end(page), quint8{0xFF});
        const ResultCode result = readPage ? readPage(n, page) : driver->ReadPage(n, page);
        if (result != rcOk) {
            return result;
        }
        std::memcpy(state.headerBuffer.data() + n * kHeaderPageSize, page, kHeaderPageSize);
    }
    return rcOk;
}
