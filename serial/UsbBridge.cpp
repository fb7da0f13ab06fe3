// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsbBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString ReadAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.read(64)).trimmed();
}

// The USB interface the tty belongs to: the device itself (cdc_acm binds the interface) or the
// nearest directory above it that describes an interface (usb-serial puts a port device of its
// own below the interface). Empty when there is none up to the top of the tree.
QString InterfaceAbove(const QString& deviceDir, const QString& devicesRoot) {
    QString dir = deviceDir;
    while (dir.startsWith(devicesRoot) && dir.size() > devicesRoot.size()) {
        if (QFileInfo::exists(dir + QStringLiteral("/bInterfaceNumber"))) {
            return dir;
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}

// The shortest polling interval of the interface's interrupt-in endpoints (there is normally
// one); 0 when it has none.
quint32 InterruptInInterval(const QString& interfaceDir) {
    quint32 shortest = 0;
    const QDir dir(interfaceDir);
    for (const QString& name : dir.entryList({QStringLiteral("ep_*")}, QDir::Dirs)) {
        const QString endpoint = dir.filePath(name) + u'/';
        if (ReadAttribute(endpoint + QStringLiteral("type")) != QLatin1String("Interrupt") ||
            ReadAttribute(endpoint + QStringLiteral("direction")) != QLatin1String("in")) {
            continue;
        }
        const quint32 us =
            UsbBridge::ParseInterval(ReadAttribute(endpoint + QStringLiteral("interval")));
        if (us != 0 && (shortest == 0 || us < shortest)) {
            shortest = us;
        }
    }
    return shortest;
}

}  // namespace

bool UsbBridge::ReadsStatusOnDemand(const QString& driver) {
    return driver == QLatin1String("ftdi_sio") || driver == QLatin1String("cp210x");
}

quint32 UsbBridge::ParseInterval(const QString& text) {
    quint32 factor = 0;
    QString number;
    if (text.endsWith(QLatin1String("ms"))) {
        factor = 1000;
        number = text.chopped(2);
    } else if (text.endsWith(QLatin1String("us"))) {
        factor = 1;
        number = text.chopped(2);
    }
    bool ok = false;
    const quint32 value = number.toUInt(&ok);
    return ok && factor != 0 ? value * factor : 0;
}

UsbBridge UsbBridge::FromSysfs(const QString& device, const QString& sysRoot) {
    UsbBridge bridge;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty()) {
        return bridge;
    }
    const QString tty = sysRoot + QStringLiteral("/class/tty/") + QFileInfo(canonical).fileName();
    const QString deviceDir = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
    const QString devicesRoot = QFileInfo(sysRoot + QStringLiteral("/devices")).canonicalFilePath();
    if (deviceDir.isEmpty() || devicesRoot.isEmpty()) {
        return bridge;  // a pseudo-terminal or a virtual console: no device behind it
    }
    const QString interfaceDir = InterfaceAbove(deviceDir, devicesRoot);
    if (interfaceDir.isEmpty()) {
        return bridge;  // a UART on the board or on a PCI card
    }
    bridge.present = true;
    bridge.driver =
        QFileInfo(QFileInfo(deviceDir + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    bool timerRead = false;
    const int timer = ReadAttribute(deviceDir + QStringLiteral("/latency_timer")).toInt(&timerRead);
    if (timerRead) {
        bridge.latencyTimerMs = timer;
    }
    bridge.statusCached = !ReadsStatusOnDemand(bridge.driver);
    if (bridge.statusCached) {
        bridge.statusIntervalUs = InterruptInInterval(interfaceDir);
    }
    return bridge;
}
