// marquell-cli ports: COM1..COM20 as the dongle and control searches see them, and whether this
// user may open each of them.

#include <QCommandLineParser>
#include <QTextStream>

#include "CliCommand.h"
#include "DevicePort.h"
#include "PortDiagnosis.h"
#include "PortDirectory.h"
#include "PortMessages.h"

namespace {

constexpr int kEnglish = 1;

int RunPorts(const QStringList& arguments) {
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists COM1..COM20 as the searches see them: the entries of MARQUELL_PORTS when it is "
        "set, otherwise the system's serial devices."));
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << parser.errorText() << "\n";
        return kUsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "marquell-cli ports: takes no arguments\n";
        return kUsageError;
    }

    const PortDirectory directory = PortDirectory::FromEnvironment();
    if (directory.Entries().isEmpty()) {
        out << "No serial ports. Plug in an Ostrabox, or list devices in MARQUELL_PORTS "
               "(for example MARQUELL_PORTS=sim:ostrabox).\n";
        return 0;
    }

    qsizetype deviceWidth = 6;
    for (const PortEntry& entry : directory.Entries()) {
        deviceWidth = qMax(deviceWidth, entry.device.size());
    }
    out << QStringLiteral("PORT").leftJustified(6)
        << QStringLiteral("DEVICE").leftJustified(deviceWidth + 2)
        << QStringLiteral("ADAPTER").leftJustified(10) << "ACCESS\n";
    // One line for each way of letting this user in, in the words the searches log.
    QStringList fixes;
    QStringList fixLines;
    for (const PortEntry& entry : directory.Entries()) {
        QString access = QStringLiteral("virtual");
        if (!DevicePort::IsVirtual(entry.device)) {
            const PortOpenError error = PortDiagnosis::Probe(entry.device);
            access =
                error.Failed() ? PortMessages::Cause(kEnglish, error, false) : QStringLiteral("ok");
            const QString fix = PortDiagnosis::PermissionFixCommand(error);
            if (!fix.isEmpty() && !fixes.contains(fix)) {
                fixes.append(fix);
                fixLines.append(PortMessages::Name(entry) + QStringLiteral(": ") +
                                PortMessages::Cause(kEnglish, error, true));
            }
        }
        out << QStringLiteral("COM%1").arg(entry.number).leftJustified(6)
            << entry.device.leftJustified(deviceWidth + 2)
            << (entry.ostrabox ? QStringLiteral("Ostrabox") : QString()).leftJustified(10)
            << access;
        const QString facts = PortMessages::Facts(kEnglish, entry, true);
        if (!facts.isEmpty()) {
            out << "  (" << facts << ")";
        }
        out << "\n";
    }
    for (const QString& line : fixLines) {
        out << "\n" << line << "\n";
    }
    return 0;
}

const CliCommandRegistrar kPortsCommand(
    {QStringLiteral("ports"), QStringLiteral("list COM1..COM20 and whether they can be opened"),
     RunPorts});

}  // namespace
