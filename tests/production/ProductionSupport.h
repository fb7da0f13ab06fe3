// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "ProgramRun.h"
#include "TestBytes.h"

// marquell-cli and marquell-devsim as processes, the way a production line runs them: stdin that is
// no terminal, stderr a pipe.

struct CliResult : CliRun {
    QJsonObject json;  // stdout as one JSON object (empty when it is none)
};

QString SampleDongle();

CliResult RunCli(const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 int boundSeconds = 120);

// The problems docs/marquell-cli.schema.json finds in a report; empty when it conforms.
QStringList SchemaProblems(const QJsonObject& report);
// The same for one line of a --records file (its "record" definition).
QStringList RecordProblems(const QJsonObject& record);

// The objects of a --records file (JSON Lines), in order.
QList<QJsonObject> RecordLines(const QString& path);
// The RESULT records of a --log file, each without the time and port before it.
QStringList ResultRecords(const QString& log);

// The sample dongle cut to 16 KiB, with its machine range ending at 0x3FFF: one sector to erase,
// 64 pages to program, so a write takes well under a second on an unpaced adapter.
QByteArray ShortDongle();

// marquell-cli running in the background while a test reads its stderr as it comes.
class BackgroundCli {
public:
    BackgroundCli() = default;
    ~BackgroundCli();
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    // Starts marquell-cli, in a process group of its own when `ownGroup` (as a terminal's job is,
    // so that an interrupt "from the terminal" can reach it and its children).
    bool Start(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               bool ownGroup = false);
    // Waits until stderr holds `text` `count` times in all; false at the deadline.
    bool WaitForErr(const QString& text, int count = 1, int timeoutMs = 60000);
    // SIGINT to the process, or to its process group as a terminal's Ctrl-C.
    void Interrupt(bool group = false) { Signal(SIGINT, group); }
    // `signal` to the process, or to its process group.
    void Signal(int signal, bool group = false);
    // Waits for the end; the result with all output.
    CliResult Finish(int timeoutMs = 60000);
    QString err() const { return m_err; }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QString m_err;
    QByteArray m_out;
};

// marquell-devsim serving a device on a pseudo-terminal, with its pid for signals.
class Devsim {
public:
    Devsim() = default;
    ~Devsim();
    Devsim(const Devsim&) = delete;
    Devsim& operator=(const Devsim&) = delete;

    bool Start(const QStringList& arguments);
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }
    void Signal(int signal);
    // Ends the device (SIGTERM, which lets it save).
    void Stop();

private:
    QProcess m_process;
    QString m_path;
    QString m_problem;
};
