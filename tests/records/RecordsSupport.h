// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include "CommandReport.h"
#include "DongleRecord.h"

namespace RecordsSupport {

inline QString NewRunId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// `count` dongles of a shift, one every 7 minutes 11 seconds from 2024-05-02 09:14:03 +02:00, at
// two stations with two ports each; every seventh from the fourth on fails verifying (28), every
// eleventh from the sixth on was pulled (19).
inline QList<DongleRecord> Shift(const QString& runId, int count) {
    const QDateTime start(QDate(2024, 5, 2), QTime(9, 14, 3, 271), Qt::OffsetFromUTC, 7200);
    QList<DongleRecord> records;
    for (int i = 0; i < count; ++i) {
        DongleRecord record;
        record.runId = runId;
        record.number = i + 1;
        record.station = i % 3 == 0 ? QStringLiteral("line-1") : QStringLiteral("line-2");
        record.port = QStringLiteral("/dev/ttyUSB%1").arg(i % 2);
        record.command = QStringLiteral("write");
        record.file = QStringLiteral("prog.dng");
        record.startedAt = start.addSecs(431LL * i);
        record.durationMs = 1900 + i;
        record.code = i % 7 == 3 ? 28 : i % 11 == 5 ? 19 : 16;
        record.name = CommandReport::ResultName(record.code);
        if (record.good()) {
            record.dongleId = QStringLiteral("00012A7F");
            DataChecksum checksum;
            checksum.length = 16384;
            checksum.sha256 =
                QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256);
            checksum.crc32 = 0xA732EF90u + static_cast<quint32>(i);
            record.checksum = checksum;
        } else {
            record.message =
                CommandReport::ResultMessage(record.code, CommandReport::Domain::Dongle);
            record.cause = record.code == 19 ? QStringLiteral("pulled at page 20") : QString();
        }
        records << record;
    }
    return records;
}

}  // namespace RecordsSupport
