// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleRun.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

#include "Catalogue.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleDriver.h"
#include "DongleHeader.h"
#include "HeaderDecoder.h"
#include "HexText.h"
#include "RecordStore.h"
#include "ResultCode.h"
#include "ResultTable.h"
#include "RunLog.h"

namespace {

constexpr qint64 kSaveBlock = 256;

}  // namespace

DongleRun::DongleRun(CliSession& session, QString file)
    : m_session(session), m_file(std::move(file)) {
    m_clock.start();
    m_startedAt = QDateTime::currentDateTime();
    m_fields[QStringLiteral("file")] = m_file;
    m_fields[QStringLiteral("port")] = QJsonValue::Null;
}

void DongleRun::SetFile(const QString& file) {
    m_file = file;
    m_fields[QStringLiteral("file")] = file;
}

void DongleRun::Begin() {
    m_session.state().headerBuffer.fill(0);
    m_session.state().reportedError = -1;
    m_session.state().reportedLine.clear();
    m_clock.start();
    m_startedAt = QDateTime::currentDateTime();
}

bool DongleRun::HeaderRead() const {
    const HeaderBuffer& header = m_session.state().headerBuffer;
    return std::any_of(header.begin(), header.end(), [](quint8 b) { return b != 0; });
}

QString DongleRun::DongleId() const {
    const HeaderBuffer& header = m_session.state().headerBuffer;
    if (!HeaderRead() || !HasHeaderMagic(header)) {
        return {};
    }
    return HexWord(DecodeHeaderFields(header).dongleId);
}

void DongleRun::LogChecksum(const std::optional<DataChecksum>& checksum) {
    for (const QString& line : ChecksumLines(m_session.state(), checksum)) {
        m_session.console().Log(line);
    }
}

QStringList DongleRun::ChecksumLines(const ProgramState& state,
                                     const std::optional<DataChecksum>& checksum) {
    if (!checksum) {
        return {state.Text(QStringLiteral("ChecksumNone"))};
    }
    // The algorithms' names and the digits are the same in every language.
    return {state.Text(QStringLiteral("ChecksumRange")) + HexAddress(checksum->length - 1),
            QStringLiteral("CRC-32  = ") + checksum->Crc32Hex(),
            QStringLiteral("SHA-256 = ") + checksum->Sha256Hex()};
}

int DongleRun::Finish(int status, const std::optional<DataChecksum>& checksum) {
    m_status = status;
    // A search that found nothing on the one port it was given: the port may not have opened,
    // and the search knows why.
    const bool nothingFound = m_domain == CommandReport::Domain::Dongle
                                  ? status == rcDongleNotFound
                                  : status == rcDongleNotConnected;
    if (nothingFound && m_cause.isEmpty()) {
        m_cause = m_session.PortOpenProblem();
    }
    // The message is the line the user saw: with the adapter's byte, the device that hung up.
    const ProgramState& state = m_session.state();
    if (status != 0 && state.reportedError >= 0 &&
        ConsoleExitStatus(state.reportedError) == status && !state.reportedLine.isEmpty()) {
        m_message = state.reportedLine;
    }
    if (m_message.isEmpty() && status == rcUnexpectedReply && state.dongleDriver != nullptr) {
        m_message = Catalogue::Builtin().Text(QStringLiteral("ErrorUnexpectedReply"), 1) +
                    QStringLiteral("0x") + HexByte(state.dongleDriver->LastUnexpectedStatus());
    }
    if (status == rcPortHungUp && m_cause.isEmpty()) {
        m_cause = m_message;
    }
    const QString device = m_session.Device();
    const bool found = m_found.value_or(HeaderRead());
    std::optional<int> number;
    if (found) {
        number = m_session.state().savedComPort;
    }
    m_fields[QStringLiteral("port")] = device.isEmpty()
                                           ? QJsonValue(QJsonValue::Null)
                                           : QJsonValue(CommandReport::PortObject(number, device));

    const int code = status == 0 ? rcOk : status;
    DongleRecord& record = m_record;
    record.runId = m_session.runId();
    record.number = m_number;
    record.station = m_session.stationName();
    record.port = device;
    record.command = m_session.command();
    record.file = m_file;
    record.startedAt = m_startedAt;
    record.durationMs = m_clock.elapsed();
    record.code = code;
    record.name = CommandReport::ResultName(code);
    record.message = status == 0           ? QString()
                     : m_message.isEmpty() ? CommandReport::ResultMessage(code, m_domain)
                                           : m_message;
    record.cause = status == 0 ? QString() : m_cause;
    record.dongleId = m_domain != CommandReport::Domain::Dongle ? QString()
                      : m_dongleIdAfter                         ? *m_dongleIdAfter
                                                                : DongleId();
    record.checksum = status == 0 ? checksum : std::nullopt;

    RunLog& log = m_session.log();
    if (log.isOpen()) {
        log.Record({
            {QStringLiteral("run"), record.runId},
            {QStringLiteral("number"), QString::number(record.number)},
            {QStringLiteral("station"), record.station},
            {QStringLiteral("port"), record.port},
            {QStringLiteral("dongle"), record.dongleId},
            {QStringLiteral("file"), record.file},
            {QStringLiteral("result"), QString::number(record.code)},
            {QStringLiteral("name"), record.name},
            {QStringLiteral("message"), record.message},
            {QStringLiteral("cause"), record.cause},
            {QStringLiteral("seconds"),
             QString::number(static_cast<double>(record.durationMs) / 1000.0, 'f', 3)},
            {QStringLiteral("crc32"), record.checksum ? record.checksum->Crc32Hex() : QString()},
            {QStringLiteral("sha256"), record.checksum ? record.checksum->Sha256Hex() : QString()},
        });
        m_recordProblem = log.problem();
    }
    if (RecordStore* store = m_session.records()) {
        QString problem;
        if (!store->Add(record, &problem) && m_recordProblem.isEmpty()) {
            m_recordProblem = problem;
        }
    }
    if (ResultHook* hook = m_session.hook()) {
        hook->Run(record);
    }
    if (m_recordProblem.isEmpty()) {
        return status;
    }
    // Said on the terminal; the log may be what cannot take it.
    m_session.console().Log(m_session.state().Text(QStringLiteral("RecordNotWritten")) +
                            m_recordProblem);
    return status == 0 ? rcFileNotWriteable : status;
}

void DongleRun::ReportTo(CommandReport& report) const {
    report.Merge(m_fields);
    if (!m_recordProblem.isEmpty() && m_status == 0) {
        report.SetFailure(
            rcFileNotWriteable,
            CommandReport::EnglishText(QStringLiteral("RecordNotWritten")) + m_recordProblem);
        report.SetCause(m_recordProblem);
        return;
    }
    report.SetCause(m_cause);
    if (!m_message.isEmpty()) {
        report.SetFailure(m_status, m_message);
    }
}

QJsonObject DongleRun::Entry() const {
    QJsonObject entry = m_fields;
    const int code = m_status == 0 ? rcOk : m_status;
    const QString name = CommandReport::ResultName(code);
    entry[QStringLiteral("ok")] = m_status == 0;
    entry[QStringLiteral("result")] =
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
    entry[QStringLiteral("error")] =
        m_status == 0 ? QJsonValue(QJsonValue::Null)
                      : QJsonValue(QJsonObject{
                            {QStringLiteral("code"), code},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("message"),
                             m_message.isEmpty() ? CommandReport::ResultMessage(code, m_domain)
                                                 : m_message}});
    if (m_status != 0 && !m_cause.isEmpty()) {
        QJsonObject error = entry[QStringLiteral("error")].toObject();
        error[QStringLiteral("cause")] = m_cause;
        entry[QStringLiteral("error")] = error;
    }
    entry[QStringLiteral("startedAt")] = CommandReport::Timestamp(m_startedAt);
    entry[QStringLiteral("durationMs")] = m_clock.elapsed();
    return entry;
}

HeaderBuffer DongleRun::HeaderOfFile(const QByteArray& bytes) {
    HeaderBuffer header;
    header.fill(0xFF);
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), kHeaderSize),
                reinterpret_cast<char*>(header.data()));
    return header;
}

std::optional<DataChecksum> DongleRun::ChecksumOfFile(const QByteArray& bytes) {
    return HeaderDataChecksum(HeaderOfFile(bytes), reinterpret_cast<const quint8*>(bytes.data()),
                              bytes.size());
}

std::optional<DataChecksum> DongleRun::ChecksumOfLoaded(const ProgramState& state) {
    HeaderBuffer header;
    std::copy_n(state.memoryImage.Data(), header.size(), header.data());
    return HeaderDataChecksum(header, state.memoryImage.Data(),
                              qint64{state.memoryImage.imageMaxAddress} + 1);
}

std::optional<DataChecksum> DongleRun::ChecksumOfRead(const ProgramState& state) {
    // The save writes whole 256-byte blocks up to the read's highest address; that is what the
    // file holds and what `info` will count.
    const qint64 saved = (qint64{std::max(state.memoryImage.imageMaxAddress, 0)} + kSaveBlock - 1) /
                         kSaveBlock * kSaveBlock;
    return HeaderDataChecksum(state.headerBuffer, state.memoryImage.Data(),
                              std::min<qint64>(saved, MemoryImage::kSize));
}
