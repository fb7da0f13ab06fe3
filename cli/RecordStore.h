// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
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
    // The kind of store, as the JSON report names it ("jsonLines").
    virtual QString Kind() const = 0;
    // The target as it was given.
    virtual QString Target() const = 0;

    // What a TARGET names.
    enum class Problem {
        None,
        Usage,   // a target this program does not take (an unknown kind): a usage error
        Opening  // the target cannot be opened or used: the run cannot keep records
    };
    // The store of `target`: a file path is a JSON Lines file. Null with `problem` and `error`
    // set (in English) when it cannot be used.
    static std::unique_ptr<RecordStore> Open(const QString& target, Problem* problem,
                                             QString* error);

protected:
    // What Add does in each kind of store.
    virtual bool Commit(const DongleRecord& record, QString* error) = 0;

private:
    qint64 m_added = 0;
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

protected:
    bool Commit(const DongleRecord& record, QString* error) override;

private:
    JsonLinesStore(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};
