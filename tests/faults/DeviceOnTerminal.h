// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// marquell-devsim serving a simulated device on a pseudo-terminal for the length of a test. The
// device is stopped (SIGTERM, which lets it save) when the object goes.
class DeviceOnTerminal {
public:
    DeviceOnTerminal() = default;
    ~DeviceOnTerminal();

    DeviceOnTerminal(const DeviceOnTerminal&) = delete;
    DeviceOnTerminal& operator=(const DeviceOnTerminal&) = delete;

    // Starts marquell-devsim with `arguments` ("ostrabox --fault silent") and hands back the
    // terminal's path from its first line of output. False when it did not come up; Problem()
    // then says why.
    bool Start(const QStringList& arguments, QString* path);
    QString Problem() const { return m_problem; }

private:
    QProcess m_process;
    QString m_problem;
};
