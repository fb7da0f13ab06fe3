// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDirectory.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>

#include "DevicePort.h"

namespace {

const QLatin1String kOstraboxProduct("Quorvane Ostrabox");
const QLatin1String kVirtualOstrabox("sim:ostrabox");

}  // namespace

// Numbers compared as numbers, so that a port keeps its COM number when a tenth adapter of the
// same kind is plugged in after it.
bool PortDirectory::SystemOrderLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b.at(endB).isDigit()) {
                ++endB;
            }
            // Leading zeros do not make a number bigger.
            QStringView numberA = QStringView(a).mid(i, endA - i);
            QStringView numberB = QStringView(b).mid(j, endB - j);
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0')) {
                numberA = numberA.mid(1);
            }
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0')) {
                numberB = numberB.mid(1);
            }
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
                return numberA < numberB;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j)) {
            return a.at(i) < b.at(j);
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    return a < b;
}

namespace {

bool IsOstraboxProduct(const SystemPort& port) {
    return port.description.startsWith(kOstraboxProduct);
}

bool IsVirtualOstrabox(const QString& device) {
    return device == kVirtualOstrabox || device.startsWith(kVirtualOstrabox + QLatin1Char('?'));
}

// The system's description of a device path given by the user, found through the link target so
// that /dev/serial/by-id/… names match their ttyUSBn.
std::optional<SystemPort> SystemInfoFor(const QString& device, const QList<SystemPort>& system) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    for (const SystemPort& port : system) {
        if (port.location == device ||
            (!canonical.isEmpty() && QFileInfo(port.location).canonicalFilePath() == canonical)) {
            return port;
        }
    }
    return std::nullopt;
}

void TakeFacts(PortEntry& entry, const SystemPort& port) {
    entry.ostrabox = entry.ostrabox || IsOstraboxProduct(port);
    entry.description = port.description;
    entry.serialNumber = port.serialNumber;
    entry.usbId = port.usbId;
}

bool StartsWith(const QString& text, const char* prefix) {
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

}  // namespace

QList<SystemPort> PortDirectory::SystemPorts() {
    QList<SystemPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SystemPort port;
        port.location = info.systemLocation();
        port.description = info.description();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            port.usbId = QStringLiteral("%1:%2")
                             .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                             .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        }
        ports.append(port);
    }
    return ports;
}

PortDirectory PortDirectory::FromEnvironment() {
    if (qEnvironmentVariableIsSet("MARQUELL_PORTS")) {
        // A variable that is set but empty means "no ports", not "the system's ports": that is
        // how a test or a production line keeps the program away from whatever is plugged in.
        const QString list = qEnvironmentVariable("MARQUELL_PORTS");
        return FromList(list.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    }

    QList<SystemPort> system = SystemPorts();
    std::stable_sort(system.begin(), system.end(), [](const SystemPort& a, const SystemPort& b) {
        return SystemOrderLess(a.location, b.location);
    });
    PortDirectory directory;
    for (const SystemPort& port : system) {
        if (directory.m_entries.size() >= kLastPort - kFirstPort + 1) {
            break;
        }
        PortEntry entry;
        entry.number = kFirstPort + static_cast<int>(directory.m_entries.size());
        entry.device = port.location;
        TakeFacts(entry, port);
        directory.m_entries.append(entry);
    }
    return directory;
}

PortDirectory PortDirectory::FromList(const QStringList& devices) {
    // A pseudo-terminal (a simulated device, or a line forwarded by socat) never appears in the
    // system's list of serial ports, so looking it up there would find nothing.
    const auto needsSystem = [](QString d) {
        if (StartsWith(d, kOstraboxPrefix)) {
            d = d.mid(static_cast<qsizetype>(qstrlen(kOstraboxPrefix)));
        }
        return !DevicePort::IsVirtual(d) && !d.startsWith(QLatin1String("/dev/pts/"));
    };
    // Asking the system costs a walk through the device tree (tens of milliseconds, each time a
    // search starts); lists of virtual devices and pseudo-terminals skip it.
    const bool anyRealDevice = std::any_of(devices.begin(), devices.end(), needsSystem);
    return FromList(devices, anyRealDevice ? SystemPorts() : QList<SystemPort>());
}

PortDirectory PortDirectory::FromList(const QStringList& devices, const QList<SystemPort>& system) {
    PortDirectory directory;
    for (const QString& item : devices) {
        if (directory.m_entries.size() >= kLastPort - kFirstPort + 1) {
            break;
        }
        PortEntry entry;
        entry.number = kFirstPort + static_cast<int>(directory.m_entries.size());
        QString device = item;
        if (StartsWith(device, kOstraboxPrefix)) {
            entry.ostrabox = true;
            device = device.mid(static_cast<qsizetype>(qstrlen(kOstraboxPrefix)));
            // "ostrabox:" alone names no device; the entry keeps the words it was given (it
            // cannot be opened) rather than an empty name that every listing would show as
            // nothing.
            if (device.isEmpty()) {
                device = item;
            }
        }
        entry.device = device;
        if (StartsWith(device, kUsbPrefix)) {
            // The adapter with this serial number, wherever it is plugged in; when it is not,
            // the name stays and the port cannot be opened ("no such device").
            const QString serial = device.mid(static_cast<qsizetype>(qstrlen(kUsbPrefix)));
            for (const SystemPort& port : system) {
                if (!serial.isEmpty() && port.serialNumber == serial) {
                    entry.device = port.location;
                    TakeFacts(entry, port);
                    break;
                }
            }
        } else if (DevicePort::IsVirtual(device)) {
            entry.ostrabox = entry.ostrabox || IsVirtualOstrabox(device);
        } else if (const auto port = SystemInfoFor(device, system)) {
            TakeFacts(entry, *port);
        }
        directory.m_entries.append(entry);
    }
    return directory;
}

bool PortDirectory::NamesNoDevice(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || trimmed == QLatin1String(kOstraboxPrefix) ||
           trimmed == QLatin1String(kUsbPrefix);
}

std::optional<PortEntry> PortDirectory::Find(int number) const {
    for (const PortEntry& entry : m_entries) {
        if (entry.number == number) {
            return entry;
        }
    }
    return std::nullopt;
}

PortDirectory PortDirectory::FromEntries(const QList<PortEntry>& entries) {
    PortDirectory directory;
    directory.m_entries = entries;
    return directory;
}

PortVerdict VerdictOfReply(const QByteArray& sent, const QByteArray& heard) {
    if (heard.isEmpty()) {
        return PortVerdict::Silent;
    }
    if (sent.isEmpty()) {
        return PortVerdict::Noise;
    }
    for (qsizetype i = 0; i < heard.size(); ++i) {
        if (heard.at(i) != sent.at(i % sent.size())) {
            return PortVerdict::Noise;
        }
    }
    return PortVerdict::Echo;
}

const char* VerdictName(PortVerdict verdict) {
    switch (verdict) {
        case PortVerdict::NotOpened:
            return "notOpened";
        case PortVerdict::Silent:
            return "silent";
        case PortVerdict::Echo:
            return "echo";
        case PortVerdict::Noise:
            return "noise";
        case PortVerdict::HungUp:
            return "hungUp";
        case PortVerdict::Ostrabox:
            return "ostrabox";
        case PortVerdict::Dongle:
            return "dongle";
        case PortVerdict::Control:
            return "control";
    }
    return "silent";
}
