// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli ports: COM1..COM20 as the dongle and control searches see them, and whether this
// user may open each of them.

#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DisplayWidth.h"
#include "PortDiagnosis.h"
#include "PortDirectory.h"
#include "PortMessages.h"
#include "VirtualDevices.h"

namespace {

// Why a port cannot be opened, as far as it can be told without opening it: the system's answer for
// a device, and for a "sim:" name whether a simulator of that kind exists (its settings are
// checked only when a search opens it, as opening makes the device).
PortOpenError Probe(const PortEntry& entry) {
    if (!DevicePort::IsVirtual(entry.device)) {
        return PortDiagnosis::Probe(entry.device);
    }
    const QString kind = entry.device.section(u'?', 0, 0);
    PortOpenError error;
    if (!VirtualDevices::KindNames().contains(kind)) {
        error.cause = PortFailure::UnknownVirtualDevice;
        error.detail = VirtualDevices::KindNames().join(QStringLiteral(", "));
    }
    return error;
}

// A port's access in the JSON report, the same in every language.
QString AccessName(const PortEntry& entry, const PortOpenError& error) {
    if (DevicePort::IsVirtual(entry.device) && !error.Failed()) {
        return QStringLiteral("virtual");
    }
    switch (error.cause) {
        case PortFailure::None:
            return QStringLiteral("ok");
        case PortFailure::PermissionDenied:
            return QStringLiteral("noPermission");
        case PortFailure::NoSuchDevice:
            return QStringLiteral("notPresent");
        case PortFailure::InUse:
            return QStringLiteral("inUse");
        default:
            return QStringLiteral("error");
    }
}

int RunPorts(const QStringList& arguments) {
    // The language of the listing and its notes.
    CliSession session(
        QStringLiteral("ports"),
        {"CliAboutPorts", {CliOption::Lang, CliOption::Json}, {}, "CliTakesNoArguments"});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const int language = session.language();
    QTextStream out(stdout);
    CommandReport& report = *CommandReport::Current();

    RegisterVirtualDevices();
    const PortDirectory directory = PortDirectory::FromEnvironment();
    if (report.json()) {
        QJsonArray ports;
        for (const PortEntry& entry : directory.Entries()) {
            const PortOpenError error = Probe(entry);
            const QString fix = PortDiagnosis::PermissionFixCommand(error);
            ports.append(
                QJsonObject{{QStringLiteral("number"), entry.number},
                            {QStringLiteral("device"), entry.device},
                            {QStringLiteral("ostrabox"), entry.ostrabox},
                            {QStringLiteral("description"), entry.description},
                            {QStringLiteral("access"), AccessName(entry, error)},
                            {QStringLiteral("fix"),
                             fix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(fix)}});
        }
        report.Set(QStringLiteral("ports"), ports);
        return 0;
    }
    if (directory.Entries().isEmpty()) {
        out << session.Text("CliNoSerialPorts") << "\n";
        return 0;
    }

    // The columns in the language's words, padded by the columns a terminal gives each.
    const QStringList heads = session.Text("PortsTableHead").split(u',');
    QList<QStringList> rows{heads};
    // One line for each way of letting this user in, in the words the searches log.
    QStringList fixes;
    QStringList fixLines;
    for (const PortEntry& entry : directory.Entries()) {
        const PortOpenError error = Probe(entry);
        QString access = session.Text("PortsVirtual");
        if (!DevicePort::IsVirtual(entry.device) || error.Failed()) {
            access = error.Failed() ? PortMessages::Cause(language, error, false)
                                    : session.Text("PortsAccessOk");
            const QString fix = PortDiagnosis::PermissionFixCommand(error);
            if (!fix.isEmpty() && !fixes.contains(fix)) {
                fixes.append(fix);
                fixLines.append(PortMessages::Name(entry) + QStringLiteral(": ") +
                                PortMessages::Cause(language, error, true));
            }
        }
        const QString facts = PortMessages::Facts(language, entry, true);
        if (!facts.isEmpty()) {
            access += QStringLiteral("  (") + facts + u')';
        }
        rows.append({QStringLiteral("COM%1").arg(entry.number), entry.device,
                     entry.ostrabox ? session.Text("PortsOstrabox") : QString(), access});
    }
    for (const QString& line : TableLines(rows)) {
        out << line << "\n";
    }
    for (const QString& line : fixLines) {
        out << "\n" << line << "\n";
    }
    return 0;
}

const CliCommandRegistrar kPortsCommand({QStringLiteral("ports"), "CliSummaryPorts", RunPorts});

}  // namespace
