// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <functional>

class CliSession;
class DongleRun;

// Station mode: one dongle after another at one adapter, unattended, until Ctrl-C. The station
// waits for a dongle to be plugged in (the adapter answers its state check with 19 while its slot
// is empty), runs the command's own workflow on it, logs and prints its result, waits until it is
// pulled out, and starts again. At the end it prints a summary: good, failed, and the failures by
// cause.
class Station {
public:
    // Runs one dongle: the command's workflow through the session, into `run`. Returns the
    // dongle's exit status (0 good).
    using DongleJob = std::function<int(DongleRun& run)>;
    // The file a dongle's run works on, once the dongle sits in the adapter (its header can be
    // read then).
    using FileChoice = std::function<QString()>;

    // The station watches the adapter on the session's --port device.
    explicit Station(CliSession& session);

    // Runs until Ctrl-C. Returns 0 when every dongle was good, otherwise the status of the last
    // that failed.
    int Run(const FileChoice& fileFor, const DongleJob& job);

    // {"good", "failed", "causes": [{code, name, message, count}], "dongles": [entries]}.
    QJsonObject Report() const;

private:
    // Waits until a dongle sits in the adapter (true) or Ctrl-C (false).
    bool WaitForDongle();
    // Waits until the dongle was pulled out, or Ctrl-C.
    void WaitForPull();
    // Asks the adapter for its state until a dongle came (`plugged`) or went; the adapter's last
    // answer (21 when none came, 29 on Ctrl-C).
    quint8 WatchSlot(bool plugged);
    // Waits `ms` while events are handled; returns early on Ctrl-C.
    void Pause(quint32 ms);
    void LogSummary();

    CliSession& m_session;
    int m_good = 0;
    int m_failed = 0;
    int m_lastFailure = 0;
    QMap<int, int> m_causes;  // result code -> dongles
    QJsonArray m_dongles;
};
