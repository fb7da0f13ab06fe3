// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why a port could not be opened, as far as the system tells it.
enum class PortFailure {
    None,                  // it opened (or was not tried)
    NoSuchDevice,          // no device of that name, or it vanished
    PermissionDenied,      // this user may not open it
    InUse,                 // another program holds it
    IoError,               // the device is there but does not answer (a ttyS without a UART)
    NotSerialDevice,       // a file, pipe or other device that is no terminal
    UnknownVirtualDevice,  // a "sim:" name no simulator has
    BadVirtualSetting,     // a "sim:" setting the simulator cannot use
    Other,                 // anything else; `detail` has the system's words
};

struct PortOpenError {
    PortFailure cause = PortFailure::None;
    // PermissionDenied: the group whose members may open the device; empty when joining a group
    // would not help.
    QString group;
    // InUse: the process that holds the device and its program name, where a lock file or /proc
    // tells them (0 and empty otherwise).
    qint64 pid = 0;
    QString holder;
    // The virtual device kinds: what is wrong and what would be valid; Other: the system's words.
    QString detail;
    // The system's words for the call that failed ("Permission denied"), where a call failed; the
    // cause above is what they mean to this program.
    QString systemReason;

    bool Failed() const { return cause != PortFailure::None; }
};
