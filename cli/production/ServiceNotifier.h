// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QTimer;

// What a station tells systemd when it runs as a Type=notify service (NOTIFY_SOCKET set):
// READY=1 once its adapter answers, STATUS= with its counts and what it does ("212 good, 3
// failed, waiting for a dongle"), STOPPING=1 when it was asked to stop, and WATCHDOG=1 at half
// the watchdog interval the service manager asked for, for as long as its event loop turns.
// Without NOTIFY_SOCKET it does nothing.
class ServiceNotifier {
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    void Ready();
    // Said when it differs from the last status.
    void Status(const QString& text);
    void Stopping();

private:
    void Send(const QByteArray& state);

    bool m_active = false;
    bool m_ready = false;
    bool m_stopping = false;
    QString m_status;
    std::unique_ptr<QTimer> m_watchdog;
};
