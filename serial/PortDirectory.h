// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "PortOpenError.h"

// One COM port as the searches see it.
struct PortEntry {
    int number = 0;  // n of "COMn", 1..20
    QString device;  // what SerialPort::Open takes: a device path or a "sim:" name with settings
    bool ostrabox =
        false;  // a Quorvane Ostrabox (USB product "Quorvane Ostrabox…", sim:ostrabox, or marked)
    QString description;   // USB product description, where known
    QString serialNumber;  // USB serial number, where known
    QString usbId;         // USB vendor and product id as "0403:6001", where known
};

// A serial device as the system lists it.
struct SystemPort {
    QString location;  // the device path
    QString description;
    QString serialNumber;
    QString usbId;
};

// What a search made of a port, from what it saw there.
enum class PortVerdict {
    NotOpened,  // the port could not be opened (PortSearchResult::failure says why)
    Silent,     // nothing came back
    Echo,       // what the search sent came back (a loop-back plug, a modem in echo mode)
    Noise,      // bytes came back that are no reply (a device at another line rate)
    HungUp,     // the line went away while the search was on it
    Ostrabox,   // an Ostrabox answered (its status is the result)
    Dongle,     // a directly wired dongle answered
    Control,    // a control's bootstrap loader answered
};

// The verdict on a port where nothing valid answered: `heard` the bytes that came back to the
// bytes `sent`. An echo is the sent bytes again (repeated, or cut short).
PortVerdict VerdictOfReply(const QByteArray& sent, const QByteArray& heard);
// The verdict's name as the JSON report gives it: "silent", "echo", "noise", …
const char* VerdictName(PortVerdict verdict);

// One port as a search left it: not opened (and why), or what the drivers found on it.
struct PortSearchResult {
    PortEntry entry;
    PortOpenError failure;  // cause None: the port was opened and the drivers were tried
    quint8 result = 0x15;   // the drivers' result on an opened port (0x15: nothing answered)
    PortVerdict verdict = PortVerdict::Silent;
    QByteArray heard;         // the first bytes that came back, where they were no reply
    QList<qint32> rates;      // the line rates tried, in order (the control search)
    qint32 answeredRate = 0;  // the rate at which a control answered
};

// Maps COM1..COM20 to devices: the n-th entry of MARQUELL_PORTS (space separated) when that is set,
// otherwise the system's serial devices in a stable sorted order. An entry of a list may be
// "ostrabox:DEVICE" (a port of an Ostrabox that the system does not describe as one: a renamed
// adapter, a pseudo-terminal) and "usb:SERIAL" (the USB serial device with that serial number).
class PortDirectory {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 20;
    static constexpr const char* kOstraboxPrefix = "ostrabox:";
    static constexpr const char* kUsbPrefix = "usb:";

    // The directory from MARQUELL_PORTS, or from the system's serial devices.
    static PortDirectory FromEnvironment();
    // A directory of exactly these device names as COM1, COM2, … (tests, --port).
    static PortDirectory FromList(const QStringList& devices);
    // The same with the system's devices given (tests without the hardware).
    static PortDirectory FromList(const QStringList& devices, const QList<SystemPort>& system);
    // The serial devices the system lists, in its own order.
    static QList<SystemPort> SystemPorts();
    // A directory of exactly these entries, gaps and flags as given (tests).
    static PortDirectory FromEntries(const QList<PortEntry>& entries);
    // Whether a port name is nothing or only a prefix ("ostrabox:", "usb:"): it names no device to
    // open. (A "sim:" name is refused by the simulators, with the names they know.)
    static bool NamesNoDevice(const QString& name);

    const QList<PortEntry>& Entries() const { return m_entries; }
    std::optional<PortEntry> Find(int number) const;

    // The order of the system's devices: by path, numbers compared as numbers (ttyUSB2 before
    // ttyUSB10).
    static bool SystemOrderLess(const QString& a, const QString& b);

private:
    QList<PortEntry> m_entries;
};
