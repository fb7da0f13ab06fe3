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
#include "UsbBridge.h"
#include "Zrc3Device.h"

namespace VirtualDevices {

namespace {

// Settings of the simulated line itself, which every kind takes.
const QStringList kPortKeys = {QStringLiteral("pace"), QStringLiteral("usb-latency")};
// Settings of a USB bridge that the modem lines go through, for the kinds that use those lines.
const QStringList kBridgeKeys = {QStringLiteral("bridge"), QStringLiteral("line-us"),
                                 QStringLiteral("status-ms")};

// The bridges the simulated line knows, by their Linux drivers: the first two read the modem
// status with a control transfer, the others keep what the bridge reports on its interrupt
// endpoint.
const QStringList kBridgeDrivers = {QStringLiteral("ftdi_sio"), QStringLiteral("cp210x"),
                                    QStringLiteral("pl2303"), QStringLiteral("ch341")};
// A control transfer on a full-speed bus takes about a millisecond, and the interrupt endpoints
// of these bridges are polled every frame (1 ms).
constexpr quint32 kDefaultTransferUs = 1000;
// Used only for bridges that keep a reported status and when status-ms is not given; ConfigurePort
// turns it into microseconds.
constexpr quint32 kDefaultStatusMs = 1;
// Upper bound that BridgeProblem enforces on line-us.
constexpr quint32 kMaxTransferUs = 1'000'000;

// `keys` lists the settings the kind's own factory takes. `takesBridge` also admits the bridge
// settings, which are checked as a group and not passed to the factory.
struct Kind {
    Factory factory;
    QStringList keys;
    bool takesBridge = false;
};

struct Registry {
    // Keyed by lowercased kind name, as AddKind and Parse both lowercase it.
    QHash<QString, Kind> kinds;
    // Devices by their full name, so a second opening finds the same dongle.
    QHash<QString, std::shared_ptr<SimDevice>> devices;
};

Registry& TheRegistry() {
    // A function-local static, so the registry is built on first use and every caller shares it.
    static Registry registry;
    return registry;
}

// "sim:ostrabox?image=a.dng&fault=busy" -> kind "ostrabox" and its settings.
bool Parse(const QString& name, QString* kind, Settings* settings) {
    // False when the prefix is missing or the kind is empty. Setting keys are lowercased and their
    // values are left as given. A repeated key is kept twice, and Setting returns the first.
    const QLatin1String prefix(DevicePort::kVirtualPrefix);
    if (!name.startsWith(prefix)) {
        return false;
    }
    const QString rest = name.mid(prefix.size());
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    *kind = (question < 0 ? rest : rest.left(question)).trimmed().toLower();
    settings->clear();
    if (question >= 0) {
        // FullyDecoded hands over values with percent escapes already decoded.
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
    // Non-numbers give 0 and fail the "above 0" test, as do 0 and negative numbers.
    return value.toInt(&ok) > 0 && ok;
}

// A USB bridge's latency timer, which takes 1 to 255 ms (0: no bridge).
bool ValidUsbLatency(const QString& value) {
    bool ok = false;
    const int ms = value.toInt(&ok);
    // 0 is accepted and stands for no bridge.
    return ok && ms >= 0 && ms <= 255;
}

// Callers may pass a null `error`; the refusal is then only signalled by their null return.
void Refuse(PortOpenError* error, PortFailure cause, const QString& detail) {
    if (error != nullptr) {
        error->cause = cause;
        error->detail = detail;
    }
}

bool WholeNumberIn(const QString& value, quint32 low, quint32 high) {
    bool ok = false;
    const quint32 number = value.toUInt(&ok);
    // An inclusive range: WholeNumberIn(v, 1, 255) accepts "1" and "255".
    return ok && number >= low && number <= high;
}

// The bridge settings as a whole: a known driver, a cost per transfer, and a status interval
// only where the driver keeps a reported status. Empty when they can be used.
QString BridgeProblem(const Settings& settings) {
    // Checks presence apart from value, since Setting returns the same empty string for an absent
    // key and for "key=". "bridge=" counts as given and fails the driver check.
    const auto given = [&settings](const char* key) {
        return std::any_of(settings.begin(), settings.end(),
                           [key](const auto& item) { return item.first == QLatin1String(key); });
    };
    const QString driver = Setting(settings, QStringLiteral("bridge"));
    const QString lineUs = Setting(settings, QStringLiteral("line-us"));
    const QString statusMs = Setting(settings, QStringLiteral("status-ms"));
    const bool hasBridge = given("bridge");
    const bool hasLineUs = given("line-us");
    const bool hasStatusMs = given("status-ms");
    // Only the first problem in this order is reported.
    if (hasBridge && !kBridgeDrivers.contains(driver)) {
        return QStringLiteral(
                   "invalid bridge '%1' (ftdi_sio, cp210x: modem status read by a control "
                   "transfer; pl2303, ch341: modem status kept from the interrupt endpoint)")
            .arg(driver);
    }
    if ((hasLineUs || hasStatusMs) && !hasBridge) {
        return QStringLiteral("line-us and status-ms need bridge=");
    }
    if (hasLineUs && !WholeNumberIn(lineUs, 1, kMaxTransferUs)) {
        return QStringLiteral(
                   "invalid line-us '%1' (microseconds a control transfer takes, 1 to "
                   "1000000)")
            .arg(lineUs);
    }
    // Checked before the range, so any status-ms value is refused for a driver that reads on
    // demand.
    if (hasStatusMs && UsbBridge::ReadsStatusOnDemand(driver)) {
        return QStringLiteral(
                   "status-ms does not apply to %1, which reads the modem status on "
                   "demand")
            .arg(driver);
    }
    if (hasStatusMs && !WholeNumberIn(statusMs, 1, 255)) {
        return QStringLiteral(
                   "invalid status-ms '%1' (the interrupt endpoint's polling interval, 1 to "
                   "255 ms)")
            .arg(statusMs);
    }
    return {};
}

}  // namespace

// The first matching entry wins; an absent key gives an empty string.
QString Setting(const Settings& settings, const QString& key) {
    for (const auto& item : settings) {
        if (item.first == key) {
            return item.second;
        }
    }
    return {};
}

// Faults are only applied after the image loaded. `error`, if given, receives whichever of the two
// steps failed.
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

void AddKind(const QString& kind, Factory factory, const QStringList& keys, bool takesBridge) {
    // Inserting a kind name that is already registered replaces the earlier entry.
    TheRegistry().kinds.insert(kind.toLower(), Kind{std::move(factory), keys, takesBridge});
}

void ConfigurePort(const QString& name, SimPort& port) {
    QString kind;
    Settings settings;
    // The parse result is not checked. The name has already been through Find, which refuses names
    // that do not parse.
    Parse(name, &kind, &settings);
    // Every kind may run at the speed of a real wire, and behind a USB bridge.
    port.SetPace(Setting(settings, QStringLiteral("pace")).toInt());
    port.SetUsbLatency(Setting(settings, QStringLiteral("usb-latency")).toUInt());
    const QString driver = Setting(settings, QStringLiteral("bridge"));
    // An absent or unknown driver means no bridge. Kinds without takesBridge never get here with a
    // bridge key, since Find refuses it as an unknown setting.
    if (!kBridgeDrivers.contains(driver)) {
        port.SetBridge({}, 0);
        return;
    }
    UsbBridge bridge;
    bridge.present = true;
    bridge.driver = driver;
    bridge.statusCached = !UsbBridge::ReadsStatusOnDemand(driver);
    if (bridge.statusCached) {
        const QString statusMs = Setting(settings, QStringLiteral("status-ms"));
        // Given in milliseconds and stored in microseconds, so status-ms=4 gives 4000 µs.
        bridge.statusIntervalUs =
            (statusMs.isEmpty() ? kDefaultStatusMs : statusMs.toUInt()) * 1000;
    }
    const QString lineUs = Setting(settings, QStringLiteral("line-us"));
    port.SetBridge(bridge, lineUs.isEmpty() ? kDefaultTransferUs : lineUs.toUInt());
}

QStringList KindNames() {
    QStringList names;
    // Each name gets the virtual prefix and the list is sorted, so the list of valid names in an
    // error reads the same on every run.
    for (auto it = TheRegistry().kinds.constBegin(); it != TheRegistry().kinds.constEnd(); ++it) {
        names.append(QLatin1String(DevicePort::kVirtualPrefix) + it.key());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<SimDevice> Find(const QString& name, PortOpenError* error) {
    Registry& registry = TheRegistry();
    // The cache is keyed by the exact full name, so the same settings in another order or case
    // make a separate device. A cached device is returned without checking its settings again.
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
        // Bridge settings are skipped here and checked together by BridgeProblem, which looks at
        // the full settings list.
        if (kind->takesBridge && kBridgeKeys.contains(key)) {
            continue;  // taken as a whole below
        }
        // Port settings are checked here but not passed on to the factory; ConfigurePort applies
        // them.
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
            const QStringList valid =
                kind->keys + (kind->takesBridge ? kBridgeKeys : QStringList()) + kPortKeys;
            Refuse(error, PortFailure::BadVirtualSetting,
                   QStringLiteral("unknown setting '%1' (valid: %2)")
                       .arg(key, valid.join(QStringLiteral(", "))));
            return nullptr;
        }
        // `own` ends up holding only the kind's own keys.
        own.append({key, value});
    }
    if (kind->takesBridge) {
        const QString problem = BridgeProblem(settings);
        if (!problem.isEmpty()) {
            Refuse(error, PortFailure::BadVirtualSetting, problem);
            return nullptr;
        }
    }
    QString problem;
    std::shared_ptr<SimDevice> device = kind->factory(own, &problem);
    if (device == nullptr) {
        Refuse(error, PortFailure::BadVirtualSetting, problem);
        return nullptr;
    }
    // Only devices that built without error are cached, so a failed name is parsed again on its
    // next opening.
    registry.devices.insert(name, device);
    return device;
}

void Register() {
    // One line per kind of device the simulator library has.
    AddKind(QStringLiteral("ostrabox"), &OstraboxDevice::FromSettings,
            {QStringLiteral("image"), QStringLiteral("save"), QStringLiteral("fault"),
             QStringLiteral("dongles"), QStringLiteral("worn"), QStringLiteral("gap"),
             QStringLiteral("quiet"), QStringLiteral("erase-ms")});
    // Only "direct" is registered with takesBridge set.
    AddKind(QStringLiteral("direct"), &SpiFlashOnModemLines::FromSettings,
            {QStringLiteral("image"), QStringLiteral("save"), QStringLiteral("fault")}, true);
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
            ConfigurePort(name, *port);
            return port;
        });
}

}  // namespace VirtualDevices
