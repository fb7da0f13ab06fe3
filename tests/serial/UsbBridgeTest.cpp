// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "UsbBridge.h"

namespace {

// A small sysfs tree laid out as Linux lays it out, with the device nodes beside it: a tty under
// /class/tty links to its node in /devices, whose "device" link leads to the device the tty
// belongs to, and that device's "driver" link to its driver.
class FakeSysfs {
public:
    FakeSysfs() { EXPECT_TRUE(m_folder.isValid()); }

    QString Root() const { return m_folder.filePath(QStringLiteral("sys")); }
    QString DevicePath(const QString& name) const {
        return m_folder.filePath(QStringLiteral("dev/") + name);
    }

    // A tty `name` whose device is the directory `device` (below /devices), bound to `driver`
    // of `bus`.
    void AddTty(const QString& name, const QString& device, const QString& bus,
                const QString& driver) {
        const QString deviceDir = Root() + QStringLiteral("/devices/") + device;
        const QString ttyDir = deviceDir + QStringLiteral("/tty/") + name;
        const QString driverDir =
            Root() + QStringLiteral("/bus/") + bus + QStringLiteral("/drivers/") + driver;
        Mkdir(ttyDir);
        Mkdir(driverDir);
        Mkdir(Root() + QStringLiteral("/class/tty"));
        Link(deviceDir, ttyDir + QStringLiteral("/device"));
        Link(driverDir, deviceDir + QStringLiteral("/driver"));
        Link(ttyDir, Root() + QStringLiteral("/class/tty/") + name);
        Node(name);
    }
    // A USB interface directory (below /devices) with its endpoints: "ep_81:Interrupt:in:1ms".
    void AddInterface(const QString& interface, const QStringList& endpoints) {
        const QString dir = Root() + QStringLiteral("/devices/") + interface;
        Mkdir(dir);
        Write(dir + QStringLiteral("/bInterfaceNumber"), "00");
        for (const QString& endpoint : endpoints) {
            const QStringList parts = endpoint.split(u':');
            const QString epDir = dir + u'/' + parts[0];
            Mkdir(epDir);
            Write(epDir + QStringLiteral("/type"), parts[1].toLatin1() + '\n');
            Write(epDir + QStringLiteral("/direction"), parts[2].toLatin1() + '\n');
            Write(epDir + QStringLiteral("/interval"), parts[3].toLatin1() + '\n');
        }
    }
    // A device node without anything in sysfs (a pseudo-terminal's, say).
    void Node(const QString& name) {
        Mkdir(m_folder.filePath(QStringLiteral("dev")));
        Write(DevicePath(name), "");
    }
    void Alias(const QString& alias, const QString& name) { Link(DevicePath(name), alias); }
    // An attribute of a device directory (below /devices): ftdi_sio's "latency_timer".
    void Attribute(const QString& device, const QString& name, const QByteArray& value) {
        Write(Root() + QStringLiteral("/devices/") + device + u'/' + name, value);
    }

private:
    static void Mkdir(const QString& path) {
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    }
    static void Link(const QString& target, const QString& link) {
        EXPECT_TRUE(QFile::link(target, link)) << link.toStdString();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    QTemporaryDir m_folder;
};

const QString kUsbPort = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");

struct BridgeCase {
    const char* name;
    const char* tty;
    bool present;
    const char* driver;
    bool statusCached;
    quint32 statusIntervalUs;
    int latencyTimerMs = -1;  // -1: the driver does not tell
};

class UsbBridgeTest : public ::testing::TestWithParam<BridgeCase> {
protected:
    static void SetUpTestSuite() {
        sysfs = new FakeSysfs;
        // usb-serial puts a port device of its own below the interface.
        sysfs->AddInterface(
            kUsbPort + QStringLiteral("/1-2:1.0"),
            {QStringLiteral("ep_81:Interrupt:in:1ms"), QStringLiteral("ep_02:Bulk:out:0ms"),
             QStringLiteral("ep_83:Bulk:in:0ms")});
        sysfs->AddTty(QStringLiteral("ttyUSB0"), kUsbPort + QStringLiteral("/1-2:1.0/ttyUSB0"),
                      QStringLiteral("usb-serial"), QStringLiteral("pl2303"));
        sysfs->AddInterface(
            kUsbPort + QStringLiteral(".1/1-2.1:1.0"),
            {QStringLiteral("ep_81:Bulk:in:0ms"), QStringLiteral("ep_02:Bulk:out:0ms")});
        sysfs->AddTty(QStringLiteral("ttyUSB1"), kUsbPort + QStringLiteral(".1/1-2.1:1.0/ttyUSB1"),
                      QStringLiteral("usb-serial"), QStringLiteral("ftdi_sio"));
        sysfs->Attribute(kUsbPort + QStringLiteral(".1/1-2.1:1.0/ttyUSB1"),
                         QStringLiteral("latency_timer"), "16\n");
        // A bridge that keeps the status but has no interrupt endpoint to say how often.
        sysfs->AddInterface(kUsbPort + QStringLiteral(".2/1-2.2:1.0"),
                            {QStringLiteral("ep_81:Bulk:in:0ms")});
        sysfs->AddTty(QStringLiteral("ttyUSB2"), kUsbPort + QStringLiteral(".2/1-2.2:1.0/ttyUSB2"),
                      QStringLiteral("usb-serial"), QStringLiteral("mos7720"));
        // cdc_acm binds the interface itself; a high-speed endpoint polled every 125 us.
        sysfs->AddInterface(kUsbPort + QStringLiteral(".3/1-2.3:1.0"),
                            {QStringLiteral("ep_82:Interrupt:in:125us")});
        sysfs->AddTty(QStringLiteral("ttyACM0"), kUsbPort + QStringLiteral(".3/1-2.3:1.0"),
                      QStringLiteral("usb"), QStringLiteral("cdc_acm"));
        // A UART on the board.
        sysfs->AddTty(QStringLiteral("ttyS0"), QStringLiteral("platform/serial8250"),
                      QStringLiteral("platform"), QStringLiteral("serial8250"));
        sysfs->Node(QStringLiteral("pts7"));
        sysfs->Alias(sysfs->DevicePath(QStringLiteral("by-id-prolific")),
                     QStringLiteral("ttyUSB0"));
    }
    static void TearDownTestSuite() {
        delete sysfs;
        sysfs = nullptr;
    }
    static FakeSysfs* sysfs;
};

FakeSysfs* UsbBridgeTest::sysfs = nullptr;

TEST_P(UsbBridgeTest, TheSystemTellsTheBridgeAndHowItReadsTheStatus) {
    const BridgeCase& c = GetParam();
    const UsbBridge bridge =
        UsbBridge::FromSysfs(sysfs->DevicePath(QLatin1String(c.tty)), sysfs->Root());
    EXPECT_EQ(bridge.present, c.present);
    EXPECT_EQ(bridge.driver, QLatin1String(c.driver));
    EXPECT_EQ(bridge.statusCached, c.statusCached);
    EXPECT_EQ(bridge.statusIntervalUs, c.statusIntervalUs);
    EXPECT_EQ(bridge.latencyTimerMs, c.latencyTimerMs);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UsbBridgeTest,
    ::testing::Values(BridgeCase{"Pl2303", "ttyUSB0", true, "pl2303", true, 1000},
                      BridgeCase{"ThroughASymbolicLink", "by-id-prolific", true, "pl2303", true,
                                 1000},
                      BridgeCase{"FtdiAsksTheBridge", "ttyUSB1", true, "ftdi_sio", false, 0, 16},
                      BridgeCase{"CachedWithoutAnInterval", "ttyUSB2", true, "mos7720", true, 0},
                      BridgeCase{"CdcAcmOnItsInterface", "ttyACM0", true, "cdc_acm", true, 125},
                      BridgeCase{"UartOnTheBoard", "ttyS0", false, "", false, 0},
                      BridgeCase{"PseudoTerminal", "pts7", false, "", false, 0},
                      BridgeCase{"NoSuchNode", "ttyUSB9", false, "", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbBridgeIntervalTest, EndpointIntervalsInMicroseconds) {
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("1ms")), 1000U);
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("16ms")), 16000U);
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("125us")), 125U);
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("")), 0U);
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("ms")), 0U);
    EXPECT_EQ(UsbBridge::ParseInterval(QStringLiteral("8 frames")), 0U);
}

}  // namespace
