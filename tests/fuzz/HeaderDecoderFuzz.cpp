// SPDX-License-Identifier: GPL-3.0-or-later
// The header decoder on any 4096 bytes, with the access routines probed at any offset.
//
// Input: byte 0 chooses the options (language = byte % 3 + 1, bit 2 AddressWin.txt, bit 3
// listAllProgramVersions); bytes 1..2 a probe offset (signed, high byte first) and byte 3 a probe
// width for the access routines; the header follows from byte 4, a short one padded with zeros.

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>

#include "DongleHeader.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "HeaderDecoder.h"

namespace {

// True only when all `count` bytes from `offset` lie in the header (the last byte touched is
// offset + count - 1); a count of zero or less is never inside.
bool Inside(qint64 offset, qint64 count) {
    return count >= 1 && offset >= 0 && offset + count - 1 < kHeaderSize;
}

// Every character must be ASCII 32..126; an empty text passes.
bool Printable(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; });
}

// Widths reach 7 and offsets any signed 16-bit value, so reads wider than four bytes and outside
// the header are probed as well.
void ProbeAccessRoutines(const HeaderBuffer& header, qint32 offset, qint32 width) {
    const bool inside = Inside(offset, width);
    for (const bool bigEndian : {false, true}) {
        const quint32 value = ReadHeaderNumber(header, offset, width, bigEndian);
        FUZZ_CHECK(inside || value == 0);
        // A 1..3 byte number must fit in that many bytes; width 4 is left out because shifting by
        // 32 is undefined.
        if (width >= 1 && width < 4) {
            FUZZ_CHECK(value < (quint32{1} << (8 * width)));
        }
    }
    if (inside && width <= 4) {
        // The two byte orders read the same bytes, one the mirror of the other.
        const quint32 little = ReadHeaderNumber(header, offset, width, false);
        const quint32 big = ReadHeaderNumber(header, offset, width, true);
        // Swapping all four bytes puts the first header byte on top, and the shift drops the
        // unused low bytes: bytes 0x12 0x34 at width 2 give little 0x3412, swapped 0x12340000,
        // shifted by 16 to 0x1234, the big-endian read.
        FUZZ_CHECK(qbswap(little) >> (32 - 8 * width) == big);
    }

    const QString text = ReadHeaderText(header, offset, width);
    FUZZ_CHECK(inside || text.isEmpty());
    FUZZ_CHECK(text.size() <= std::max(width, 0));
    FUZZ_CHECK(Printable(text));

    for (const bool yearFirst : {false, true}) {
        // A date needs six bytes from the offset; whichever field order, a shown date has ten
        // characters, starts with "20" and has dashes at positions 4 and 7.
        const QString date = ReadHeaderDate(header, offset, yearFirst);
        FUZZ_CHECK(Inside(offset, 6) || date.isEmpty());
        if (!date.isEmpty()) {
            FUZZ_CHECK(date.size() == 10 && date.startsWith(QLatin1String("20")) &&
                       date[4] == u'-' && date[7] == u'-');
        }
    }
}

// One description line, one per set low control bit, one per set low permission bit, one for a
// non-empty text at 112, program lines, then class lines. Example: controls 0x05, permissions
// 0x07, 2 programs, 0 classes, empty text, listing all: 1 + 2 + 2 + 0 + (4 + 1) + 2 = 12.
qint32 ExpectedSectionContents(const HeaderBuffer& header, bool listAllProgramVersions) {
    const quint8 controls = header[118] & 0x07;
    const quint8 permissions = header[119];
    const qint32 programs = header[120];
    const qint32 classes = header[121];
    qint32 lines = 1;  // the dongle description
    lines += std::popcount(controls);
    lines += std::popcount(static_cast<quint8>(permissions & 0x03));
    lines += ReadHeaderText(header, 112, 6).isEmpty() ? 0 : 1;
    if (listAllProgramVersions && programs > 0) {
        lines += 2 * programs + ((permissions & 0x04) != 0 ? 1 : 0);
    } else {
        lines += 3;
    }
    lines += classes > 0 ? classes : 2;
    return lines;
}

void CheckDecoded(const HeaderBuffer& header, int language, bool addressWin, bool listAll) {
    const DecodedHeader decoded = DecodeHeader(header, language, addressWin, listAll);
    const HeaderLines& lines = decoded.lines;
    FUZZ_CHECK(decoded.shown == HasHeaderMagic(header));
    FUZZ_CHECK(lines.pointersShown == addressWin);

    if (!decoded.shown) {
        // Nothing shown, and nothing left for the control programming.
        FUZZ_CHECK(lines.format.size() == 1 && lines.contents.isEmpty() &&
                   lines.pointers.isEmpty());
        FUZZ_CHECK(!decoded.controlTypeCode && !decoded.machineStartAddress &&
                   !decoded.machineEndAddress);
        return;
    }

    const quint32 type = ReadHeaderNumber(header, kHeaderTypeOffset, 2, false);
    const bool section = type == 4 || type == 5;
    FUZZ_CHECK(lines.format.size() == (addressWin ? 4 : 2));
    // Pointer lines appear only with AddressWin.txt: 10 for the section types 4 and 5, 14 for the
    // others.
    FUZZ_CHECK(lines.pointers.size() == (addressWin ? (section ? 10 : 14) : 0));

    if (section) {
        FUZZ_CHECK(lines.contents.size() == ExpectedSectionContents(header, listAll));
        FUZZ_CHECK(!decoded.machineStartAddress && !decoded.machineEndAddress);
        const quint8 controls = header[118] & 0x07;
        if (controls == 0) {
            FUZZ_CHECK(!decoded.controlTypeCode);
        } else {
            // The highest supported control type decides.
            const qint32 expected = (controls & 0x04) ? 200 : (controls & 0x02) ? 100 : 300;
            FUZZ_CHECK(decoded.controlTypeCode == expected);
        }
    } else {
        FUZZ_CHECK(lines.contents.size() == 6);
        FUZZ_CHECK(decoded.controlTypeCode == 0);
        // Both machine addresses are read as big-endian 32-bit numbers.
        FUZZ_CHECK(decoded.machineStartAddress ==
                   ReadHeaderNumber(header, kMachineStartOffset, 4, true));
        FUZZ_CHECK(decoded.machineEndAddress ==
                   ReadHeaderNumber(header, kMachineEndOffset, 4, true));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const quint8 options = input.Byte();
    const qint32 probeOffset = input.Signed16();
    // Width 0..7, so zero and widths above four bytes come up too.
    const qint32 probeWidth = input.Byte() % 8;

    // Zero-initialized, so a short input leaves the rest of the header zero; Bytes never takes
    // more than the header holds.
    HeaderBuffer header{};
    const QByteArray bytes = input.Bytes(header.size());
    std::memcpy(header.data(), bytes.constData(), static_cast<size_t>(bytes.size()));

    const int language = options % 3 + 1;
    const bool addressWin = (options & 0x04) != 0;
    const bool listAll = (options & 0x08) != 0;
    CheckDecoded(header, language, addressWin, listAll);

    const quint32 type = ReadHeaderNumber(header, kHeaderTypeOffset, 2, false);
    // Valid means the magic plus a little-endian type of 1..5.
    FUZZ_CHECK(IsHeaderValid(header) == (HasHeaderMagic(header) && type >= 1 && type <= 5));

    // The highest end address ignores erased ones (all ones) and is at least every other one.
    const quint32 highest = GetHighestDataAddress(header);
    FUZZ_CHECK(highest != 0xFFFFFFFFu);
    // A highest address of 0 needs no matching end, which covers every end being erased.
    bool found = highest == 0;
    // The four end addresses, each read big-endian.
    for (const qint32 offset : {52, 68, 84, 100}) {
        const quint32 end = ReadHeaderNumber(header, offset, 4, true);
        if (end != 0xFFFFFFFFu) {
            FUZZ_CHECK(end <= highest);
            found = found || end == highest;
        }
    }
    FUZZ_CHECK(found);

    ProbeAccessRoutines(header, probeOffset, probeWidth);
    return 0;
}
