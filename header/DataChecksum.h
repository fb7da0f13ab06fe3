// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "DongleHeader.h"

// The numbers by which a dongle file and a dongle are compared: SHA-256 and CRC-32 of the data a
// header describes, addresses 0 to its highest data address. Bytes that a file or a read does not
// reach count as erased (0xFF), as they are on a freshly erased dongle, so a file, the dongle
// written from it and the file read back from that dongle give the same numbers.
struct DataChecksum {
    qint64 length = 0;  // bytes covered, from address 0
    QByteArray sha256;  // 32 bytes
    quint32 crc32 = 0;

    QString Sha256Hex() const;  // 64 lower-case digits, as sha256sum prints it
    QString Crc32Hex() const;   // 8 upper-case digits
};

// CRC-32 as zip, PNG and Ethernet use it (reflected 0x04C11DB7); `crc` continues an earlier
// call's result.
quint32 Crc32(const quint8* data, qint64 size, quint32 crc = 0);

// The checksum of the first `length` bytes of `data`, of which `available` are there (the rest
// count as 0xFF).
DataChecksum ChecksumOfData(const quint8* data, qint64 available, qint64 length);

// The checksum of the data `header` describes, with `data` holding `available` bytes from
// address 0. Nothing when the header names no data (no range end other than 0 and 0xFFFFFFFF);
// never more than a memory image.
std::optional<DataChecksum> HeaderDataChecksum(const HeaderBuffer& header, const quint8* data,
                                               qint64 available);
