// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "DatabaseStore.h"
#include "DongleRecord.h"

// What a supervisor asks of the records of a shift: good and failed dongles per hour, the
// failures by cause, per station and port. The same from a JSON Lines file, SQLite and
// PostgreSQL: each store only hands over its records, the counting is done here. Hours are those
// of the local time of the machine that asks.
struct RecordSummary {
    struct Counts {
        qint64 good = 0;
        qint64 failed = 0;
    };

    qint64 good = 0;
    qint64 failed = 0;
    qint64 skipped = 0;  // lines of a JSON Lines file that are no record
    QDateTime first;     // the earliest and latest start, as the records keep them
    QDateTime last;
    std::map<qint64, Counts> hours;                        // hour's start (ms) -> counts
    std::map<int, qint64> causes;                          // result code -> failed dongles
    std::map<std::pair<QString, QString>, Counts> places;  // (station, port) -> counts
    std::map<std::tuple<qint64, QString, QString, int>, qint64> rows;  // for --csv

    void Add(const DongleRecord& record);

    // The records of `target` that started at `sinceMs` (ms since the epoch) or later; nothing
    // with the reason (English) in `error` when the target cannot be read.
    static std::optional<RecordSummary> Of(const RecordTarget& target, qint64 sinceMs,
                                           QString* error);

    // The start of an hour as the report shows it: ISO 8601 with the UTC offset.
    static QDateTime HourStart(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }
};
