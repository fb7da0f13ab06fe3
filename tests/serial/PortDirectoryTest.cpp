// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "PortDirectory.h"

namespace {

// Sets MARQUELL_PORTS for one test and puts back what was there.
class PortsVariable {
public:
    // Saves the earlier value as an optional, so the destructor can tell "was unset" apart from
    // "was set to an empty string" and put back exactly that state.
    explicit PortsVariable(const char* value) {
        // qgetenv gives an empty array both for an unset variable and for one set to "", so the
        // IsSet check is what keeps the two cases apart.
        m_saved = qEnvironmentVariableIsSet(kName) ? std::optional<QByteArray>(qgetenv(kName))
                                                   : std::nullopt;
        qputenv(kName, value);
    }
    // Restores on scope exit, so the value set by one test (or one loop pass) cannot reach the
    // next FromEnvironment call.
    ~PortsVariable() {
        if (m_saved) {
            qputenv(kName, *m_saved);
        } else {
            qunsetenv(kName);
        }
    }

private:
    static constexpr const char* kName = "MARQUELL_PORTS";
    std::optional<QByteArray> m_saved;
};

// Collects the device text of each entry in directory order, so a whole parse can be checked with
// one list comparison.
QStringList Devices(const PortDirectory& directory) {
    QStringList devices;
    for (const PortEntry& entry : directory.Entries()) {
        devices.append(entry.device);
    }
    return devices;
}

TEST(PortDirectoryTest, EntriesBecomeComPortsInOrderWithTheirSettings) {
    // Leading and trailing spaces, a tab and a newline all separate entries here; the text after
    // "?", with its "&" and "=", must come through whole as part of the device.
    const PortsVariable ports(
        "  sim:ostrabox?image=/tmp/a.dng&save=/tmp/b.dng\t/dev/pts/7\n"
        "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0   sim:direct?dsr=off ");
    const PortDirectory directory = PortDirectory::FromEnvironment();

    EXPECT_EQ(Devices(directory),
              QStringList({"sim:ostrabox?image=/tmp/a.dng&save=/tmp/b.dng", "/dev/pts/7",
                           "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "sim:direct?dsr=off"}));
    // Numbers start at 1 and follow list order, so with four entries Find(2) is "/dev/pts/7", and
    // Find(0) and Find(5) find nothing.
    for (int i = 0; i < directory.Entries().size(); ++i) {
        EXPECT_EQ(directory.Entries().at(i).number, i + 1);
    }
    const std::optional<PortEntry> com2 = directory.Find(2);
    ASSERT_TRUE(com2.has_value());
    EXPECT_EQ(com2->device, QStringLiteral("/dev/pts/7"));
    EXPECT_FALSE(directory.Find(0).has_value());
    EXPECT_FALSE(directory.Find(5).has_value());
}

// Builds 25 entries, "sim:direct?n=1 " up to "sim:direct?n=25 " (each with a trailing space); only
// 1 to 20 are expected to survive, so Find(21) is empty.
TEST(PortDirectoryTest, OnlyTheFirstTwentyEntriesArePorts) {
    QByteArray list;
    for (int i = 1; i <= 25; ++i) {
        list += "sim:direct?n=" + QByteArray::number(i) + " ";
    }
    const PortsVariable ports(list.constData());
    const PortDirectory directory = PortDirectory::FromEnvironment();

    ASSERT_EQ(directory.Entries().size(), 20);
    ASSERT_TRUE(directory.Find(20).has_value());
    EXPECT_EQ(directory.Find(20)->device, QStringLiteral("sim:direct?n=20"));
    EXPECT_FALSE(directory.Find(21).has_value());
}

TEST(PortDirectoryTest, AnEmptyVariableMeansNoPorts) {
    // An empty value, spaces only, and a tab plus newline must all give no entries; the value is
    // printed in quotes so a failure shows which one.
    for (const char* value : {"", "   ", "\t\n"}) {
        const PortsVariable ports(value);
        EXPECT_TRUE(PortDirectory::FromEnvironment().Entries().isEmpty()) << '"' << value << '"';
    }
}

TEST(PortDirectoryTest, TheVirtualOstraboxIsAnOstrabox) {
    struct Case {
        const char* device;
        bool ostrabox;
    };
    // "sim:ostrabox" alone or followed by a "?" query counts as an Ostrabox, but "sim:ostraboxes"
    // does not, so a bare prefix match is not enough.
    const Case cases[] = {
        {"sim:ostrabox", true},  {"sim:ostrabox?dongle=none", true}, {"sim:ostraboxes", false},
        {"sim:direct", false},   {"sim:zrc3?rate=125000", false},    {"/dev/pts/4", false},
        {"/dev/ttyUSB0", false},
    };
    QStringList devices;
    for (const Case& c : cases) {
        devices.append(QString::fromLatin1(c.device));
    }
    // FromList takes the entries directly, without reading the environment.
    const PortDirectory directory = PortDirectory::FromList(devices);
    ASSERT_EQ(directory.Entries().size(), std::size(cases));
    for (int i = 0; i < directory.Entries().size(); ++i) {
        EXPECT_EQ(directory.Entries().at(i).ostrabox, cases[i].ostrabox) << cases[i].device;
    }
}

// A bench of adapters as the system lists them: two FTDI bridges (one of them an Ostrabox) and
// an on-board port.
const QList<SystemPort> kBench = {
    {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Quorvane Ostrabox 2"),
     QStringLiteral("QB00417"), QStringLiteral("0403:6001")},
    {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("FT232R USB UART"), QStringLiteral("A10K3X"),
     QStringLiteral("0403:6001")},
    {QStringLiteral("/dev/ttyS0"), QString(), QString(), QString()},
};

// "ostrabox:" marks a port the system does not describe as an Ostrabox (a renamed adapter, a
// pseudo-terminal) so that the control search tries it at the Ostrabox's rate; "usb:SERIAL" is
// the adapter with that serial number, wherever it is plugged in.
TEST(PortDirectoryTest, EntriesMayBeMarkedAsOstraboxOrNamedByUsbSerialNumber) {
    struct Case {
        const char* entry;
        const char* device;
        bool ostrabox;
        const char* serialNumber;
        const char* usbId;
    };
    // "ostrabox:" is matched in any case and stripped from the device; details come from the
    // kBench row with the same path. "usb:QB00417" becomes /dev/ttyUSB0 and is an Ostrabox through
    // its description, while an unknown or empty serial keeps the entry text as the device with no
    // details.
    const Case cases[] = {
        {"ostrabox:/dev/pts/7", "/dev/pts/7", true, "", ""},
        {"OSTRABOX:/dev/ttyUSB1", "/dev/ttyUSB1", true, "A10K3X", "0403:6001"},
        {"/dev/ttyUSB1", "/dev/ttyUSB1", false, "A10K3X", "0403:6001"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", true, "QB00417", "0403:6001"},
        {"usb:QB00417", "/dev/ttyUSB0", true, "QB00417", "0403:6001"},
        {"usb:A10K3X", "/dev/ttyUSB1", false, "A10K3X", "0403:6001"},
        {"ostrabox:usb:A10K3X", "/dev/ttyUSB1", true, "A10K3X", "0403:6001"},
        {"usb:NOTHERE", "usb:NOTHERE", false, "", ""},
        {"usb:", "usb:", false, "", ""},
        {"ostrabox:sim:direct", "sim:direct", true, "", ""},
    };
    QStringList entries;
    for (const Case& c : cases) {
        entries.append(QString::fromLatin1(c.entry));
    }
    const PortDirectory directory = PortDirectory::FromList(entries, kBench);
    ASSERT_EQ(directory.Entries().size(), std::size(cases));
    for (int i = 0; i < directory.Entries().size(); ++i) {
        const PortEntry& entry = directory.Entries().at(i);
        // Labels every failure in this pass with the entry text under test.
        SCOPED_TRACE(cases[i].entry);
        EXPECT_EQ(entry.number, i + 1);
        EXPECT_EQ(entry.device, QLatin1String(cases[i].device));
        EXPECT_EQ(entry.ostrabox, cases[i].ostrabox);
        EXPECT_EQ(entry.serialNumber, QLatin1String(cases[i].serialNumber));
        EXPECT_EQ(entry.usbId, QLatin1String(cases[i].usbId));
    }
}

TEST(PortDirectoryTest, TheVariableTakesTheMarksToo) {
    // The "ostrabox:" prefix is removed from the first entry's device, and only that entry carries
    // the mark.
    const PortsVariable ports("ostrabox:/dev/pts/9 sim:zrc3");
    const PortDirectory directory = PortDirectory::FromEnvironment();
    ASSERT_EQ(directory.Entries().size(), 2);
    EXPECT_EQ(directory.Entries().at(0).device, QStringLiteral("/dev/pts/9"));
    EXPECT_TRUE(directory.Entries().at(0).ostrabox);
    EXPECT_FALSE(directory.Entries().at(1).ostrabox);
}

TEST(PortDirectoryTest, SystemDevicesSortWithTheirNumbersAsNumbers) {
    QStringList devices = {"/dev/ttyUSB10", "/dev/ttyS1",    "/dev/ttyUSB2", "/dev/ttyACM0",
                           "/dev/ttyUSB1",  "/dev/ttyUSB02", "/dev/ttyS0",   "/dev/ttyUSB"};
    // Digit runs compare as numbers, so ttyUSB2 sorts before ttyUSB10, and a name without digits
    // sorts before the numbered ones. Equal values keep "ttyUSB02" ahead of "ttyUSB2", and the
    // letters put ttyACM, ttyS and ttyUSB in that order.
    std::sort(devices.begin(), devices.end(), PortDirectory::SystemOrderLess);
    EXPECT_EQ(devices,
              QStringList({"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB",
                           "/dev/ttyUSB1", "/dev/ttyUSB02", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

}  // namespace
