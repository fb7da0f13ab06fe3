// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "DataChecksum.h"
#include "ProgramState.h"

// Exit status of every command for a usage error.
constexpr int kUsageError = 2;

// The one JSON object a command of marquell-cli prints on stdout with --json, whatever the
// outcome: "schema", "command", "ok", "exitStatus", "result" (code and name), "error" (code, name,
// English message, the device's cause where known), the start time and duration, and what the
// command adds: port, file, header fields as values, checksum, byte counts. docs/json.md describes
// every field; docs/marquell-cli.schema.json is its schema. Nothing in it depends on --lang.
//
// main.cpp makes one report per run before it starts the command and finishes it with the exit
// status; the command reaches it through Current().
class CommandReport {
public:
    static constexpr int kSchema = 2;

    // Which table a result code belongs to: the dongle's (and the file routines') or the control
    // loader's; the same byte means different things to them only in its message.
    enum class Domain { Dongle, Control };

    CommandReport(QString command, bool json);
    ~CommandReport();
    CommandReport(const CommandReport&) = delete;
    CommandReport& operator=(const CommandReport&) = delete;

    // The report of the command running (null outside a run).
    static CommandReport* Current();
    // Whether --json was asked for.
    bool json() const { return m_json; }

    void Set(const QString& key, const QJsonValue& value) { m_object.insert(key, value); }
    // Sets every field of `fields`.
    void Merge(const QJsonObject& fields);
    // Prints nothing at the end (the command printed its help).
    void Suppress() { m_finished = true; }
    void SetDomain(Domain domain) { m_domain = domain; }
    // The code the result carries when the exit status alone does not tell it (a control step,
    // a workflow that kept 16 without completing), and its message where the table's is not the
    // one the user saw.
    void SetFailure(int code, const QString& message = {});
    void SetCause(const QString& cause) { m_cause = cause; }
    // What a search that found nothing saw: the summary line and each port's verdict; given with
    // the error of a failed run.
    void SetSearch(const QJsonObject& search) { m_search = search; }
    // A usage error: the problem as the command printed it.
    void SetUsageError(const QString& problem);

    // Prints the object for `exitStatus` on stdout once (nothing without --json).
    void Finish(int exitStatus);
    bool finished() const { return m_finished; }

    static QJsonValue ChecksumValue(const std::optional<DataChecksum>& checksum);
    // {"number": n or null, "device": path}.
    static QJsonObject PortObject(std::optional<int> number, const QString& device);

    // "rcOk", "rcCompareNotOK", "rcPreLoaderNoAck", … from the one table of results
    // (ResultTable.h); "unknown" for a byte no row names.
    static QString ResultName(int code);
    // The English message the user sees for a failing code, from the same table; empty where
    // there is none.
    static QString ResultMessage(int code, Domain domain);

    // A text of the catalogue in English, as the report and the records keep texts.
    static QString EnglishText(const QString& key);

    // The time as the records write it: ISO 8601 with milliseconds and the UTC offset.
    static QString Timestamp(const QDateTime& time);

private:
    QString m_command;
    bool m_json;
    bool m_finished = false;
    Domain m_domain = Domain::Dongle;
    QDateTime m_started;
    QElapsedTimer m_clock;
    QJsonObject m_object;
    QJsonObject m_search;
    std::optional<int> m_failureCode;
    QString m_failureMessage;
    QString m_cause;
    bool m_usageError = false;
};
