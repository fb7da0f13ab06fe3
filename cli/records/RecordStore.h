// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "DongleRecord.h"

// Where the records of --records TARGET go: one record per dongle, committed before the next
// dongle starts, so that a power cut loses at most the dongle in hand. A record that cannot be
// committed is an error the run reports and a station stops on; it is never dropped in silence.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    // Commits `record`: once this returns true it survives a crash or a power cut. False with the
    // reason in `error` ("line.jsonl: No space left on device").
    bool Add(const DongleRecord& record, QString* error);
    // How many records this run committed.
    qint64 added() const { return m_added; }
    // The kind of store, as the JSON report names it ("jsonLines", "sqlite", "postgresql").
    virtual QString Kind() const = 0;
    // The target as it was given, a password in it masked ("postgresql://line:***@db/records").
    virtual QString Target() const = 0;

    // A database is fed from a spool: how many committed records wait there for it, and where
    // the spool is (empty for a store that needs none).
    virtual qint64 waiting() const { return 0; }
    virtual QString spool() const { return {}; }
    // Gives the database what waits in the spool, where it is time to try again (a station calls
    // this while it waits for a dongle).
    virtual void Retry() {}
    // At the end of a run: one more try however recently the last one failed; what still waits
    // then is said.
    virtual void Settle() {}

    // Where a store says what happens to its records: a catalogue key and the detail after it.
    using Note = std::function<void(const char* key, const QString& detail)>;
    void SetNote(Note note) { m_note = std::move(note); }

    // What a TARGET names.
    enum class Problem {
        None,
        Usage,   // a target this program does not take (an unknown kind): a usage error
        Opening  // the target cannot be opened or used: the run cannot keep records
    };
    // The store of `target`: "sqlite:PATH" an SQLite database, "postgresql://…" (or
    // "postgres://…") a PostgreSQL database, anything else the path of a JSON Lines file. A
    // database's spool is named after the run `runId`. Null with `problem` and `error` set (in
    // English) when it cannot be used.
    static std::unique_ptr<RecordStore> Open(const QString& target, const QString& runId,
                                             Problem* problem, QString* error, Note note = {});

protected:
    // What Add does in each kind of store.
    virtual bool Commit(const DongleRecord& record, QString* error) = 0;
    void Say(const char* key, const QString& detail) const {
        if (m_note) {
            m_note(key, detail);
        }
    }

private:
    qint64 m_added = 0;
    Note m_note;
};

// Records as JSON Lines: one compact object (DongleRecord::ToJson) per line, appended with one
// write each and flushed to the disk (fdatasync) before Add returns, so several stations can
// append to one file and a reader never sees half a line. The file is made when missing, and
// only a regular file is taken: a pipe or a device cannot promise that a record is on a disk.
class JsonLinesStore : public RecordStore {
public:
    ~JsonLinesStore() override;

    // Opens (creates) `path`; null with the reason in `error`.
    static std::unique_ptr<JsonLinesStore> Open(const QString& path, QString* error);

    QString Kind() const override { return QStringLiteral("jsonLines"); }
    QString Target() const override { return m_path; }
    int fd() const { return m_fd; }
    // The file was given another name (by rename) since it was opened.
    void Renamed(const QString& path) { m_path = path; }

    // Appends `bytes` (whole lines) with one write and flushes them to the disk.
    bool Append(const QByteArray& bytes, QString* error);

protected:
    bool Commit(const DongleRecord& record, QString* error) override;

private:
    JsonLinesStore(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};
