// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

#include "Catalogue.h"
#include "CliCommand.h"
#include "HeaderDecoder.h"
#include "Reporting.h"
#include "ResultCode.h"
#include "ZRC3Driver.h"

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
    object[QStringLiteral("command")] = m_command;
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
    static const struct {
        int code;
        const char* name;
    } kNames[] = {
        {rcNoPortTried, "rcNoPortTried"},
        {rcOk, "rcOk"},
        {rcDongleNotValid, "rcDongleNotValid"},
        {rcSearching, "rcSearching"},
        {rcDongleNotConnected, "rcDongleNotConnected"},
        {rcDongleNotFound, "rcDongleNotFound"},
        {rcBusy, "rcBusy"},
        {rcCommandNotSupported, "rcCommandNotSupported"},
        {rcCommandOutOfRange, "rcCommandOutOfRange"},
        {rcCommandOutOfTime, "rcCommandOutOfTime"},
        {rcVerifyNotOK, "rcVerifyNotOK"},
        {rcStopped, "rcStopped"},
        {rcFileNotOpenable, "rcFileNotOpenable"},
        {rcFileNotReadable, "rcFileNotReadable"},
        {rcFileNotWriteable, "rcFileNotWriteable"},
        {rcBlankCheckNotOK, "rcBlankCheckNotOK"},
        {rcCompareNotOK, "rcCompareNotOK"},
        // The control loader's result bytes share no value with the table above.
        {TZRC3Driver::rcPreLoaderOk, "rcPreLoaderOk"},
        {TZRC3Driver::rcPreLoaderRecordError, "rcPreLoaderRecordError"},
        {TZRC3Driver::rcPreLoaderNoAck, "rcPreLoaderNoAck"},
        {TZRC3Driver::rcMainLoaderOk, "rcMainLoaderOk"},
        {TZRC3Driver::rcMainLoaderRecordError, "rcMainLoaderRecordError"},
        {TZRC3Driver::rcMainLoaderNoAck, "rcMainLoaderNoAck"},
        {TZRC3Driver::rcVersionDataOk, "rcVersionDataOk"},
        {TZRC3Driver::rcVersionDataError, "rcVersionDataError"},
        {TZRC3Driver::rcControlEraseOk, "rcControlEraseOk"},
        {TZRC3Driver::rcControlEraseError, "rcControlEraseError"},
        {TZRC3Driver::rcBlockWriteOk, "rcBlockWriteOk"},
        {TZRC3Driver::rcBlockWriteError, "rcBlockWriteError"},
        {TZRC3Driver::rcBlockWriteStopped, "rcBlockWriteStopped"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == code) {
            return QLatin1String(entry.name);
        }
    }
    return QStringLiteral("unknown");
}

QString CommandReport::ResultMessage(int code, Domain domain) {
    if (code == rcStopped || code == TZRC3Driver::rcBlockWriteStopped) {
        return English("ActionStopped");
    }
    if (domain == Domain::Control) {
        switch (code) {
            case rcDongleNotConnected:
                return English("NoControl");
            case TZRC3Driver::rcPreLoaderRecordError:
            case TZRC3Driver::rcPreLoaderNoAck:
                return English("Preloader error");
            case TZRC3Driver::rcMainLoaderRecordError:
            case TZRC3Driver::rcMainLoaderNoAck:
                return English("Hauptloader error");
            case TZRC3Driver::rcVersionDataError:
                return English("ErrorVersionData");
            case TZRC3Driver::rcControlEraseError:
                return English("ErrorErasing");
            case TZRC3Driver::rcBlockWriteError:
                return English("ErrorWriting");
            default:
                break;
        }
    }
    // A search that tried no port at all ends like one that found nothing.
    const QString key =
        ResultMessageKey(code == rcNoPortTried ? rcDongleNotFound : static_cast<ResultCode>(code));
    return key.isEmpty() ? QString() : Catalogue::Builtin().Text(key, kEnglish);
}

QString CommandReport::EnglishText(const QString& key) {
    return Catalogue::Builtin().Text(key, kEnglish);
}

QString CommandReport::Timestamp(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
