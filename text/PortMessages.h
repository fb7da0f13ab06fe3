// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "PortDirectory.h"
#include "PortOpenError.h"
#include "UsbBridge.h"

// The lines that tell the user about the ports themselves, in the catalogue's words: which
// device each COMn is, why a port could not be opened (with the fix where there is one), and
// what a failed search found on each port. `language` as ProgramState::messageLanguage; a line
// whose text the language lacks is empty, and is not logged.
namespace PortMessages {

// "COM3 (/dev/ttyUSB0)".
QString Name(const PortEntry& port);
// "Quorvane Ostrabox, serial number A1B2C3", with ", 0403:6001" after the serial number when
// `usbId` is set; empty for a device the system tells nothing about.
QString Facts(int language, const PortEntry& port, bool usbId);
// "/dev/ttyUSB0 (Quorvane Ostrabox, serial number A1B2C3)": the device and its facts.
QString Description(int language, const PortEntry& port, bool usbId);
// "Ports: COM1 = /dev/ttyUSB0 (Quorvane Ostrabox, serial number A1B2C3), COM2 = sim:direct".
QString ListLine(int language, const PortDirectory& ports);
// Why a port could not be opened: "permission denied", "in use by process 1234 (minicom)", …;
// with `fix` the command that lets this user in follows where there is one.
QString Cause(int language, const PortOpenError& error, bool fix);
// "Cannot open COM3 (/dev/ttyS0): permission denied. Allow it with: sudo usermod -aG dialout
// bob, then log out and log in again."
QString NotOpenedLine(int language, const PortEntry& port, const PortOpenError& error);
// "COM1 (/dev/ttyUSB0): USB serial adapter, driver pl2303, modem status reported every 1 ms";
// with `directRefused` the reason why the directly wired dongle is not tried on it follows.
QString BridgeLine(int language, const PortEntry& port, const UsbBridge& bridge,
                   bool directRefused);
// What the search made of one port: "no answer", "echoes what it is sent (…)", "answers with
// bytes that are no valid reply: FF F8 00 (…)", "hung up (unplugged?)", "Ostrabox without a
// dongle", "a control answered at 9600 baud"; the rates a control search tried follow.
QString Verdict(int language, const PortSearchResult& port);
// "COM1 (/dev/pts/3): echoes what it is sent (…)", logged by the search for a port that gave
// something other than silence or a valid answer; empty for the others.
QString VerdictLine(int language, const PortSearchResult& port);
// "Search result: COM1 (/dev/ttyS0): permission denied; COM2 (sim:ostrabox): no answer".
QString SearchSummaryLine(int language, const QList<PortSearchResult>& ports);
// "/dev/ttyUSB0 hung up at 000500: adapter unplugged?" (without " at …" for an address < 0).
QString HungUpLine(int language, const QString& device, qint64 address);
// The bytes as the verdicts show them: "FF F8 00".
QString HexList(const QByteArray& bytes);

}  // namespace PortMessages
