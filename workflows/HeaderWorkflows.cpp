// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeaderWorkflows.h"

#include <algorithm>
#include <cstring>

#include "DongleDriver.h"
#include "DongleFile.h"
#include "HeaderDecoder.h"
#include "InputFile.h"
#include "Reporting.h"
#include "Shell.h"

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

bool ReadHeaderFromFile(ProgramState& state, Shell& shell, const QString& fileName) {
    // Read access only: a write-protected dongle file still shows its header.
    InputFile file(fileName, DongleFileWait(state));
    if (!file.Open()) {
        ReportUnreadable(state, shell, file, fileName);
        return false;
    }
    shell.Log(state.Text(QStringLiteral("ReadingFileHeader")));

    // Collected apart first, so that a read that fails half way leaves the buffer as it was.
    HeaderBuffer bytes;
    qint64 total = 0;
    while (total < kHeaderSize) {
        const qint64 count =
            file.Read(reinterpret_cast<char*>(bytes.data()) + total, kHeaderSize - total);
        if (count < 0) {
            ReportUnreadable(state, shell, file, fileName);
            return false;
        }
        if (count == 0) {
            break;
        }
        total += count;
    }
    std::copy_n(bytes.begin(), total, state.headerBuffer.begin());
    return true;
}

void ShowHeader(ProgramState& state, Shell& shell, const QString& caption) {
    const DecodedHeader decoded = DecodeHeader(state.headerBuffer, state.messageLanguage,
                                               state.MarkerExists(QStringLiteral("AddressWin.txt")),
                                               state.listAllProgramVersions);
    if (decoded.controlTypeCode) {
        state.controlTypeCode = *decoded.controlTypeCode;
    }
    if (decoded.machineStartAddress) {
        state.machineStartAddress = *decoded.machineStartAddress;
    }
    if (decoded.machineEndAddress) {
        state.machineEndAddress = *decoded.machineEndAddress;
    }
    if (decoded.shown) {
        shell.ShowHeaderDialog(caption, decoded.lines);
    }
}
