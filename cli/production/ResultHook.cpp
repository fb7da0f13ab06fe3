// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultHook.h"

#include <signal.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>

#include "CommandReport.h"

ResultHook::ResultHook(QStringList command, int timeoutMs, Note note)
    : m_command(std::move(command)), m_timeoutMs(timeoutMs), m_note(std::move(note)) {}

ResultHook::~ResultHook() {
    Wait();
}

std::optional<QStringList> ResultHook::Split(const QString& command) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    const qsizetype n = command.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = command.at(i);
        if (quote == u'\'') {
            if (c == u'\'') {
                quote = QChar();
            } else {
                word += c;
            }
        } else if (quote == u'"') {
            if (c == u'"') {
                quote = QChar();
            } else if (c == u'\\' && i + 1 < n &&
                       QStringView(u"\"\\$`").contains(command.at(i + 1))) {
                word += command.at(++i);
            } else {
                word += c;
            }
        } else if (c.isSpace()) {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'\\' && i + 1 < n) {
                word += command.at(++i);
            } else {
                word += c;
            }
        }
    }
    if (!quote.isNull()) {
        return std::nullopt;
    }
    if (inWord) {
        words << word;
    }
    return words;
}

QStringList ResultHook::Environment(const DongleRecord& record) {
    const auto pair = [](const char* name, const QString& value) {
        return QLatin1String(name) + u'=' + value;
    };
    return {
        pair("MARQUELL_RUN_ID", record.runId),
        pair("MARQUELL_NUMBER", QString::number(record.number)),
        pair("MARQUELL_STATION", record.station),
        pair("MARQUELL_PORT", record.port),
        pair("MARQUELL_COMMAND", record.command),
        pair("MARQUELL_FILE", record.file),
        pair("MARQUELL_STARTED_AT", CommandReport::Timestamp(record.startedAt)),
        pair("MARQUELL_DURATION_MS", QString::number(record.durationMs)),
        pair("MARQUELL_OK", record.good() ? QStringLiteral("1") : QStringLiteral("0")),
        pair("MARQUELL_RESULT", QString::number(record.code)),
        pair("MARQUELL_RESULT_NAME", record.name),
        pair("MARQUELL_MESSAGE", record.message),
        pair("MARQUELL_CAUSE", record.cause),
        pair("MARQUELL_DONGLE_ID", record.dongleId),
        pair("MARQUELL_CRC32", record.checksum ? record.checksum->Crc32Hex() : QString()),
        pair("MARQUELL_SHA256", record.checksum ? record.checksum->Sha256Hex() : QString()),
        pair("MARQUELL_RECORD",
             QString::fromUtf8(QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact))),
    };
}

void ResultHook::Run(const DongleRecord& record) {
    Wait();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The hook is no part of the service: it does not speak to systemd in its name.
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    environment.remove(QStringLiteral("WATCHDOG_PID"));
    for (const QString& variable : Environment(record)) {
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProgram(m_command.first());
    m_process->setArguments(m_command.mid(1));
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->setChildProcessModifier([]() {
        // A group of its own: a terminal's Ctrl-C is the station's to handle, and a hook that
        // hangs is killed with whatever it started.
        ::setpgid(0, 0);
        // Its output beside the log lines; stdout may be the JSON report's.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
    });
    m_killed = false;
    QProcess* process = m_process.get();
    QObject::connect(process, &QProcess::finished, process, [this]() { Ended(); });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                m_note("HookNotStarted",
                       m_command.first() + QStringLiteral(": ") + m_process->errorString());
            }
        });
    m_deadline = std::make_unique<QTimer>();
    m_deadline->setSingleShot(true);
    QObject::connect(m_deadline.get(), &QTimer::timeout, [this]() { Kill(); });
    m_process->start();
    m_deadline->start(m_timeoutMs);
}

void ResultHook::Kill() {
    if (m_process == nullptr || m_process->state() == QProcess::NotRunning) {
        return;
    }
    m_killed = true;
    const qint64 pid = m_process->processId();
    if (pid > 0) {
        ::kill(static_cast<pid_t>(-pid), SIGKILL);
    }
}

void ResultHook::Ended() {
    if (m_deadline != nullptr) {
        m_deadline->stop();
    }
    const QString command = m_command.join(u' ');
    if (m_killed) {
        m_note("HookKilled", command);
    } else if (m_process->exitStatus() == QProcess::CrashExit) {
        m_note("HookFailed",
               QStringLiteral("- (") + m_process->errorString() + QStringLiteral("): ") + command);
    } else if (m_process->exitCode() != 0) {
        m_note("HookFailed",
               QString::number(m_process->exitCode()) + QStringLiteral(": ") + command);
    }
}

void ResultHook::Wait() {
    if (m_process == nullptr) {
        return;
    }
    if (m_process->state() != QProcess::NotRunning) {
        const int left =
            m_deadline != nullptr && m_deadline->isActive() ? m_deadline->remainingTime() : 0;
        if (!m_process->waitForFinished(std::max(left, 1))) {
            Kill();
            m_process->waitForFinished(5000);
        }
    }
    m_deadline.reset();
    m_process.reset();
}
