// SPDX-License-Identifier: GPL-3.0-or-later
#include "Station.h"

#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DongleDriverConnector.h"
#include "DongleRun.h"
#include "EventPump.h"
#include "Reporting.h"
#include "ResultCode.h"

namespace {

// How often the adapter is asked whether a dongle came or went: quick enough that a technician
// sees no delay, slow enough to keep the line (and the processor) quiet.
constexpr quint32 kPollMs = 250;
// How long to wait before looking again for an adapter that did not answer at all.
constexpr quint32 kAdapterRetryMs = 1000;
// The rate of the dongle search.
constexpr qint32 kBaudRate = 57600;

}  // namespace

Station::Station(CliSession& session) : m_session(session) {}

void Station::Pause(quint32 ms) {
    EventPump& pump = m_session.pump();
    const quint64 deadline = pump.NowMs() + ms;
    pump.ProcessEvents();
    while (!m_session.interrupted() && pump.NowMs() < deadline) {
        pump.WaitUntil(deadline, nullptr);
    }
}

quint8 Station::WatchSlot(bool plugged) {
    // The workflows search and close the port for each dongle; between them the station keeps a
    // port of its own open and asks the adapter itself, with the Ostrabox driver's state check.
    DevicePort port;
    TDongleDriverConnector adapter(port, m_session.pump());
    if (!port.Open(m_session.portArgument(), kBaudRate)) {
        return rcDongleNotFound;
    }
    quint8 stale = 0;
    while (port.Read(&stale, 1) > 0) {
    }
    ResultCode result = adapter.CheckState();
    while (!m_session.interrupted() && result != rcDongleNotFound &&
           (result == rcDongleNotConnected) == plugged) {
        Pause(kPollMs);
        result = adapter.CheckState();
    }
    adapter.Disconnect();
    port.Close();
    return m_session.interrupted() ? rcStopped : result;
}

bool Station::WaitForDongle() {
    ProgramState& state = m_session.state();
    m_session.console().Log(state.Text(QStringLiteral("StationWaiting")));
    bool adapterMissing = false;
    while (!m_session.interrupted()) {
        const quint8 result = WatchSlot(true);
        if (result == rcStopped) {
            break;
        }
        if (result != rcDongleNotFound) {
            // A dongle the adapter does not accept (17) is a dongle too: its run says why.
            m_session.console().Log(state.Text(QStringLiteral("StationDongleIn")));
            return true;
        }
        if (!adapterMissing) {
            m_session.console().Log(state.Text(QStringLiteral("StationNoAdapter")));
            adapterMissing = true;
        }
        Pause(kAdapterRetryMs);
    }
    return false;
}

void Station::WaitForPull() {
    m_session.console().Log(m_session.state().Text(QStringLiteral("StationPullDongle")));
    WatchSlot(false);
}

int Station::Run(const FileChoice& fileFor, const DongleJob& job) {
    ProgramState& state = m_session.state();
    m_session.RunAction([&]() {
        while (WaitForDongle()) {
            const QString file = fileFor();
            DongleRun run(m_session, file);
            const int status = job(run);
            QJsonObject entry = run.Entry();
            entry[QStringLiteral("number")] = m_good + m_failed + 1;
            m_dongles.append(entry);

            QString outcome;
            if (status == 0) {
                ++m_good;
                outcome = state.Text(QStringLiteral("ActionFinished"));
            } else {
                ++m_failed;
                m_lastFailure = status;
                ++m_causes[status];
                const QString key = status == rcStopped ? QStringLiteral("ActionStopped")
                                                        : ResultMessageKey(ResultCode(status));
                outcome = key.isEmpty() ? QString::number(status) : state.Text(key);
            }
            m_session.console().Log(state.Text(QStringLiteral("StationDongleNumber")) +
                                    QString::number(m_good + m_failed) +
                                    state.Text(QStringLiteral("LabelSeparator")) + outcome);
            if (m_session.interrupted()) {
                break;
            }
            WaitForPull();
        }
        LogSummary();
    });
    return m_failed == 0 ? 0 : m_lastFailure;
}

void Station::LogSummary() {
    ProgramState& state = m_session.state();
    ProductionShell& console = m_session.console();
    console.Log(state.Text(QStringLiteral("StationSummary")) + QString::number(m_good));
    console.Log(state.Text(QStringLiteral("StationFailed")) + QString::number(m_failed));
    for (auto it = m_causes.cbegin(); it != m_causes.cend(); ++it) {
        const QString key = it.key() == rcStopped ? QStringLiteral("ActionStopped")
                                                  : ResultMessageKey(ResultCode(it.key()));
        console.Log(QStringLiteral("  ") + (key.isEmpty() ? QString() : state.Text(key) + u' ') +
                    u'(' + QString::number(it.key()) + QStringLiteral(") = ") +
                    QString::number(it.value()));
    }
}

QJsonObject Station::Report() const {
    QJsonArray causes;
    for (auto it = m_causes.cbegin(); it != m_causes.cend(); ++it) {
        causes.append(
            QJsonObject{{QStringLiteral("code"), it.key()},
                        {QStringLiteral("name"), CommandReport::ResultName(it.key())},
                        {QStringLiteral("message"),
                         CommandReport::ResultMessage(it.key(), CommandReport::Domain::Dongle)},
                        {QStringLiteral("count"), it.value()}});
    }
    return QJsonObject{{QStringLiteral("good"), m_good},
                       {QStringLiteral("failed"), m_failed},
                       {QStringLiteral("causes"), causes},
                       {QStringLiteral("dongles"), m_dongles}};
}
