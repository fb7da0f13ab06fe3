// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualDevices.h"

#include <QHash>
#include <QUrlQuery>
#include <algorithm>

#include "DevicePort.h"
#include "FlashChip.h"
#include "OstraboxDevice.h"
#include "SimClock.h"
#include "SimDevice.h"
#include "SimPort.h"
#include "SpiFlashOnModemLines.h"
#include "Zrc3Device.h"

namespace VirtualDevices {

namespace {

// Settings of the simulated line itself, which every kind takes.
const QStringList kPortKeys = {QStringLiteral("pace"), QStringLiteral("usb-latency")};

struct Kind {
    Factory factory;
    QStringList keys;
};

struct Registry {
    QHash<QString, Kind> kinds;
    // Devices by their full name, so a second opening finds the same dongle.
    QHash<QString, std::shared_ptr<SimDevice>> devices;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// "sim:ostrabox?image=a.dng&fault=busy" -> kind "ostrabox" and its settings.
bool Parse(const QString& name, QString* kind, Settings* settings) {
    const QLatin1String prefix(DevicePort::kVirtualPrefix);
    if (!name.startsWith(prefix)) {
        return false;
    }
    const QString rest = name.mid(prefix.size());
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    *kind = (question < 0 ? rest : rest.left(question)).trimmed().toLower();
    settings->clear();
    if (question >= 0) {
        const QUrlQuery query(rest.mid(question + 1));
        for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
            settings->append({item.first.toLower(), item.second});
        }
    }
    return !kind->isEmpty();
}

// A line rate: a whole number of baud above 0.
bool ValidPace(const QString& value) {
    bool ok = false;
    return value.toInt(&ok) > 0 && ok;
}

// A USB bridge's latency timer, which takes 1 to 255 ms (0: no bridge).
bool ValidUsbLatency(const QString& value) {
    bool ok = false;
    const int ms = value.toInt(&ok);
    return ok && ms >= 0 && ms <= 255;
}

void Refuse(PortOpenError* error, PortFailure cause, const QString& detail) {
    if (error != nullptr) {
        error->cause = cause;
        error->detail = detail;
    }
}

}  // namespace

QString Setting(const Settings& settings, const QString& key) {
    for (const auto& item : settings) {
        if (item.first == key) {
            return item.second;
        }
    }
    return {};
}

bool LoadImageAndFaults(FlashChip& chip, const FaultSwitch& applyFaults, const Settings& settings,
                        QString* error) {
    QString problem;
    const QString image = Setting(settings, QStringLiteral("image"));
    if (!chip.LoadImageOrSample(image)) {
        problem = QStringLiteral(
                      "cannot load dongle image %1 (missing, unreadable or larger than "
                      "the dongle)")
                      .arg(image);
    } else if (applyFaults(Setting(settings, QStringLiteral("fault")), &problem)) {
        return true;
    }
    if (error != nullptr) {
        *error = problem;
    }
    return false;
}

void AddKind(const QString& kind, Factory factory, const QStringList& keys) {
    TheRegistry().kinds.insert(kind.toLower(), Kind{std::move(factory), keys});
}

QStringList KindNames() {
    QStringList names;
    for (auto it = TheRegistry().kinds.constBegin(); it != TheRegistry().kinds.constEnd(); ++it) {
        names.append(QLatin1String(DevicePort::kVirtualPrefix) + it.key());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<SimDevice> Find(const QString& name, PortOpenError* error) {
    Registry& registry = TheRegistry();
    const auto known = registry.devices.constFind(name);
    if (known != registry.devices.constEnd()) {
        return known.value();
    }
    QString kindName;
    Settings settings;
    const bool parsed = Parse(name, &kindName, &settings);
    const auto kind = registry.kinds.constFind(kindName);
    if (!parsed || kind == registry.kinds.constEnd()) {
        Refuse(error, PortFailure::UnknownVirtualDevice, KindNames().join(QStringLiteral(", ")));
        return nullptr;
    }
    Settings own;
    for (const auto& [key, value] : settings) {
        if (kPortKeys.contains(key)) {
            if (key == QLatin1String("pace") && !ValidPace(value)) {
                Refuse(error, PortFailure::BadVirtualSetting,
                       QStringLiteral("invalid pace '%1' (a line rate in baud)").arg(value));
                return nullptr;
            }
            if (key == QLatin1String("usb-latency") && !ValidUsbLatency(value)) {
                Refuse(error, PortFailure::BadVirtualSetting,
                       QStringLiteral("invalid usb-latency '%1' (0 to 255 ms)").arg(value));
                return nullptr;
            }
            continue;
        }
        if (!kind->keys.contains(key)) {
            Refuse(error, PortFailure::BadVirtualSetting,
                   QStringLiteral("unknown setting '%1' (valid: %2)")
                       .arg(key, (kind->keys + kPortKeys).join(QStringLiteral(", "))));
            return nullptr;
        }
        own.append({key, value});
    }
    QString problem;
    std::shared_ptr<SimDevice> device = kind->factory(own, &problem);
    if (device == nullptr) {
        Refuse(error, PortFailure::BadVirtualSetting, problem);
        return nullptr;
    }
    registry.devices.insert(name, device);
    return device;
}

void Register() {
    // One line per kind of device the simulator library has.
    AddKind(QStringLiteral("ostrabox"), &OstraboxDevice::FromSettings,
            {QStringLiteral("image"), QStringLiteral("save"), QStringLiteral("fault"),
             QStringLiteral("dongles"), QStringLiteral("worn"), QStringLiteral("gap"),
             QStringLiteral("quiet"), QStringLiteral("erase-ms")});
    AddKind(QStringLiteral("direct"), &SpiFlashOnModemLines::FromSettings,
            {QStringLiteral("image"), QStringLiteral("save"), QStringLiteral("fault")});
    AddKind(QStringLiteral("zrc3"),
            [](const Settings& s, QString* error) { return Zrc3Device::FromSettings(s, error); },
            {QStringLiteral("rate"), QStringLiteral("id"), QStringLiteral("version-block"),
             QStringLiteral("erase-ms"), QStringLiteral("fault")});

    DevicePort::SetVirtualDeviceFactory(
        [](const QString& name, PortOpenError* error) -> std::unique_ptr<SerialPort> {
            std::shared_ptr<SimDevice> device = Find(name, error);
            if (device == nullptr) {
                return nullptr;
            }
            auto port = std::make_unique<SimPort>(std::move(device), RealSimClock());
            QString kind;
            Settings settings;
            Parse(name, &kind, &settings);
            // Every kind may run at the speed of a real wire, and behind a USB bridge.
            port->SetPace(Setting(settings, QStringLiteral("pace")).toInt());
            port->SetUsbLatency(Setting(settings, QStringLiteral("usb-latency")).toUInt());
            return port;
        });
}

}  // namespace VirtualDevices
