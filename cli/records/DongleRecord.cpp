// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleRecord.h"

#include <QJsonValue>
#include <QRegularExpression>

#include "CommandReport.h"
#include "ResultCode.h"

namespace {

QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

bool DongleRecord::good() const {
    return code == rcOk;
}

QJsonObject DongleRecord::ToJson() const {
    QJsonObject error;
    if (!good()) {
        error = {{QStringLiteral("code"), code},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("message"), message}};
        if (!cause.isEmpty()) {
            error[QStringLiteral("cause")] = cause;
        }
    }
    return {
        {QStringLiteral("runId"), runId},
        {QStringLiteral("number"), number},
        {QStringLiteral("station"), station},
        {QStringLiteral("port"), port},
        {QStringLiteral("command"), command},
        {QStringLiteral("file"), file},
        {QStringLiteral("startedAt"), CommandReport::Timestamp(startedAt)},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("result"),
         QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}}},
        {QStringLiteral("error"), good() ? QJsonValue(QJsonValue::Null) : QJsonValue(error)},
        {QStringLiteral("dongleId"), TextOrNull(dongleId)},
        {QStringLiteral("checksum"), CommandReport::ChecksumValue(checksum)},
    };
}

std::optional<DongleRecord> DongleRecord::FromJson(const QJsonObject& object) {
    static const QRegularExpression kSha256(QStringLiteral("^[0-9a-f]{64}$"));
    static const QRegularExpression kCrc32(QStringLiteral("^[0-9A-F]{8}$"));
    DongleRecord record;
    const QJsonObject result = object.value(QStringLiteral("result")).toObject();
    const QJsonValue error = object.value(QStringLiteral("error"));
    const QJsonValue checksum = object.value(QStringLiteral("checksum"));
    record.runId = object.value(QStringLiteral("runId")).toString();
    record.number = object.value(QStringLiteral("number")).toInteger();
    record.station = object.value(QStringLiteral("station")).toString();
    record.port = object.value(QStringLiteral("port")).toString();
    record.command = object.value(QStringLiteral("command")).toString();
    record.file = object.value(QStringLiteral("file")).toString();
    record.startedAt = QDateTime::fromString(object.value(QStringLiteral("startedAt")).toString(),
                                             Qt::ISODateWithMs);
    record.durationMs = object.value(QStringLiteral("durationMs")).toInteger(-1);
    record.code = result.value(QStringLiteral("code")).toInt(-1);
    record.name = result.value(QStringLiteral("name")).toString();
    record.message = error.toObject().value(QStringLiteral("message")).toString();
    record.cause = error.toObject().value(QStringLiteral("cause")).toString();
    record.dongleId = object.value(QStringLiteral("dongleId")).toString();
    if (checksum.isObject()) {
        const QJsonObject sums = checksum.toObject();
        const QString sha256 = sums.value(QStringLiteral("sha256")).toString();
        const QString crc32 = sums.value(QStringLiteral("crc32")).toString();
        if (!kSha256.match(sha256).hasMatch() || !kCrc32.match(crc32).hasMatch()) {
            return std::nullopt;
        }
        DataChecksum value;
        value.length = sums.value(QStringLiteral("length")).toInteger();
        value.sha256 = QByteArray::fromHex(sha256.toLatin1());
        value.crc32 = crc32.toUInt(nullptr, 16);
        record.checksum = value;
    }
    // The fields that make a record one: without them it cannot be stored or told apart.
    if (record.runId.isEmpty() || record.number < 1 || !record.startedAt.isValid() ||
        record.durationMs < 0 || record.code < 0 || record.name.isEmpty() ||
        record.good() == error.isObject()) {
        return std::nullopt;
    }
    return record;
}
