// marquell-cli ports: COM1..COM20 as the dongle and control searches see them, and whether this
// user may open each of them.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <cerrno>
#include <cstring>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "PortDirectory.h"

namespace {

struct Access {
    QString state;  // what the listing shows
    QString fix;    // the command that lets this user open the device, when that is the problem
    QString name;   // the state in the JSON report, the same in every language
};

QString GroupOf(const QString& device) {
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0) {
        return {};
    }
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QString::number(info.st_gid);
}

Access CheckAccess(const QString& device) {
    if (DevicePort::IsVirtual(device)) {
        return {QStringLiteral("virtual"), {}, QStringLiteral("virtual")};
    }
    // Non-blocking, so that a port without carrier does not hold the open; no controlling
    // terminal, so that the check leaves the session alone.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return {QStringLiteral("ok"), {}, QStringLiteral("ok")};
    }
    const int error = errno;
    switch (error) {
        case EACCES:
        case EPERM: {
            const QString group = GroupOf(device);
            if (group.isEmpty() || group == QLatin1String("root")) {
                return {QStringLiteral("no permission"), {}, QStringLiteral("noPermission")};
            }
            return {QStringLiteral("no permission"),
                    QStringLiteral("sudo usermod -aG %1 $USER").arg(group),
                    QStringLiteral("noPermission")};
        }
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return {QStringLiteral("not present"), {}, QStringLiteral("notPresent")};
        case EBUSY:
            return {QStringLiteral("in use by another program"), {}, QStringLiteral("inUse")};
        default:
            return {QString::fromLocal8Bit(std::strerror(error)), {}, QStringLiteral("error")};
    }
}

int RunPorts(const QStringList& arguments) {
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists COM1..COM20 as the searches see them: the entries of MARQUELL_PORTS when it is "
        "set, otherwise the system's serial devices."));
    parser.addHelpOption();
    // The language of the notes below; the listing's columns are the same in every language.
    parser.addOption(QCommandLineOption(
        QStringLiteral("lang"), QStringLiteral("Language of the notes: en, de or zh (default en)."),
        QStringLiteral("language"), QStringLiteral("en")));
    const int language = CliSession::RequestedLanguage(arguments);
    const auto text = [language](const char* key) {
        return Catalogue::Builtin().Text(QLatin1String(key), language);
    };
    parser.addOption(CliSession::JsonOption());
    CommandReport& report = *CommandReport::Current();
    if (!parser.parse(arguments)) {
        report.SetUsageError(parser.errorText());
        QTextStream(stderr) << parser.errorText() << "\n";
        return kUsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        report.Suppress();
        out << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        report.SetUsageError(text("CliTakesNoArguments"));
        QTextStream(stderr) << "marquell-cli ports: " << text("CliTakesNoArguments") << "\n";
        return kUsageError;
    }
    if (!QStringList({"en", "de", "zh"}).contains(parser.value(QStringLiteral("lang")))) {
        report.SetUsageError(text("CliLangValues"));
        QTextStream(stderr) << "marquell-cli ports: " << text("CliLangValues") << "\n";
        return kUsageError;
    }

    const PortDirectory directory = PortDirectory::FromEnvironment();
    if (report.json()) {
        QJsonArray ports;
        for (const PortEntry& entry : directory.Entries()) {
            const Access access = CheckAccess(entry.device);
            ports.append(QJsonObject{
                {QStringLiteral("number"), entry.number},
                {QStringLiteral("device"), entry.device},
                {QStringLiteral("ostrabox"), entry.ostrabox},
                {QStringLiteral("description"), entry.description},
                {QStringLiteral("access"), access.name},
                {QStringLiteral("fix"),
                 access.fix.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(access.fix)}});
        }
        report.Set(QStringLiteral("ports"), ports);
        return 0;
    }
    if (directory.Entries().isEmpty()) {
        out << text("CliNoSerialPorts") << "\n";
        return 0;
    }

    qsizetype deviceWidth = 6;
    for (const PortEntry& entry : directory.Entries()) {
        deviceWidth = qMax(deviceWidth, entry.device.size());
    }
    out << QStringLiteral("PORT").leftJustified(6)
        << QStringLiteral("DEVICE").leftJustified(deviceWidth + 2)
        << QStringLiteral("ADAPTER").leftJustified(10) << "ACCESS\n";
    QStringList fixes;
    for (const PortEntry& entry : directory.Entries()) {
        const Access access = CheckAccess(entry.device);
        out << QStringLiteral("COM%1").arg(entry.number).leftJustified(6)
            << entry.device.leftJustified(deviceWidth + 2)
            << (entry.ostrabox ? QStringLiteral("Ostrabox") : QString()).leftJustified(10)
            << access.state;
        if (!entry.description.isEmpty()) {
            out << "  (" << entry.description << ")";
        }
        out << "\n";
        if (!access.fix.isEmpty() && !fixes.contains(access.fix)) {
            fixes.append(access.fix);
        }
    }
    for (const QString& fix : fixes) {
        out << "\n"
            << text("CliPortsNoPermission") << "\n  " << fix << "\n"
            << text("CliPortsLogInAgain") << "\n";
    }
    return 0;
}

const CliCommandRegistrar kPortsCommand(
    {QStringLiteral("ports"), QStringLiteral("list COM1..COM20 and whether they can be opened"),
     RunPorts});

}  // namespace
