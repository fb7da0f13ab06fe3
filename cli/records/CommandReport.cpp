// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

#include "Catalogue.h"
#include "HeaderDecoder.h"
#include "ResultTable.h"

namespace {

CommandReport* gCurrent = nullptr;

constexpr int kEnglish = 1;

QString English(const char* key) {
    return Catalogue::Builtin().Text(QLatin1String(key), kEnglish);
}

}  // namespace

CommandReport::CommandReport(QString command, bool json)
    : m_command(std::move(command)), m_json(json), m_started(QDateTime::currentDateTime()) {
    m_clock.start();
    gCurrent = this;
}

CommandReport::~CommandReport() {
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

CommandReport* CommandReport::Current() {
    return gCurrent;
}

void CommandReport::SetFailure(int code, const QString& message) {
    m_failureCode = code;
    m_failureMessage = message;
}

void CommandReport::Merge(const QJsonObject& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        m_object.insert(it.key(), it.value());
    }
}

void CommandReport::SetUsageError(const QString& problem) {
    m_usageError = true;
    m_failureMessage = problem;
}

void CommandReport::Finish(int exitStatus) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (!m_json) {
        return;
    }
    QJsonObject object = m_object;
    object[QStringLiteral("schema")] = kSchema;
    // Null for a usage error that names no command the program has.
    object[QStringLiteral("command")] =
        m_command.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_command);
    object[QStringLiteral("ok")] = exitStatus == 0;
    object[QStringLiteral("exitStatus")] = exitStatus;
    object[QStringLiteral("startedAt")] = Timestamp(m_started);
    object[QStringLiteral("durationMs")] = m_clock.elapsed();

    QJsonObject result;
    if (exitStatus == 0) {
        result[QStringLiteral("code")] = rcOk;
        result[QStringLiteral("name")] = ResultName(rcOk);
        object[QStringLiteral("error")] = QJsonValue::Null;
    } else {
        QJsonObject error;
        if (m_usageError || (exitStatus == kUsageError && !m_failureCode)) {
            result[QStringLiteral("code")] = kUsageError;
            result[QStringLiteral("name")] = QStringLiteral("usageError");
            error[QStringLiteral("message")] = m_failureMessage;
        } else {
            const int code = m_failureCode.value_or(exitStatus);
            result[QStringLiteral("code")] = code;
            result[QStringLiteral("name")] = ResultName(code);
            error[QStringLiteral("message")] =
                m_failureMessage.isEmpty() ? ResultMessage(code, m_domain) : m_failureMessage;
        }
        error[QStringLiteral("code")] = result[QStringLiteral("code")];
        error[QStringLiteral("name")] = result[QStringLiteral("name")];
        if (!m_cause.isEmpty()) {
            error[QStringLiteral("cause")] = m_cause;
        }
        if (!m_search.isEmpty() && !m_usageError) {
            error[QStringLiteral("search")] = m_search;
        }
        object[QStringLiteral("error")] = error;
    }
    object[QStringLiteral("result")] = result;

    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

QJsonValue CommandReport::ChecksumValue(const std::optional<DataChecksum>& checksum) {
    if (!checksum) {
        return QJsonValue::Null;
    }
    return QJsonObject{{QStringLiteral("length"), checksum->length},
                       {QStringLiteral("sha256"), checksum->Sha256Hex()},
                       {QStringLiteral("crc32"), checksum->Crc32Hex()}};
}

QJsonObject CommandReport::PortObject(std::optional<int> number, const QString& device) {
    return QJsonObject{{QStringLiteral("number"), number ? QJsonValue(*number) : QJsonValue()},
                       {QStringLiteral("device"), device}};
}

QString CommandReport::ResultName(int code) {
    const ResultRow* row = FindResult(code);
    return row != nullptr ? QLatin1String(row->name) : QStringLiteral("unknown");
}

QString CommandReport::ResultMessage(int code, Domain domain) {
    const ResultRow* row = FindResult(code);
    if (row == nullptr) {
        return {};
    }
    const char* key = domain == Domain::Control && row->controlMessageKey != nullptr
                          ? row->controlMessageKey
                          : row->messageKey;
    return key != nullptr ? English(key).trimmed() : QString();
}

QString CommandReport::EnglishText(const QString& key) {
    return Catalogue::Builtin().Text(key, kEnglish);
}

QString CommandReport::Timestamp(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
