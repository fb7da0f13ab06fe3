// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// The file of --log: every log line of a run with its time (ISO 8601) and the port device, and one
// result record per dongle. Lines are appended with one write each to a file opened for
// appending, so the workers of a gang and later runs can share one file without mixing lines.
//
// A line:   <time> TAB <device or "-"> TAB <text>
// A record: <time> TAB <device> TAB RESULT key=value …  (values with blanks or quotes are quoted
//           as JSON strings)
//
// A line that cannot be written (a full disk, a FIFO whose reader went away or stopped reading
// for as long as a dongle file may wait) is remembered: the run reports it and fails.
class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens (creates) the file for appending; false with the reason in `error`. A FIFO is waited
    // for at most as long as a dongle file waits for its reader.
    bool Open(const QString& path, QString* error);
    bool isOpen() const { return m_fd >= 0; }

    // Where the device of each line comes from: the port the drivers opened last.
    std::function<QString()> device;
    // False when the line could not be written whole.
    bool Line(const QString& text);
    // One result record; `fields` are key and value pairs in the order given.
    bool Record(const QList<std::pair<QString, QString>>& fields);

    // The first line that could not be written, as "<path>: <the system's reason>"; empty while
    // every line was written.
    const QString& problem() const { return m_problem; }

private:
    bool Append(const QString& text);

    QString m_path;
    int m_fd = -1;
    QString m_problem;
};
