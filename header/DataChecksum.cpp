// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataChecksum.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>

#include "DongleHeader.h"
#include "HexText.h"
#include "MemoryImage.h"

namespace {

using Crc32Table = std::array<quint32, 256>;

constexpr Crc32Table MakeCrc32Table() {
    Crc32Table table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr Crc32Table kCrc32Table = MakeCrc32Table();

}  // namespace

QString DataChecksum::Sha256Hex() const {
    return QString::fromLatin1(sha256.toHex());
}

QString DataChecksum::Crc32Hex() const {
    return HexWord(crc32);
}

quint32 Crc32(const quint8* data, qint64 size, quint32 crc) {
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i) {
        crc = kCrc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

DataChecksum ChecksumOfData(const quint8* data, qint64 available, qint64 length) {
    DataChecksum checksum;
    checksum.length = std::max<qint64>(length, 0);
    const qint64 present = std::clamp<qint64>(available, 0, checksum.length);
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(QByteArrayView(reinterpret_cast<const char*>(data), present));
    checksum.crc32 = Crc32(data, present);
    static const QByteArray kErased(4096, char(0xFF));
    for (qint64 at = present; at < checksum.length; at += kErased.size()) {
        const qint64 count = std::min<qint64>(kErased.size(), checksum.length - at);
        sha.addData(QByteArrayView(kErased.constData(), count));
        checksum.crc32 =
            Crc32(reinterpret_cast<const quint8*>(kErased.constData()), count, checksum.crc32);
    }
    checksum.sha256 = sha.result();
    return checksum;
}

std::optional<DataChecksum> HeaderDataChecksum(const HeaderBuffer& header, const quint8* data,
                                               qint64 available) {
    const quint32 highest = GetHighestDataAddress(header);
    if (highest == 0) {
        return std::nullopt;
    }
    const qint64 length = std::min<qint64>(qint64{highest} + 1, MemoryImage::kSize);
    return ChecksumOfData(data, available, length);
}
