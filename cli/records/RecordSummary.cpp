// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordSummary.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

void RecordSummary::Add(const DongleRecord& record) {
    const bool ok = record.good();
    (ok ? good : failed) += 1;
    if (!first.isValid() || record.startedAt < first) {
        first = record.startedAt;
    }
    if (!last.isValid() || record.startedAt > last) {
        last = record.startedAt;
    }
    const QDateTime local = record.startedAt.toLocalTime();
    const qint64 hour = QDateTime(local.date(), QTime(local.time().hour(), 0)).toMSecsSinceEpoch();
    Counts& perHour = hours[hour];
    Counts& perPlace = places[{record.station, record.port}];
    (ok ? perHour.good : perHour.failed) += 1;
    (ok ? perPlace.good : perPlace.failed) += 1;
    if (!ok) {
        ++causes[record.code];
    }
    ++rows[{hour, record.station, record.port, record.code}];
}

std::optional<RecordSummary> RecordSummary::Of(const RecordTarget& target, qint64 sinceMs,
                                               QString* error) {
    RecordSummary summary;
    if (target.kind != RecordTarget::Kind::JsonLines) {
        if (!DatabaseStore::Read(
                target, sinceMs, [&summary](const DongleRecord& record) { summary.Add(record); },
                error)) {
            return std::nullopt;
        }
        return summary;
    }
    QFile file(target.path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = target.path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // Line by line: a file of a year's records is never held whole.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        QJsonParseError problem;
        const QJsonDocument document = QJsonDocument::fromJson(line, &problem);
        const std::optional<DongleRecord> record =
            document.isObject() ? DongleRecord::FromJson(document.object()) : std::nullopt;
        if (!record) {
            ++summary.skipped;
            continue;
        }
        if (record->startedAt.toMSecsSinceEpoch() >= sinceMs) {
            summary.Add(*record);
        }
    }
    if (file.error() != QFileDevice::NoError) {
        *error = target.path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return summary;
}
