// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include "PortMessages.h"

namespace {

constexpr int kEnglish = 1;
constexpr int kDeutsch = 2;
constexpr int kChinese = 3;

PortEntry Entry(int number, const char* device, const char* description = "",
                const char* serial = "", const char* usbId = "") {
    PortEntry entry;
    entry.number = number;
    entry.device = QLatin1String(device);
    entry.description = QLatin1String(description);
    entry.serialNumber = QLatin1String(serial);
    entry.usbId = QLatin1String(usbId);
    return entry;
}

PortOpenError Error(PortFailure cause, const char* detail = "") {
    PortOpenError error;
    error.cause = cause;
    error.detail = QLatin1String(detail);
    return error;
}

// Which device each COMn is: path, and for USB adapters product and serial number.
TEST(PortMessagesTest, TheListLineNamesEachDeviceWithItsUsbFacts) {
    const PortDirectory ports = PortDirectory::FromEntries(
        {Entry(1, "/dev/ttyUSB0", "Quorvane Ostrabox 2", "QB00417", "0403:6001"),
         Entry(2, "/dev/ttyS0"), Entry(4, "sim:direct")});
    EXPECT_EQ(PortMessages::ListLine(kEnglish, ports),
              QStringLiteral("Ports: COM1 = /dev/ttyUSB0 (Quorvane Ostrabox 2, serial number "
                             "QB00417), COM2 = /dev/ttyS0, COM4 = sim:direct"));
    EXPECT_TRUE(PortMessages::ListLine(kDeutsch, ports)
                    .startsWith(QStringLiteral("Ports: COM1 = /dev/ttyUSB0 (Quorvane Ostrabox "
                                               "2, Seriennummer QB00417), COM2")));
    EXPECT_EQ(PortMessages::ListLine(kEnglish, PortDirectory()), QStringLiteral("Ports: none"));
    EXPECT_EQ(PortMessages::Facts(kEnglish, ports.Entries().first(), true),
              QStringLiteral("Quorvane Ostrabox 2, serial number QB00417, 0403:6001"));
}

TEST(PortMessagesTest, EachCauseHasItsWordsInEveryLanguage) {
    PortOpenError held = Error(PortFailure::InUse);
    held.pid = 4711;
    held.holder = QStringLiteral("minicom");
    struct Case {
        PortOpenError error;
        const char* english;
    };
    const Case cases[] = {
        {Error(PortFailure::NoSuchDevice), "no such device"},
        {Error(PortFailure::PermissionDenied), "permission denied"},
        {Error(PortFailure::InUse), "in use by another program"},
        {held, "in use by process 4711 (minicom)"},
        {Error(PortFailure::IoError), "input/output error (is the port really there?)"},
        {Error(PortFailure::NotSerialDevice), "not a serial device"},
        {Error(PortFailure::UnknownVirtualDevice, "sim:direct, sim:ostrabox"),
         "unknown virtual device; valid are: sim:direct, sim:ostrabox"},
        {Error(PortFailure::BadVirtualSetting, "invalid pace 'x'"),
         "setting not usable: invalid pace 'x'"},
        {Error(PortFailure::Other, "Device or resource busy"), "error: Device or resource busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(PortMessages::Cause(kEnglish, c.error, true), QLatin1String(c.english));
        for (int language : {kDeutsch, kChinese}) {
            const QString text = PortMessages::Cause(language, c.error, true);
            EXPECT_FALSE(text.isEmpty());
            EXPECT_NE(text, QLatin1String(c.english)) << "language " << language;
        }
    }
}

// The fix comes with the cause, in one line, only where joining the group lets the user in.
TEST(PortMessagesTest, PermissionDeniedCarriesTheCommandThatLetsTheUserIn) {
    PortOpenError error = Error(PortFailure::PermissionDenied);
    error.group = QStringLiteral("dialout");
    const QString line = PortMessages::NotOpenedLine(kEnglish, Entry(3, "/dev/ttyUSB0"), error);
    EXPECT_TRUE(line.startsWith(QStringLiteral(
        "Cannot open COM3 (/dev/ttyUSB0): permission denied. Allow it with: sudo usermod -aG "
        "dialout ")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(", then log out and log in again.")));
    EXPECT_EQ(PortMessages::Cause(kEnglish, error, false), QStringLiteral("permission denied"));
    EXPECT_TRUE(PortMessages::NotOpenedLine(kDeutsch, Entry(3, "/dev/ttyUSB0"), error)
                    .startsWith(QStringLiteral("Fehler beim Öffnen von COM3 (/dev/ttyUSB0): "
                                               "keine Berechtigung. Freigeben mit: sudo usermod")));
}

TEST(PortMessagesTest, TheSummaryTellsWhatEachPortGave) {
    PortSearchResult missing;
    missing.entry = Entry(1, "/dev/ttyUSB3");
    missing.failure = Error(PortFailure::NoSuchDevice);
    missing.verdict = PortVerdict::NotOpened;
    PortSearchResult silent;
    silent.entry = Entry(2, "/dev/ttyS0");
    PortSearchResult empty;
    empty.entry = Entry(5, "sim:ostrabox");
    empty.result = 0x13;
    empty.verdict = PortVerdict::Ostrabox;
    EXPECT_EQ(PortMessages::SearchSummaryLine(kEnglish, {missing, silent, empty}),
              QStringLiteral("Search result: COM1 (/dev/ttyUSB3): no such device; COM2 "
                             "(/dev/ttyS0): no answer; COM5 (sim:ostrabox): Ostrabox without a "
                             "dongle"));
}

// A USB serial adapter as the search names it: its driver, how often a bridge that keeps the
// modem status reports it, and why the directly wired dongle is not tried where nobody can say.
TEST(PortMessagesTest, TheBridgeLineNamesTheDriver) {
    const PortEntry port = Entry(2, "/dev/ttyUSB0");
    UsbBridge ftdi;
    ftdi.present = true;
    ftdi.driver = QStringLiteral("ftdi_sio");
    UsbBridge acm = ftdi;
    acm.driver = QStringLiteral("cdc_acm");
    acm.statusCached = true;
    acm.statusIntervalUs = 125;
    UsbBridge ch341 = acm;
    ch341.driver = QStringLiteral("ch341");
    ch341.statusIntervalUs = 16000;
    EXPECT_EQ(PortMessages::BridgeLine(kEnglish, port, ftdi, false),
              QStringLiteral("COM2 (/dev/ttyUSB0): USB serial adapter, driver ftdi_sio"));
    EXPECT_EQ(PortMessages::BridgeLine(kDeutsch, port, ch341, false),
              QStringLiteral("COM2 (/dev/ttyUSB0): USB-Seriell-Adapter, Treiber ch341, "
                             "Modemstatus gemeldet alle 16 ms"));
    EXPECT_EQ(PortMessages::BridgeLine(kEnglish, port, acm, false),
              QStringLiteral("COM2 (/dev/ttyUSB0): USB serial adapter, driver cdc_acm, modem "
                             "status reported every 125 µs"));
    UsbBridge unknown = ch341;
    unknown.statusIntervalUs = 0;
    for (const int language : {kEnglish, kDeutsch, kChinese}) {
        const QString line = PortMessages::BridgeLine(language, port, unknown, true);
        // The Ostrabox by its name in the language: Chinese calls it 程序盒接口.
        const QString ostrabox =
            language == kChinese ? QStringLiteral("程序盒接口") : QStringLiteral("Ostrabox");
        EXPECT_TRUE(line.contains(QStringLiteral(" ch341")) && line.contains(ostrabox))
            << line.toStdString();
    }
}

}  // namespace
