#pragma once

#include <QString>
#include <functional>
#include <memory>

class SimDevice;
class SerialPort;

// The "sim:" devices of the programs: sim:ostrabox, sim:direct, sim:zrc3, each with optional
// settings after a '?' (key=value pairs joined by '&', e.g. sim:ostrabox?image=FILE&save=OUT).
// A device lives for the whole process once first opened, so the dongle in a virtual Ostrabox
// keeps what was written to it between searches.
namespace VirtualDevices {

using Settings = QList<std::pair<QString, QString>>;
using Factory = std::function<std::shared_ptr<SimDevice>(const Settings& settings)>;

// The value of `key` in a device's settings; empty when it is not given.
QString Setting(const Settings& settings, const QString& key);

// Makes a kind of device known ("ostrabox" for sim:ostrabox?…).
void AddKind(const QString& kind, Factory factory);
// Installs the factory into DevicePort so that every "sim:" name opens its device on the real
// clock. Registers all kinds the simulator library has.
void Register();
// The device for a full "sim:" name, created on first use; null for an unknown kind.
std::shared_ptr<SimDevice> Find(const QString& name);

}  // namespace VirtualDevices

inline void RegisterVirtualDevices() {
    VirtualDevices::Register();
}
