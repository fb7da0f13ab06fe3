// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "PortOpenError.h"

class FlashChip;
class SimDevice;
class SerialPort;
class SimPort;

// The "sim:" devices of the programs: sim:ostrabox, sim:direct, sim:zrc3, each with optional
// settings after a '?' (key=value pairs joined by '&', e.g. sim:ostrabox?image=FILE&save=OUT).
// A device lives for the whole process once first opened, so the dongle in a virtual Ostrabox
// keeps what was written to it between searches. A name no kind has, and a setting a kind does
// not take or cannot use, is refused with the valid ones.
namespace VirtualDevices {

using Settings = QList<std::pair<QString, QString>>;
// Makes a device from its own settings (those of the port, such as pace, are not among them);
// null with `error` set when a value cannot be used.
using Factory = std::function<std::shared_ptr<SimDevice>(const Settings& settings, QString* error)>;

// The value of `key` in a device's settings; empty when it is not given.
QString Setting(const Settings& settings, const QString& key);

// What the two dongle carriers share: the dongle image of `image=` (the sample when none is given)
// loaded into `chip`, and the faults of `fault=` switched on through `applyFaults`; false with
// `error` (when given) saying what cannot be used.
using FaultSwitch = std::function<bool(const QString& faults, QString* error)>;
bool LoadImageAndFaults(FlashChip& chip, const FaultSwitch& applyFaults, const Settings& settings,
                        QString* error);

// Makes a kind of device known ("ostrabox" for sim:ostrabox?…) with the setting keys it takes;
// `takesBridge`: it also takes the settings of a USB bridge on its modem lines (bridge=DRIVER,
// line-us=US, status-ms=MS).
void AddKind(const QString& kind, Factory factory, const QStringList& keys,
             bool takesBridge = false);
// Sets up `port` as the line of the full "sim:" name asks: its pace, a USB latency timer, a USB
// bridge on the modem lines. The name's settings are taken as valid (Find checks them).
void ConfigurePort(const QString& name, SimPort& port);
// Installs the factory into DevicePort so that every "sim:" name opens its device on the real
// clock. Registers all kinds the simulator library has.
void Register();
// The device for a full "sim:" name, created on first use; null for an unknown kind or settings
// that cannot be used, with `error` (when given) saying which and what would be valid.
std::shared_ptr<SimDevice> Find(const QString& name, PortOpenError* error = nullptr);
// The names of the kinds known, "sim:direct", "sim:ostrabox", …, sorted.
QStringList KindNames();

}  // namespace VirtualDevices

inline void RegisterVirtualDevices() {
    VirtualDevices::Register();
}
