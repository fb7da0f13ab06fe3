// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "PortOpenError.h"

// What the system says about a serial device this user wants to open: used when an opening has
// failed, and by "marquell-cli ports" to show beforehand which ports will open.
namespace PortDiagnosis {

// Why `device` (a path) cannot be opened by this process; cause None when it opens. Looks at the
// path, at the lock files that serial programs (Qt's included) leave, and then opens the device
// for a moment, without making it the controlling terminal, to hear the system's answer.
PortOpenError Probe(const QString& device);

// The process that holds `device` according to a lock file or the open files in /proc; 0 when
// none is found (this process never counts).
qint64 Holder(const QString& device, QString* program);

// The command that lets this user open a device refused for `error`: "sudo usermod -aG <group>
// <user>". Empty when joining a group would not help.
QString PermissionFixCommand(const PortOpenError& error);

}  // namespace PortDiagnosis
