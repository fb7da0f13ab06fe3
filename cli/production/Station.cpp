// SPDX-License-Identifier: GPL-3.0-or-later
#include "Station.h"

#include <QJsonArray>

#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DongleDriverConnector.h"
#include "DongleRun.h"
#include "EventPump.h"
#include "PortMessages.h"
#include "RecordStore.h"
#include "Reporting.h"
#include "ResultCode.h"

namespace {

// How often the adapter is asked whether a dongle came or went: a plugged dongle is noticed
// within this time (plus one short reply), and the line carries 7 bytes per poll, a fraction of a
// percent of even a 57600 baud line; the processor wakes 25 times a second.
constexpr quint32 kPollMs = 40;
// How long to wait before looking again for an adapter that did not answer at all.
constexpr quint32 kAdapterRetryMs = 1000;
// The rate of the dongle search.
constexpr qint32 kBaudRate = 57600;

constexpr int kEnglish = 1;

}  // namespace

Station::Station(CliSession& session) : m_session(session) {}

void Station::Pause(quint32 ms) {
    EventPump& pump = m_session.pump();
    const quint64 deadline = pump.NowMs() + ms;
    pump.ProcessEvents();
    while (!m_session.interrupted() && pump.NowMs() < deadline) {
        pump.WaitUntil(deadline, nullptr);
    }
    // Between dongles, records that wait for a database are offered to it again when it is time.
    if (RecordStore* store = m_session.records()) {
        store->Retry();
    }
}

void Station::Tell(const QString& doing) {
    m_service.Status(m_session.Text("ServiceCounts").arg(m_good).arg(m_failed) + doing);
}

Station::SlotAnswer Station::WatchSlot(bool plugged) {
    // The workflows search and close the port for each dongle; between them the station keeps a
    // port of its own open and asks the adapter itself, with the Ostrabox driver's state check.
    SlotAnswer answer;
    DevicePort port;
    TDongleDriverConnector adapter(port, m_session.pump());
    if (!port.Open(m_session.portArgument(), kBaudRate)) {
        answer.result = rcDongleNotFound;
        answer.openError = port.OpenError();
        return answer;
    }
    quint8 stale = 0;
    while (port.Read(&stale, 1) > 0) {
    }
    ResultCode result = adapter.CheckState();
    NoteAdapter({result, {}});
    while (!m_session.interrupted() && result != rcDongleNotFound &&
           (result == rcDongleNotConnected) == plugged) {
        Pause(kPollMs);
        result = adapter.CheckState();
    }
    adapter.Disconnect();
    port.Close();
    answer.result = m_session.interrupted() ? rcStopped : result;
    return answer;
}

void Station::NoteAdapter(const SlotAnswer& answer) {
    const QString device = m_session.portArgument();
    const int language = m_session.state().messageLanguage;
    ProductionShell& console = m_session.console();
    if (answer.result == rcStopped) {
        return;  // a wait stopped at once says nothing about the adapter
    }
    if (answer.result != rcDongleNotFound) {
        m_adapterReached = true;
        m_service.Ready();
        if (!m_adapterProblem.isEmpty()) {
            console.Log(m_session.Text("StationAdapterFound") + device);
            m_adapterProblem.clear();
            m_adapterProblemEnglish.clear();
        }
        return;
    }
    const bool opened = !answer.openError.Failed();
    const QString cause = opened ? m_session.Text("PortNoAnswer")
                                 : PortMessages::Cause(language, answer.openError, true);
    if (cause == m_adapterProblem) {
        return;
    }
    m_adapterProblem = cause;
    Tell(m_session.Text("ServiceNoAdapter") + device + QStringLiteral(": ") + cause);
    // The system's own words where it gave some, as the JSON report keeps a port's cause.
    m_adapterProblemEnglish = device + QStringLiteral(": ") +
                              (opened ? CommandReport::EnglishText(QStringLiteral("PortNoAnswer"))
                               : !answer.openError.systemReason.isEmpty()
                                   ? answer.openError.systemReason
                                   : PortMessages::Cause(kEnglish, answer.openError, false));
    console.Log(m_session.Text("StationNoAdapter") + device + QStringLiteral(": ") + cause);
}

bool Station::WaitForDongle() {
    ProgramState& state = m_session.state();
    m_session.console().Log(state.Text(QStringLiteral("StationWaiting")));
    if (m_adapterProblem.isEmpty()) {
        Tell(m_session.Text("ServiceWaiting"));
    }
    while (!m_session.interrupted()) {
        const SlotAnswer answer = WatchSlot(true);
        if (answer.result == rcStopped) {
            break;
        }
        if (answer.result != rcDongleNotFound) {
            // A dongle the adapter does not accept (17) is a dongle too: its run says why.
            m_session.console().Log(state.Text(QStringLiteral("StationDongleIn")));
            return true;
        }
        NoteAdapter(answer);
        Pause(kAdapterRetryMs);
    }
    return false;
}

void Station::WaitForPull() {
    m_session.console().Log(m_session.state().Text(QStringLiteral("StationPullDongle")));
    Tell(m_session.Text("ServicePull"));
    WatchSlot(false);
}

void Station::Fail(const Failure& failure) {
    if (!m_failure) {
        m_failure = failure;
    }
}

int Station::Run(const FileChoice& fileFor, const DongleJob& job) {
    ProgramState& state = m_session.state();
    m_session.RunAction([&]() {
        while (!m_failure && WaitForDongle()) {
            // From here a stop request finishes this dongle first.
            m_session.SetDongleInHand(true);
            if (m_guard) {
                if (const std::optional<Failure> failure = m_guard()) {
                    Fail(*failure);
                    break;
                }
            }
            const QString file = fileFor();
            DongleRun run(m_session, file);
            const int number = m_good + m_failed + 1;
            Tell(m_session.Text("ServiceWorking") + QString::number(number));
            run.SetNumber(number);
            job(run);
            const int status = run.status();
            QJsonObject entry = run.Entry();
            entry[QStringLiteral("number")] = number;
            m_lastDongles.append(entry);
            if (m_lastDongles.size() > kLastDongles) {
                m_lastDongles.removeFirst();
            }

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
                                    QString::number(number) +
                                    state.Text(QStringLiteral("LabelSeparator")) + outcome);
            m_session.SetDongleInHand(false);
            if (!run.recordProblem().isEmpty()) {
                // A line that keeps no records is not to go on unnoticed.
                Fail({rcFileNotWriteable,
                      CommandReport::EnglishText(QStringLiteral("RecordNotWritten")) +
                          run.recordProblem(),
                      run.recordProblem()});
                break;
            }
            if (m_guard) {
                if (const std::optional<Failure> failure = m_guard()) {
                    Fail(*failure);
                    break;
                }
            }
            if (m_session.interrupted()) {
                break;
            }
            // A dongle that left in the middle of its run is gone already; waiting for it to be
            // pulled would take the next one plugged in for it.
            if (status != rcDongleNotConnected) {
                WaitForPull();
            }
        }
        m_session.SetDongleInHand(false);
        m_service.Stopping();
        Tell(m_session.Text("ServiceStopping"));
        if (!m_adapterReached && !m_failure) {
            const QString device = m_session.portArgument();
            m_session.console().Log(
                m_session.Text("StationNeverReached") + device +
                (m_adapterProblem.isEmpty() ? QString() : QStringLiteral(": ") + m_adapterProblem));
            Fail({rcDongleNotFound,
                  CommandReport::ResultMessage(rcDongleNotFound, CommandReport::Domain::Dongle),
                  m_adapterProblemEnglish.isEmpty() ? device : m_adapterProblemEnglish});
        }
        LogSummary();
    });
    // The summary is a record too.
    const QString logProblem = m_session.log().problem();
    if (!logProblem.isEmpty() && !m_failure) {
        m_session.console().Log(state.Text(QStringLiteral("RecordNotWritten")) + logProblem);
        Fail({rcFileNotWriteable,
              CommandReport::EnglishText(QStringLiteral("RecordNotWritten")) + logProblem,
              logProblem});
    }
    if (m_failure) {
        return m_failure->code;
    }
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
    QJsonArray last;
    for (const QJsonObject& entry : m_lastDongles) {
        last.append(entry);
    }
    return QJsonObject{{QStringLiteral("good"), m_good},
                       {QStringLiteral("failed"), m_failed},
                       {QStringLiteral("causes"), causes},
                       {QStringLiteral("lastDongles"), last}};
}

void Station::ReportTo(CommandReport& report) const {
    report.Set(QStringLiteral("station"), Report());
    if (m_failure) {
        report.SetFailure(m_failure->code, m_failure->message);
        report.SetCause(m_failure->cause);
    }
}
