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

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonArray Strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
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

QJsonObject CommandReport::HeaderObject(const HeaderBuffer& header) {
    const HeaderFields fields = DecodeHeaderFields(header);
    QJsonObject object;
    object[QStringLiteral("formatted")] = fields.formatted;
    object[QStringLiteral("valid")] = fields.valid;
    object[QStringLiteral("highestDataAddress")] = static_cast<qint64>(fields.highestDataAddress);
    if (!fields.formatted) {
        return object;
    }
    object[QStringLiteral("type")] = static_cast<qint64>(fields.type);
    object[QStringLiteral("typeName")] = fields.typeName;
    object[QStringLiteral("layout")] =
        fields.sectionLayout ? QStringLiteral("section") : QStringLiteral("dataRange");
    object[QStringLiteral("blockSize")] = static_cast<qint64>(fields.blockSize);
    object[QStringLiteral("blockCount")] = static_cast<qint64>(fields.blockCount);
    object[QStringLiteral("activeDataPage")] = static_cast<qint64>(fields.activeDataPage);
    object[QStringLiteral("dongleId")] = static_cast<qint64>(fields.dongleId);
    object[QStringLiteral("description")] = fields.description;
    object[QStringLiteral("machineClass")] = fields.machineClass;
    object[QStringLiteral("machineSubclass")] = fields.machineSubclass;
    object[QStringLiteral("programVersion")] = fields.programVersion;
    object[QStringLiteral("programDate")] = OrNull(fields.programDate);
    object[QStringLiteral("controlTypes")] = Strings(fields.controlTypes);
    object[QStringLiteral("controlTypeCode")] =
        fields.controlTypeCode ? QJsonValue(*fields.controlTypeCode) : QJsonValue();
    object[QStringLiteral("machineStartAddress")] = static_cast<qint64>(fields.machineStartAddress);
    object[QStringLiteral("machineEndAddress")] = static_cast<qint64>(fields.machineEndAddress);

    if (!fields.sectionLayout) {
        QJsonArray ranges;
        for (const HeaderFields::Range& range : fields.ranges) {
            ranges.append(
                QJsonObject{{QStringLiteral("number"), range.number},
                            {QStringLiteral("start"), static_cast<qint64>(range.start)},
                            {QStringLiteral("end"), static_cast<qint64>(range.end)},
                            {QStringLiteral("checksum"), static_cast<qint64>(range.checksum)}});
        }
        object[QStringLiteral("ranges")] = ranges;
        return object;
    }

    QJsonArray sections;
    for (const HeaderFields::Section& section : fields.sections) {
        sections.append(QJsonObject{{QStringLiteral("name"), section.name},
                                    {QStringLiteral("start"), static_cast<qint64>(section.start)},
                                    {QStringLiteral("end"), static_cast<qint64>(section.end)}});
    }
    object[QStringLiteral("sections")] = sections;
    object[QStringLiteral("bootloaderVersion")] = fields.bootloaderVersion;
    object[QStringLiteral("permissions")] = Strings(fields.permissions);
    object[QStringLiteral("additionalPrograms")] = fields.additionalPrograms;
    object[QStringLiteral("parameterVersion")] = static_cast<qint64>(fields.parameterVersion);
    QJsonArray programs;
    for (const HeaderFields::Program& program : fields.programs) {
        programs.append(QJsonObject{{QStringLiteral("version"), program.version},
                                    {QStringLiteral("date"), OrNull(program.date)}});
    }
    object[QStringLiteral("programs")] = programs;
    QJsonArray classes;
    for (const HeaderFields::MachineClass& machine : fields.machineClasses) {
        classes.append(QJsonObject{{QStringLiteral("machineClass"), machine.machineClass},
                                   {QStringLiteral("machineSubclass"), machine.subclass}});
    }
    object[QStringLiteral("machineClasses")] = classes;
    return object;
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

QString CommandReport::Timestamp(const QDateTime& time) {
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}
