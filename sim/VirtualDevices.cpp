#include "VirtualDevices.h"

#include <QHash>
#include <QUrlQuery>

#include "DevicePort.h"
#include "OstraboxDevice.h"
#include "SimClock.h"
#include "SimDevice.h"
#include "SimPort.h"
#include "SpiFlashOnModemLines.h"
#include "Zrc3Device.h"

namespace VirtualDevices {

namespace {

struct Registry {
    QHash<QString, Factory> kinds;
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

}  // namespace

QString Setting(const Settings& settings, const QString& key) {
    for (const auto& item : settings) {
        if (item.first == key) {
            return item.second;
        }
    }
    return {};
}

void AddKind(const QString& kind, Factory factory) {
    TheRegistry().kinds.insert(kind.toLower(), std::move(factory));
}

std::shared_ptr<SimDevice> Find(const QString& name) {
    Registry& registry = TheRegistry();
    const auto known = registry.devices.constFind(name);
    if (known != registry.devices.constEnd()) {
        return known.value();
    }
    QString kind;
    Settings settings;
    if (!Parse(name, &kind, &settings)) {
        return nullptr;
    }
    const auto factory = registry.kinds.constFind(kind);
    if (factory == registry.kinds.constEnd()) {
        return nullptr;
    }
    std::shared_ptr<SimDevice> device = factory.value()(settings);
    if (device != nullptr) {
        registry.devices.insert(name, device);
    }
    return device;
}

void Register() {
    // One line per kind of device the simulator library has.
    AddKind(QStringLiteral("ostrabox"), &OstraboxDevice::FromSettings);
    AddKind(QStringLiteral("direct"), &SpiFlashOnModemLines::FromSettings);
    AddKind(QStringLiteral("zrc3"), [](const Settings& s) { return Zrc3Device::FromSettings(s); });

    DevicePort::SetVirtualDeviceFactory([](const QString& name) -> std::unique_ptr<SerialPort> {
        std::shared_ptr<SimDevice> device = Find(name);
        if (device == nullptr) {
            return nullptr;
        }
        auto port = std::make_unique<SimPort>(std::move(device), RealSimClock());
        QString kind;
        Settings settings;
        Parse(name, &kind, &settings);
        // Every kind may run at the speed of a real wire.
        port->SetPace(Setting(settings, QStringLiteral("pace")).toInt());
        return port;
    });
}

}  // namespace VirtualDevices
