// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers a technician compares a file and a dongle by.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include "DataChecksum.h"
#include "HeaderBuilder.h"
#include "MemoryImage.h"

namespace {

const quint8* Bytes(const QByteArray& data) {
    return reinterpret_cast<const quint8*>(data.constData());
}

TEST(Crc32Test, KnownValuesAndContinuation) {
    const QByteArray digits("123456789");
    EXPECT_EQ(Crc32(Bytes(digits), digits.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(Bytes(digits), 0), 0u);
    // Continued in two pieces it is the same number.
    EXPECT_EQ(Crc32(Bytes(digits) + 4, 5, Crc32(Bytes(digits), 4)), 0xCBF43926u);
}

TEST(ChecksumOfDataTest, BytesNotThereCountAsErased) {
    const QByteArray abc("abc");
    const DataChecksum plain = ChecksumOfData(Bytes(abc), 3, 3);
    EXPECT_EQ(plain.Sha256Hex(),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(plain.length, 3);

    // A short file and the same bytes followed by erased memory, across the padding's blocks.
    QByteArray padded = abc + QByteArray(5000, char(0xFF));
    const DataChecksum short_ = ChecksumOfData(Bytes(abc), 3, padded.size());
    const DataChecksum full = ChecksumOfData(Bytes(padded), padded.size(), padded.size());
    EXPECT_EQ(short_.sha256, full.sha256);
    EXPECT_EQ(short_.crc32, full.crc32);
    EXPECT_EQ(short_.sha256, QCryptographicHash::hash(padded, QCryptographicHash::Sha256));
    EXPECT_EQ(short_.crc32, Crc32(Bytes(padded), padded.size()));

    // More bytes than covered: only the covered ones count.
    EXPECT_EQ(ChecksumOfData(Bytes(padded), padded.size(), 3).sha256, plain.sha256);
    // Eight upper-case digits, leading zeros kept.
    EXPECT_EQ(ChecksumOfData(Bytes(abc), 0, 0).Crc32Hex(), QStringLiteral("00000000"));
    const QByteArray digits("123456789");
    EXPECT_EQ(ChecksumOfData(Bytes(digits), 9, 9).Crc32Hex(), QStringLiteral("CBF43926"));
}

TEST(HeaderDataChecksumTest, CoversAddressZeroToTheHighestDataAddress) {
    struct Case {
        const char* name;
        quint32 end3;
        quint32 end4;
        std::optional<qint64> length;
    };
    const Case cases[] = {
        {"machine range", 0x0002FFFF, 0xFFFFFFFF, 0x30000},
        {"largest of two ranges", 0x0002FFFF, 0x00040000, 0x40001},
        {"no range", 0xFFFFFFFF, 0, std::nullopt},
        {"beyond the image", 0x7FFFFFFF, 0, MemoryImage::kSize},
    };
    const QByteArray data(0x40010, char(0x5A));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderBuilder header = HeaderBuilder::Formatted(1);
        header.Big(52, 0xFFFFFFFF).Big(68, 0).Big(84, c.end3).Big(100, c.end4);
        const std::optional<DataChecksum> checksum =
            HeaderDataChecksum(header.bytes, Bytes(data), data.size());
        ASSERT_EQ(checksum.has_value(), c.length.has_value());
        if (c.length) {
            EXPECT_EQ(checksum->length, *c.length);
            QByteArray expected = data.left(*c.length);
            expected += QByteArray(*c.length - expected.size(), char(0xFF));
            EXPECT_EQ(checksum->sha256,
                      QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
        }
    }
}

TEST(HeaderDataChecksumTest, SampleDongleFileIsItsOwnRange) {
    QFile file(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    HeaderBuffer header{};
    std::copy_n(bytes.constData(), header.size(), reinterpret_cast<char*>(header.data()));

    const std::optional<DataChecksum> checksum =
        HeaderDataChecksum(header, Bytes(bytes), bytes.size());
    ASSERT_TRUE(checksum.has_value());
    // The sample ends exactly at its highest data address, 0x2FFFF.
    EXPECT_EQ(checksum->length, bytes.size());
    EXPECT_EQ(checksum->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

}  // namespace
