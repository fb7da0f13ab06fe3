// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleHeader.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr quint8 kHeaderMagic[4] = {0xBB, 0x51, 0x56, 0xBF};

// Whether the bytes offset .. offset + count - 1 all lie inside the header.
bool Inside(qint64 offset, qint64 count) {
    return count >= 1 && offset >= 0 && offset + count - 1 < kHeaderSize;
}

}  // namespace

void WriteHeaderMagic(HeaderBuffer& header) {
    std::copy(std::begin(kHeaderMagic), std::end(kHeaderMagic), header.begin());
}

quint32 ReadHeaderNumber(const HeaderBuffer& header, qint32 offset, qint32 width, bool bigEndian) {
    if (!Inside(offset, width)) {
        return 0;
    }
    quint32 value = 0;
    for (qint32 i = 0; i < width; ++i) {
        const qint32 index = bigEndian ? offset + i : offset + width - 1 - i;
        value = value * 256 + header[static_cast<size_t>(index)];
    }
    return value;
}

QString ReadHeaderText(const HeaderBuffer& header, qint32 offset, qint32 count) {
    QString text;
    if (!Inside(offset, count)) {
        return text;
    }
    for (qint32 i = offset; i < offset + count; ++i) {
        const quint8 byte = header[static_cast<size_t>(i)];
        if (byte >= 32 && byte <= 126) {
            text += QChar(byte);
        }
    }
    return text;
}

QString ReadHeaderDate(const HeaderBuffer& header, qint32 offset, bool yearFirst) {
    if (!Inside(offset, 6)) {
        return {};
    }
    QString pairs[3];
    for (qint32 i = 0; i < 6; ++i) {
        const quint8 byte = header[static_cast<size_t>(offset + i)];
        if (byte < '0' || byte > '9') {
            return {};
        }
        pairs[i / 2] += QChar(byte);
    }
    const QString& year = yearFirst ? pairs[0] : pairs[2];
    const QString& day = yearFirst ? pairs[2] : pairs[0];
    return QStringLiteral("20") + year + u'-' + pairs[1] + u'-' + day;
}

bool HasHeaderMagic(const HeaderBuffer& header) {
    return std::equal(std::begin(kHeaderMagic), std::end(kHeaderMagic), header.begin());
}

bool IsHeaderValid(const HeaderBuffer& header) {
    const quint32 type = ReadHeaderNumber(header, kHeaderTypeOffset, 2, false);
    return HasHeaderMagic(header) && type >= 1 && type <= 5;
}

quint32 GetHighestDataAddress(const HeaderBuffer& header) {
    quint32 highest = 0;
    for (const qint32 offset : {52, 68, 84, 100}) {
        const quint32 end = ReadHeaderNumber(header, offset, 4, true);
        if (end != 0xFFFFFFFFu && end > highest) {
            highest = end;
        }
    }
    return highest;
}
