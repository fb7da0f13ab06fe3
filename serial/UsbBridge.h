// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The USB serial bridge behind a port, as the system describes it, with what matters to a driver
// that works the modem lines: on a built-in UART a line call is a register access, through a
// bridge every set of DTR, RTS or break is a USB control transfer. Reading DSR and CTS is one too
// on some bridges; others keep the status that the bridge last sent on its interrupt endpoint,
// which the host fetches once every polling interval, so that a read right after a change of the
// lines may still show the state from before it.
struct UsbBridge {
    bool present = false;  // the port is a USB serial bridge
    QString driver;        // its kernel driver: "ftdi_sio", "cp210x", "pl2303", "ch341", …
    // The modem status is a value the driver keeps from the bridge's reports, not read on demand.
    bool statusCached = false;
    // How often the host polls the endpoint those reports come from, in microseconds; 0 when the
    // system does not tell.
    quint32 statusIntervalUs = 0;
    // How long the bridge holds back received bytes before it sends a short packet, in
    // milliseconds (ftdi_sio's latency_timer attribute); -1 where the driver does not tell.
    int latencyTimerMs = -1;

    // The bridge behind `device` (a device path, symbolic links followed), from the sysfs tree at
    // `sysRoot`: the tty's device sits below a USB interface, the driver is the name its driver
    // link points to, and the polling interval is that of the interface's interrupt-in endpoint.
    // Nothing present for a built-in port, a pseudo-terminal or a path sysfs does not know.
    static UsbBridge FromSysfs(const QString& device,
                               const QString& sysRoot = QStringLiteral("/sys"));
    // Whether the Linux driver of that name reads the modem status with a control transfer each
    // time it is asked (ftdi_sio, cp210x). Every other driver is taken to keep a reported value,
    // which is the safe assumption.
    static bool ReadsStatusOnDemand(const QString& driver);
    // An endpoint's "interval" attribute ("1ms", "125us") in microseconds; 0 when unreadable.
    static quint32 ParseInterval(const QString& text);
};
