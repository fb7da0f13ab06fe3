// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "CommandReport.h"
#include "DataChecksum.h"
#include "DongleRecord.h"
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

    // The file the run worked on, where it got its name only at the end (a read station's).
    void SetFile(const QString& file);

    // What the run adds to the JSON report: "file", "port", and what the command sets.
    QJsonObject& fields() { return m_fields; }

    // For a control: which table the result codes come from, and whether the search found it
    // (the header buffer holds the file's header before the control's).
    void SetDomain(CommandReport::Domain domain) { m_domain = domain; }
    void SetFound(bool found) { m_found = found; }

    // The device's or the file's cause of a failure, where known.
    void SetCause(const QString& cause) { m_cause = cause; }
    const QString& cause() const { return m_cause; }

    // The dongle's number in the run (1 for a run of one dongle).
    void SetNumber(qint64 number) { m_number = number; }
    // The dongle ID the dongle carries once the run ended, where the command knows better than
    // the header read at its start (a write: the header written, or none after a failure).
    void SetDongleIdAfter(const QString& dongleId) { m_dongleIdAfter = dongleId; }

    // Completes the fields for `status` (the port the run found) and writes the record of this
    // dongle to the --log file and the --records store; `checksum` is what a good dongle holds
    // now. Returns the run's exit status: `status`, or 130 when the dongle was good but a record
    // of it could not be written (recordProblem says which and why; it is logged).
    int Finish(int status, const std::optional<DataChecksum>& checksum);
    // The workflow's status for this dongle.
    int status() const { return m_status; }
    // The dongle as the record stores keep it (complete after Finish).
    const DongleRecord& record() const { return m_record; }
    // Why a record of this run could not be written ("line.log: No space left on device");
    // empty when every record was.
    const QString& recordProblem() const { return m_recordProblem; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Gives a command's report what this run found: its fields, the cause of a failure, the
    // message where it is more than the table's (an adapter's unexpected byte), and a record that
    // could not be written.
    void ReportTo(CommandReport& report) const;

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
    QDateTime m_startedAt;
    QJsonObject m_fields;
    int m_status = 0;
    QString m_cause;
    QString m_message;
    CommandReport::Domain m_domain = CommandReport::Domain::Dongle;
    std::optional<bool> m_found;
    qint64 m_number = 1;
    std::optional<QString> m_dongleIdAfter;
    DongleRecord m_record;
    QString m_recordProblem;
};
