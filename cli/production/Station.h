// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "PortOpenError.h"
#include "ServiceNotifier.h"

class CliSession;
class CommandReport;
class DongleRun;

// Station mode: one dongle after another at one adapter, unattended, until it is asked to stop.
// The station waits for a dongle to be plugged in (the adapter answers its state check with 19
// while its slot is empty), runs the command's own workflow on it, records and prints its result,
// waits until it is pulled out, and starts again. At the end it prints a summary: good, failed,
// and the failures by cause.
//
// A stop request (Ctrl-C, SIGTERM, SIGHUP) while a dongle is in hand finishes that dongle and
// records it; a second one stops it at once. Memory stays flat however long it runs: the
// records go to the log and the record store as each dongle finishes, and the station keeps only
// counts and the last few dongles for its report.
class Station {
public:
    // Runs one dongle: the command's workflow through the session, into `run`. Returns the
    // dongle's exit status (0 good).
    using DongleJob = std::function<int(DongleRun& run)>;
    // The file a dongle's run works on, once the dongle sits in the adapter (its header can be
    // read then).
    using FileChoice = std::function<QString()>;

    // Why a station ends although nobody asked it to: the result code it then ends with, and the
    // English message and cause for the report. Whoever finds it has logged it.
    struct Failure {
        int code = 0;
        QString message;
        QString cause;
    };
    // Asked before a dongle is worked on and again after it was recorded; a failure ends the
    // station there (the dongle file changed on the disk).
    using Guard = std::function<std::optional<Failure>()>;

    // How many dongles the report lists in full, the last ones.
    static constexpr int kLastDongles = 10;

    // The station watches the adapter on the session's --port device.
    explicit Station(CliSession& session);

    void SetGuard(Guard guard) { m_guard = std::move(guard); }

    // Runs until asked to stop or until it fails. Returns 0 when every dongle was good; the code
    // of the station's own failure (21 when it never reached its adapter, 130 when a record could
    // not be written, the guard's); otherwise the status of the last dongle that failed.
    int Run(const FileChoice& fileFor, const DongleJob& job);

    // {"good", "failed", "causes": [{code, name, message, count}], "lastDongles": [entries]}.
    QJsonObject Report() const;
    // The report under "station", and the station's own failure as the command's error.
    void ReportTo(CommandReport& report) const;

private:
    // What the adapter said when asked for its slot: the state check's answer (21 when nothing
    // answered, 29 when the wait was stopped), and why a port did not open.
    struct SlotAnswer {
        quint8 result = 0;
        PortOpenError openError;
    };

    // Waits until a dongle sits in the adapter (true), or a stop or a failure (false).
    bool WaitForDongle();
    // Waits until the dongle was pulled out, or a stop.
    void WaitForPull();
    // Asks the adapter for its state until a dongle came (`plugged`) or went.
    SlotAnswer WatchSlot(bool plugged);
    // Says once why no adapter answers, and again when the reason changes or it answers again.
    void NoteAdapter(const SlotAnswer& answer);
    // Waits `ms` while events are handled; returns early on a stop request.
    void Pause(quint32 ms);
    void LogSummary();
    // Tells a service manager the counts and `doing` (", waiting for a dongle"), and the store
    // a chance to give a database what waits for it.
    void Tell(const QString& doing);
    // Ends the station with `failure` (the first one counts).
    void Fail(const Failure& failure);

    CliSession& m_session;
    Guard m_guard;
    int m_good = 0;
    int m_failed = 0;
    int m_lastFailure = 0;
    QMap<int, int> m_causes;  // result code -> dongles
    QList<QJsonObject> m_lastDongles;
    bool m_adapterReached = false;
    QString m_adapterProblem;         // why no adapter answers, as logged; empty while one does
    QString m_adapterProblemEnglish;  // the same for the report
    std::optional<Failure> m_failure;
    ServiceNotifier m_service;
};
