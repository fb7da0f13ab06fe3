// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "CommandReport.h"
#include "DataChecksum.h"
#include "DongleWorkflows.h"
#include "ProgramState.h"

class CliSession;

// One dongle workflow run of a console command, as the production records keep it: the port it
// found, the header it read, the checksum of the data, the JSON report and the --log record.
class DongleRun {
public:
    DongleRun(CliSession& session, QString file);

    // Before the workflow: forgets the header of an earlier run, so that a header read by this
    // one is told apart from none, and starts the clock.
    void Begin();

    // Whether the workflow read a header from the dongle (its search found one).
    bool HeaderRead() const;
    // The dongle ID of the header read, as the header dialog shows it ("00012A7F"); empty without
    // a formatted header.
    QString DongleId() const;

    // Logs the checksum lines (or that the header names no data).
    void LogChecksum(const std::optional<DataChecksum>& checksum);
    // Those lines in the language of `state`.
    static QStringList ChecksumLines(const ProgramState& state,
                                     const std::optional<DataChecksum>& checksum);

    // What the run adds to the JSON report: "file", "port", and what the command sets.
    QJsonObject& fields() { return m_fields; }

    // For a control: which table the result codes come from, and whether the search found it
    // (the header buffer holds the file's header before the control's).
    void SetDomain(CommandReport::Domain domain) { m_domain = domain; }
    void SetFound(bool found) { m_found = found; }

    // The device's or the file's cause of a failure, where known.
    void SetCause(const QString& cause) { m_cause = cause; }
    const QString& cause() const { return m_cause; }

    // Completes the fields for `status` (the port the run found) and writes the --log record.
    void Finish(int status, const std::optional<DataChecksum>& checksum);
    int status() const { return m_status; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Gives a command's report what this run found: its fields, the cause of a failure, and the
    // message where it is more than the table's (an adapter's unexpected byte).
    void ReportTo(CommandReport& report) const {
        report.Merge(m_fields);
        report.SetCause(m_cause);
        if (!m_message.isEmpty()) {
            report.SetFailure(m_status, m_message);
        }
    }

    // The run as one entry of a station's or gang's list: the fields with the result, the error
    // (code, name, English message) and the time.
    QJsonObject Entry() const;

    // A dongle file's header as the dongle holds it once written: its first 4096 bytes, erased
    // beyond the end of a shorter file.
    static HeaderBuffer HeaderOfFile(const QByteArray& bytes);
    // The checksum of a dongle file's data as its header describes it.
    static std::optional<DataChecksum> ChecksumOfFile(const QByteArray& bytes);
    // The checksum of the file data a write loaded into the image.
    static std::optional<DataChecksum> ChecksumOfLoaded(const ProgramState& state);
    // The checksum of the data a read left in the image (what the save writes).
    static std::optional<DataChecksum> ChecksumOfRead(const ProgramState& state);

private:
    CliSession& m_session;
    QString m_file;
    QElapsedTimer m_clock;
    QString m_startedAt;
    QJsonObject m_fields;
    int m_status = 0;
    QString m_cause;
    QString m_message;
    CommandReport::Domain m_domain = CommandReport::Domain::Dongle;
    std::optional<bool> m_found;
};
