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
class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens (creates) the file for appending; false with the system's reason in `error`.
    bool Open(const QString& path, QString* error);
    bool isOpen() const { return m_fd >= 0; }

    // Where the device of each line comes from: the port the drivers opened last.
    std::function<QString()> device;
    void Line(const QString& text);
    // One result record; `fields` are key and value pairs in the order given.
    void Record(const QList<std::pair<QString, QString>>& fields);

private:
    void Append(const QString& text);

    int m_fd = -1;
};
