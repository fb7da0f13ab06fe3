// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "DongleRecord.h"
#include "RecordStore.h"

// What a --records TARGET names: a JSON Lines file, an SQLite database ("sqlite:PATH") or a
// PostgreSQL database ("postgresql://…", "postgres://…", a libpq connection URI).
struct RecordTarget {
    enum class Kind { JsonLines, Sqlite, Postgresql };
    Kind kind = Kind::JsonLines;
    QString given;  // as the user gave it
    QString path;   // the file of a JSON Lines or SQLite target
    QString shown;  // as it may be shown and logged: a password masked

    // Null with the reason (English) in `error` for a target no store takes: an empty path, a
    // connection string libpq does not parse.
    static std::optional<RecordTarget> Parse(const QString& target, QString* error);
    // `target` with the password of a connection string replaced by "***".
    static QString Masked(const QString& target);
    // Whether `target` carries a password in the clear.
    static bool HasPassword(const QString& target);
};

// Records in a database through Qt SQL (QSQLITE or QPSQL), one row per dongle in the table
// marquell_records, made when missing; (run_id, number) is its key, so a record handed over
// twice is kept once. A record is committed when it is in the spool, a JSON Lines file of the
// run flushed to the disk; from there it is fed to the database, at once where the database
// takes it, otherwise at the next record or the next retry, after a pause that grows from 1 s to
// 30 s while the database does not answer. A lost connection is opened again. Records that still
// wait when the run ends stay in the spool, and the next run with the same target feeds them
// first (a spool whose run still holds its lock is left to that run).
//
// The spool folder: $STATE_DIRECTORY/spool (a systemd service's StateDirectory=), else
// $XDG_STATE_HOME/marquell/spool, else ~/.local/state/marquell/spool.
class DatabaseStore : public RecordStore {
public:
    ~DatabaseStore() override;

    static std::unique_ptr<DatabaseStore> Open(const RecordTarget& target, const QString& runId,
                                               const Note& note, QString* error);

    QString Kind() const override;
    QString Target() const override { return m_target.shown; }
    qint64 waiting() const override { return m_waiting; }
    QString spool() const override { return m_spoolPath; }
    void Retry() override;
    void Settle() override;

    // Reads every record of a database `target` that started at or after `sinceMs` (ms since
    // the epoch; 0 for all), oldest first, into `each`. False with the reason in `error`.
    static bool Read(const RecordTarget& target, qint64 sinceMs,
                     const std::function<void(const DongleRecord&)>& each, QString* error);

    // The spool folder (made when missing); empty with the reason in `error`.
    static QString SpoolFolder(QString* error);

protected:
    bool Commit(const DongleRecord& record, QString* error) override;

private:
    explicit DatabaseStore(RecordTarget target);

    // Feeds the spool when it is time (or `now`). True when nothing waits any more.
    bool Feed(bool now);
    bool Connect(QString* error);
    void Disconnect();
    bool InsertWaiting(QString* error);
    // Takes in the spools of earlier runs with this target whose runs ended.
    void AdoptLeftovers(const QString& folder, const QString& prefix);

    RecordTarget m_target;
    QString m_connection;  // the Qt SQL connection's name
    bool m_connected = false;
    QString m_spoolPath;
    std::unique_ptr<JsonLinesStore> m_spool;
    qint64 m_fedBytes = 0;  // the spool's bytes the database took already
    qint64 m_waiting = 0;
    qint64 m_nextTryMs = 0;
    qint64 m_pauseMs = 0;
    QString m_lastProblem;  // as last said, so that a lasting outage is said once
};
