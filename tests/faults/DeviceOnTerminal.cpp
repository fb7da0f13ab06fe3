// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceOnTerminal.h"

namespace {

constexpr int kStartMs = 20000;
constexpr int kStopMs = 10000;

}  // namespace

DeviceOnTerminal::~DeviceOnTerminal() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(kStopMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopMs);
    }
}

bool DeviceOnTerminal::Start(const QStringList& arguments, QString* path) {
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral(MARQUELL_BINARY_DIR "/sim/marquell-devsim"), arguments);
    if (!m_process.waitForStarted(kStartMs)) {
        m_problem = QStringLiteral("marquell-devsim did not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartMs)) {
            m_problem = QStringLiteral("marquell-devsim printed no terminal: ") +
                        QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    *path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (path->isEmpty()) {
        m_problem = QStringLiteral("marquell-devsim printed an empty line");
        return false;
    }
    return true;
}
