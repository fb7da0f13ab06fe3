// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <QTimer>
#include <QtGlobal>

ServiceNotifier::ServiceNotifier() : m_active(qEnvironmentVariableIsSet("NOTIFY_SOCKET")) {
    uint64_t usec = 0;
    if (m_active && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdog = std::make_unique<QTimer>();
        m_watchdog->setInterval(static_cast<int>(qMax<uint64_t>(usec / 2000, 1)));
        QObject::connect(m_watchdog.get(), &QTimer::timeout, [this]() { Send("WATCHDOG=1"); });
        m_watchdog->start();
    }
}

ServiceNotifier::~ServiceNotifier() = default;

void ServiceNotifier::Send(const QByteArray& state) {
    if (m_active) {
        sd_notify(0, state.constData());
    }
}

void ServiceNotifier::Ready() {
    if (!m_ready) {
        m_ready = true;
        Send("READY=1");
    }
}

void ServiceNotifier::Status(const QString& text) {
    if (text != m_status) {
        m_status = text;
        // One line: a newline would end the assignment early.
        QString line = text;
        line.replace(u'\n', u' ');
        Send("STATUS=" + line.toUtf8());
    }
}

void ServiceNotifier::Stopping() {
    if (!m_stopping) {
        m_stopping = true;
        Send("STOPPING=1");
    }
}
