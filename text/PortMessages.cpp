// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortMessages.h"

#include "Catalogue.h"
#include "HexText.h"
#include "PortDiagnosis.h"

namespace PortMessages {

namespace {

constexpr quint8 kNothingAnswered = 0x15;
constexpr quint8 kOstraboxWithoutDongle = 0x13;

QString Text(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

}  // namespace

QString Name(const PortEntry& port) {
    return QStringLiteral("COM%1 (%2)").arg(port.number).arg(port.device);
}

QString Facts(int language, const PortEntry& port, bool usbId) {
    QStringList facts;
    if (!port.description.isEmpty()) {
        facts << port.description;
    }
    if (!port.serialNumber.isEmpty()) {
        facts << Text("PortSerialNumber", language) + port.serialNumber;
    }
    if (usbId && !port.usbId.isEmpty()) {
        facts << port.usbId;
    }
    return facts.join(QStringLiteral(", "));
}

QString Description(int language, const PortEntry& port, bool usbId) {
    const QString facts = Facts(language, port, usbId);
    return facts.isEmpty() ? port.device : port.device + QStringLiteral(" (") + facts + u')';
}

QString ListLine(int language, const PortDirectory& ports) {
    const QString prefix = Text("PortsOfSearch", language);
    if (prefix.isEmpty()) {
        return {};
    }
    QStringList items;
    for (const PortEntry& port : ports.Entries()) {
        items << QStringLiteral("COM%1 = ").arg(port.number) + Description(language, port, false);
    }
    return prefix +
           (items.isEmpty() ? Text("PortsNone", language) : items.join(QStringLiteral(", ")));
}

QString Cause(int language, const PortOpenError& error, bool fix) {
    switch (error.cause) {
        case PortFailure::None:
            return {};
        case PortFailure::NoSuchDevice:
            return Text("PortNoSuchDevice", language);
        case PortFailure::PermissionDenied: {
            QString text = Text("PortPermissionDenied", language);
            const QString command = PortDiagnosis::PermissionFixCommand(error);
            if (fix && !command.isEmpty()) {
                text +=
                    Text("PortAllowWith", language) + command + Text("PortLogInAgain", language);
            }
            return text;
        }
        case PortFailure::InUse:
            if (error.pid == 0) {
                return Text("PortInUse", language);
            }
            return Text("PortInUseByProcess", language) + QString::number(error.pid) +
                   (error.holder.isEmpty() ? QString()
                                           : QStringLiteral(" (") + error.holder + u')');
        case PortFailure::IoError:
            return Text("PortIoError", language);
        case PortFailure::NotSerialDevice:
            return Text("PortNotSerial", language);
        case PortFailure::UnknownVirtualDevice:
            return Text("PortUnknownVirtual", language) + error.detail;
        case PortFailure::BadVirtualSetting:
            return Text("PortBadVirtualSetting", language) + error.detail;
        case PortFailure::Other:
            return Text("PortOtherError", language) + error.detail;
    }
    return {};
}

QString NotOpenedLine(int language, const PortEntry& port, const PortOpenError& error) {
    const QString prefix = Text("PortCannotOpen", language);
    if (prefix.isEmpty()) {
        return {};
    }
    return prefix + Name(port) + QStringLiteral(": ") + Cause(language, error, true);
}

QString BridgeLine(int language, const PortEntry& port, const UsbBridge& bridge,
                   bool directRefused) {
    const QString adapter = Text("UsbAdapterDriver", language);
    if (adapter.isEmpty()) {
        return {};
    }
    QString line = Name(port) + adapter + bridge.driver;
    if (bridge.statusCached && bridge.statusIntervalUs != 0) {
        const quint32 us = bridge.statusIntervalUs;
        line += Text("UsbAdapterStatusEvery", language) +
                (us % 1000 == 0 ? QString::number(us / 1000) + QStringLiteral(" ms")
                                : QString::number(us) + QStringLiteral(" µs"));
    }
    if (directRefused) {
        line += Text("UsbAdapterStatusAgeUnknown", language);
    }
    return line;
}

QString HexList(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString Verdict(int language, const PortSearchResult& port) {
    if (port.failure.Failed()) {
        return Cause(language, port.failure, false);
    }
    QString what;
    switch (port.verdict) {
        case PortVerdict::NotOpened:
        case PortVerdict::Silent:
            what = Text("PortNoAnswer", language);
            break;
        case PortVerdict::Echo:
            what = Text("PortEchoes", language);
            break;
        case PortVerdict::Noise:
            what =
                Text("PortNoise", language) + HexList(port.heard) + Text("PortNoiseHint", language);
            break;
        case PortVerdict::HungUp:
            what = Text("PortHungUp", language);
            break;
        case PortVerdict::Control:
            what = Text("PortControlAt", language) + QString::number(port.answeredRate) +
                   QStringLiteral(" baud");
            break;
        case PortVerdict::Ostrabox:
        case PortVerdict::Dongle:
            if (port.result == kNothingAnswered) {
                what = Text("PortNoAnswer", language);
            } else if (port.result == kOstraboxWithoutDongle) {
                what = Text("PortOstraboxNoDongle", language);
            } else {
                what = Text("PortAnswered", language) + QStringLiteral("0x") + HexByte(port.result);
            }
            break;
    }
    if (!port.rates.isEmpty() && port.verdict != PortVerdict::Control) {
        QStringList rates;
        for (const qint32 rate : port.rates) {
            rates << QString::number(rate);
        }
        what += QStringLiteral(" (") + Text("PortRatesTried", language) +
                rates.join(QStringLiteral(", ")) + u')';
    }
    return what;
}

QString VerdictLine(int language, const PortSearchResult& port) {
    switch (port.verdict) {
        case PortVerdict::Echo:
        case PortVerdict::Noise:
        case PortVerdict::HungUp:
            return Name(port.entry) + QStringLiteral(": ") + Verdict(language, port);
        default:
            return {};
    }
}

QString HungUpLine(int language, const QString& device, qint64 address) {
    if (address < 0) {
        return device + Text("ErrorPortHungUp", language);
    }
    return device + Text("ErrorPortHungUpAt", language) + HexAddress(address) +
           Text("ErrorPortHungUpCause", language);
}

QString SearchSummaryLine(int language, const QList<PortSearchResult>& ports) {
    const QString prefix = Text("SearchSummary", language);
    if (prefix.isEmpty()) {
        return {};
    }
    QStringList items;
    for (const PortSearchResult& port : ports) {
        items << Name(port.entry) + QStringLiteral(": ") + Verdict(language, port);
    }
    return prefix +
           (items.isEmpty() ? Text("PortsNone", language) : items.join(QStringLiteral("; ")));
}

}  // namespace PortMessages
