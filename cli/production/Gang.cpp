// SPDX-License-Identifier: GPL-3.0-or-later
#include "Gang.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <vector>

#include "Catalogue.h"
#include "DisplayWidth.h"
#include "HexText.h"
#include "Reporting.h"
#include "ResultCode.h"
#include "StopSignals.h"

namespace {

void WriteErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString Text(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

// One worker: its process and the part of a line its stderr has not finished yet.
struct Worker {
    Gang::Port port;
    std::unique_ptr<QProcess> process;
    QByteArray partial;
};

void PassOnLines(Worker& worker, bool all) {
    worker.partial += worker.process->readAllStandardError();
    qsizetype end = 0;
    while ((end = worker.partial.indexOf('\n')) >= 0 || (all && !worker.partial.isEmpty())) {
        const QByteArray line = end >= 0 ? worker.partial.left(end) : worker.partial;
        worker.partial.remove(0, end >= 0 ? end + 1 : worker.partial.size());
        WriteErr(u'[' + worker.port.name + QStringLiteral("] ") + QString::fromUtf8(line) + u'\n');
    }
}

}  // namespace

Gang::Gang(QList<Port> ports, QStringList workerArguments, int language, bool json)
    : m_ports(std::move(ports)),
      m_workerArguments(std::move(workerArguments)),
      m_language(language),
      m_json(json) {}

int Gang::Run() {
    QStringList names;
    for (const Port& port : m_ports) {
        names << port.name;
    }
    WriteErr(Text("GangPorts", m_language) + names.join(QStringLiteral(", ")) + u'\n');

    // Every stop request reaches the workers through this process, once: each worker has a
    // process group of its own, so that an interrupt sent to the gang's group (a terminal's
    // Ctrl-C, `kill -INT -- -PGID`, a shell's SIGHUP to its job) does not reach a worker twice
    // and count as its second. A worker whose gang ended without passing anything on (killed)
    // gets SIGTERM from the kernel and finishes the dongle in hand.
    const int requests = StopSignals::Arm();
    const pid_t gang = ::getpid();

    std::vector<Worker> workers;
    workers.reserve(static_cast<size_t>(m_ports.size()));
    QEventLoop loop;
    int running = 0;
    for (const Port& port : m_ports) {
        Worker worker{port, std::make_unique<QProcess>(), {}};
        QStringList arguments = m_workerArguments;
        arguments.insert(1, QStringLiteral("--port=") + port.device);
        arguments.insert(2, QStringLiteral("--json"));
        arguments.insert(3, QStringLiteral("--yes"));
        worker.process->setStandardInputFile(QProcess::nullDevice());
        // The gang is the service a service manager knows; a worker does not speak in its name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
            environment.remove(QLatin1String(name));
        }
        worker.process->setProcessEnvironment(environment);
        worker.process->setChildProcessModifier([gang]() {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != gang) {
                ::raise(SIGTERM);
            }
        });
        worker.process->setProgram(QCoreApplication::applicationFilePath());
        worker.process->setArguments(arguments);
        workers.push_back(std::move(worker));
    }
    for (Worker& worker : workers) {
        QProcess* process = worker.process.get();
        QObject::connect(process, &QProcess::readyReadStandardError,
                         [&worker]() { PassOnLines(worker, false); });
        QObject::connect(process, &QProcess::finished, &loop, [&running, &loop]() {
            if (--running == 0) {
                loop.quit();
            }
        });
        QObject::connect(process, &QProcess::errorOccurred, &loop,
                         [&running, &loop, process](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart && --running == 0) {
                                 loop.quit();
                             }
                             Q_UNUSED(process);
                         });
        ++running;
        process->start();
    }

    std::unique_ptr<QSocketNotifier> interrupts;
    if (requests >= 0) {
        interrupts = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
        QObject::connect(interrupts.get(), &QSocketNotifier::activated, [&workers]() {
            for (const int request : StopSignals::Take()) {
                for (Worker& worker : workers) {
                    const pid_t pid = static_cast<pid_t>(worker.process->processId());
                    if (pid > 0 && worker.process->state() != QProcess::NotRunning) {
                        ::kill(pid, request);
                    }
                }
            }
        });
    }
    if (running > 0) {
        loop.exec();
    }
    interrupts.reset();
    StopSignals::Disarm();

    int status = 0;
    for (Worker& worker : workers) {
        PassOnLines(worker, true);
        const QByteArray out = worker.process->readAllStandardOutput();
        const QJsonDocument document = QJsonDocument::fromJson(out);
        const bool ran = worker.process->exitStatus() == QProcess::NormalExit &&
                         worker.process->error() != QProcess::FailedToStart;
        const int exitStatus = ran ? worker.process->exitCode() : -1;
        if (status == 0 && exitStatus != 0) {
            // A worker that crashed or never started has no result code; 29 says nothing was
            // finished there.
            status = exitStatus > 0 ? exitStatus : rcStopped;
        }
        m_report.append(QJsonObject{
            {QStringLiteral("port"), worker.port.name},
            {QStringLiteral("device"), worker.port.device},
            {QStringLiteral("exitStatus"), exitStatus},
            {QStringLiteral("report"),
             document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Null)}});
        if (!document.isObject()) {
            WriteErr(u'[' + worker.port.name + QStringLiteral("] ") +
                     Text("GangNoReport", m_language) + QString::number(exitStatus) + u'\n');
        }
    }
    PrintTable();
    return status;
}

QString Gang::ResultText(int code, const QJsonObject& run) const {
    // The message the worker reported, in the table's language where the catalogue has it.
    const QString key = code == rcStopped ? QStringLiteral("ActionStopped")
                                          : ResultMessageKey(static_cast<ResultCode>(code));
    QString message = key.isEmpty() ? QString() : Catalogue::Builtin().Text(key, m_language);
    if (message.isEmpty()) {
        message = run.value(QStringLiteral("error"))
                      .toObject()
                      .value(QStringLiteral("message"))
                      .toString();
    }
    return message.isEmpty() ? QString::number(code) : QString::number(code) + u' ' + message;
}

void Gang::PrintTable() const {
    struct Row {
        QString port, device, dongle, result, time;
    };
    QList<Row> rows;
    for (const QJsonValue& value : m_report) {
        const QJsonObject entry = value.toObject();
        const QJsonObject report = entry.value(QStringLiteral("report")).toObject();
        // A station's worker has a row for each dongle its report lists (the last ones).
        QJsonArray runs = report.value(QStringLiteral("station"))
                              .toObject()
                              .value(QStringLiteral("lastDongles"))
                              .toArray();
        if (!report.contains(QStringLiteral("station"))) {
            runs = report.isEmpty() ? QJsonArray{QJsonObject{}} : QJsonArray{report};
        }
        for (const QJsonValue& runValue : runs) {
            const QJsonObject run = runValue.toObject();
            // The dongle as it left the slot: a good write holds the file's header, anything
            // else the header it came with.
            const QJsonObject held =
                run.value(QStringLiteral("ok")).toBool() && run.contains(QStringLiteral("header"))
                    ? run.value(QStringLiteral("header")).toObject()
                    : run.value(QStringLiteral("dongleBefore")).toObject();
            Row row;
            row.port = entry.value(QStringLiteral("port")).toString();
            row.device = entry.value(QStringLiteral("device")).toString();
            row.dongle = held.value(QStringLiteral("formatted")).toBool()
                             ? HexWord(static_cast<quint32>(
                                   held.value(QStringLiteral("dongleId")).toInteger()))
                             : QStringLiteral("-");
            const QJsonObject result = run.value(QStringLiteral("result")).toObject();
            if (run.isEmpty()) {
                row.result = Text("GangNoReport", m_language) +
                             QString::number(entry.value(QStringLiteral("exitStatus")).toInt());
            } else if (run.value(QStringLiteral("ok")).toBool()) {
                row.result = Text("GangResultOk", m_language);
            } else {
                row.result = ResultText(result.value(QStringLiteral("code")).toInt(), run);
            }
            row.time =
                run.isEmpty()
                    ? QStringLiteral("-")
                    : QString::number(run.value(QStringLiteral("durationMs")).toDouble() / 1000.0,
                                      'f', 1) +
                          QStringLiteral(" s");
            rows.append(row);
        }
    }

    // Padded by the columns a terminal gives each cell: a Chinese head is twice as wide as it
    // has characters.
    QList<QStringList> table{Text("GangTableHead", m_language).split(u',')};
    for (const Row& row : rows) {
        table.append({row.port, row.device, row.dongle, row.result, row.time});
    }
    const QString text = TableLines(table).join(u'\n') + u'\n';
    if (m_json) {
        WriteErr(text);
    } else {
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}
