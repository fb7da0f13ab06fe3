// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductionSupport.h"

#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include "JsonSchema.h"

QString SampleDongle() {
    return QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
}

CliResult RunCli(const QStringList& arguments, const QProcessEnvironment& environment,
                 int boundSeconds) {
    CliResult result;
    static_cast<CliRun&>(result) = RunProgram(CliPath(), arguments, boundSeconds, environment);
    result.json = QJsonDocument::fromJson(result.out).object();
    return result;
}

namespace {

const JsonSchema& Schema() {
    static const JsonSchema schema =
        JsonSchema::FromFile(QStringLiteral(MARQUELL_SOURCE_DIR "/docs/marquell-cli.schema.json"));
    return schema;
}

}  // namespace

QStringList SchemaProblems(const QJsonObject& report) {
    return Schema().Validate(report);
}

QStringList RecordProblems(const QJsonObject& record) {
    return Schema().Validate(record, QStringLiteral("record"));
}

QList<QJsonObject> RecordLines(const QString& path) {
    QList<QJsonObject> records;
    for (const QByteArray& line : ReadFileBytes(path).split('\n')) {
        if (!line.isEmpty()) {
            records << QJsonDocument::fromJson(line).object();
        }
    }
    return records;
}

QStringList ResultRecords(const QString& log) {
    QStringList records;
    for (const QString& line : QString::fromUtf8(ReadFileBytes(log)).split(u'\n')) {
        if (line.section(u'\t', 2).startsWith(QLatin1String("RESULT "))) {
            records << line.section(u'\t', 2);
        }
    }
    return records;
}

QByteArray ShortDongle() {
    QByteArray bytes = ReadFileBytes(SampleDongle()).left(16 * 1024);
    // Range 3 (the machine range) ends at 0x3FFF, big-endian at offset 84.
    const char end[4] = {0x00, 0x00, 0x3F, static_cast<char>(0xFF)};
    bytes.replace(84, 4, QByteArray(end, 4));
    return bytes;
}

BackgroundCli::~BackgroundCli() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool BackgroundCli::Start(const QStringList& arguments, const QProcessEnvironment& environment,
                          bool ownGroup) {
    m_process.setProcessEnvironment(environment);
    m_process.setStandardInputFile(QProcess::nullDevice());
    if (ownGroup) {
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }
    m_clock.start();
    m_process.start(CliPath(), arguments);
    return m_process.waitForStarted(20000);
}

bool BackgroundCli::WaitForErr(const QString& text, int count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        m_out += m_process.readAllStandardOutput();
        if (m_err.count(text) >= count) {
            return true;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_process.state() == QProcess::NotRunning) {
            return false;
        }
        m_process.waitForReadyRead(static_cast<int>(qMin<qint64>(left, 1000)));
    }
}

void BackgroundCli::Signal(int signal, bool group) {
    const pid_t pid = static_cast<pid_t>(m_process.processId());
    if (pid > 0) {
        ::kill(group ? -pid : pid, signal);
    }
}

CliResult BackgroundCli::Finish(int timeoutMs) {
    CliResult result;
    if (m_process.waitForFinished(timeoutMs)) {
        result.finished = m_process.exitStatus() == QProcess::NormalExit;
        result.exitCode = m_process.exitCode();
    } else {
        m_process.kill();
        m_process.waitForFinished();
    }
    result.ms = m_clock.elapsed();
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    m_out += m_process.readAllStandardOutput();
    result.err = m_err;
    result.out = m_out;
    result.json = QJsonDocument::fromJson(m_out).object();
    return result;
}

Devsim::~Devsim() {
    Stop();
}

bool Devsim::Start(const QStringList& arguments) {
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(MARQUELL_BINARY_DIR "/sim/marquell-devsim"), arguments);
    if (!m_process.waitForStarted(20000)) {
        m_problem = QStringLiteral("marquell-devsim did not start");
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000)) {
            m_problem = QStringLiteral("marquell-devsim printed no terminal");
            return false;
        }
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_path.isEmpty();
}

void Devsim::Signal(int signal) {
    const pid_t pid = static_cast<pid_t>(m_process.processId());
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

void Devsim::Stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}
