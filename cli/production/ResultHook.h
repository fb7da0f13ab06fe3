// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "DongleRecord.h"

class QTimer;

// --on-result COMMAND: a program run after each record (a stack light, a buzzer, a label
// printer), with the record's fields in its environment only: the command line is split once
// when the run starts, as a shell would split it, and run without a shell, so no value of a
// record can become part of a command. It runs while the station goes on; before the next one
// starts, or the run ends, it is waited for, and one that outlives its time is killed with its
// process group. What it prints goes to stderr (stdout may carry the JSON report). A hook that
// fails, hangs or cannot be started is said and never stops the station.
class ResultHook {
public:
    using Note = std::function<void(const char* key, const QString& detail)>;

    ResultHook(QStringList command, int timeoutMs, Note note);
    ~ResultHook();
    ResultHook(const ResultHook&) = delete;
    ResultHook& operator=(const ResultHook&) = delete;

    // Starts the command for `record` (after the previous one ended).
    void Run(const DongleRecord& record);
    // Waits for the running command, at most until its time is up.
    void Wait();

    // COMMAND split into the program and its arguments as a POSIX shell splits words: blanks
    // between words, '…' and "…" quoting, \ escaping; nothing is expanded. Nothing for a quote
    // left open.
    static std::optional<QStringList> Split(const QString& command);

    // The environment the command gets for `record`: MARQUELL_RESULT, MARQUELL_PORT, ….
    static QStringList Environment(const DongleRecord& record);

private:
    void Ended();
    void Kill();

    QStringList m_command;
    int m_timeoutMs;
    Note m_note;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTimer> m_deadline;
    bool m_killed = false;
};
