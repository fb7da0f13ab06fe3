#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One COM port as the searches see it.
struct PortEntry {
    int number = 0;  // n of "COMn", 1..20
    QString device;  // what SerialPort::Open takes: a device path or a "sim:" name with settings
    bool ostrabox =
        false;  // a Quorvane Ostrabox (USB product "Quorvane Ostrabox…", or sim:ostrabox)
    QString description;  // USB product description, where known
};

// Maps COM1..COM20 to devices: the n-th entry of MARQUELL_PORTS (space separated) when that is set,
// otherwise the system's serial devices in a stable sorted order.
class PortDirectory {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 20;

    // The directory from MARQUELL_PORTS, or from the system's serial devices.
    static PortDirectory FromEnvironment();
    // A directory of exactly these device names as COM1, COM2, … (tests, --port).
    static PortDirectory FromList(const QStringList& devices);
    // A directory of exactly these entries, gaps and flags as given (tests).
    static PortDirectory FromEntries(const QList<PortEntry>& entries);

    const QList<PortEntry>& Entries() const { return m_entries; }
    std::optional<PortEntry> Find(int number) const;

    // The order of the system's devices: by path, numbers compared as numbers (ttyUSB2 before
    // ttyUSB10).
    static bool SystemOrderLess(const QString& a, const QString& b);

private:
    QList<PortEntry> m_entries;
};
