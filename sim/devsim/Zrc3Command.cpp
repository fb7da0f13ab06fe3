// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-devsim zrc3: a simulated ZRC3 control in bootstrap mode on a pseudo-terminal.

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

#include "DevsimCommand.h"
#include "ServeOnTerminal.h"
#include "Zrc3Device.h"

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "marquell-devsim zrc3: %s\n", qPrintable(message));
    return 2;
}

int RunZrc3(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a simulated ZRC3 control in its bootstrap mode on a pseudo-terminal; the first "
        "line of output is the terminal's path. The control answers the handshake only at the "
        "rate the program sets on the line when it equals --rate."));
    parser.addHelpOption();
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("The only line rate the bootstrap loader answers at (default: any)."),
        QStringLiteral("BAUD"));
    const QCommandLineOption versionBlock(
        QStringLiteral("version-block"),
        QStringLiteral("The control's 256-byte version block (default: empty, all 0xFF)."),
        QStringLiteral("FILE"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Deliver bytes no faster than this line rate."),
                                  QStringLiteral("BAUD"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("A fault switch (N counts from 1): ") +
            Zrc3Device::FaultNames().join(QStringLiteral(", ")) +
            QStringLiteral("; bad-check-byte, bad-checksum and unplug take :N."),
        QStringLiteral("NAME[:N]"));
    const QCommandLineOption id(QStringLiteral("id"),
                                QStringLiteral("Identification byte (default 0xC5)."),
                                QStringLiteral("BYTE"));
    const QCommandLineOption eraseMs(QStringLiteral("erase-ms"),
                                     QStringLiteral("Time the erase takes (default 1500)."),
                                     QStringLiteral("MS"));
    const QCommandLineOption save(
        QStringLiteral("save"),
        QStringLiteral("Write the control's memory (1 MiB) here when stopped."),
        QStringLiteral("FILE"));
    parser.addOptions({rate, versionBlock, pace, fault, id, eraseMs, save});
    if (!parser.parse(arguments)) {
        return Fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Fail(QStringLiteral("takes no arguments"));
    }

    // The same settings as a sim:zrc3?… device.
    QList<std::pair<QString, QString>> settings;
    for (const auto& [option, key] :
         {std::pair{&rate, "rate"}, std::pair{&versionBlock, "version-block"},
          std::pair{&fault, "fault"}, std::pair{&id, "id"}, std::pair{&eraseMs, "erase-ms"}}) {
        if (parser.isSet(*option)) {
            settings.append({QLatin1String(key), parser.value(*option)});
        }
    }
    QString error;
    const std::shared_ptr<SimDevice> device = Zrc3Device::FromSettings(settings, &error);
    if (device == nullptr) {
        return Fail(error);
    }
    qint32 paceRate = 0;
    if (!PaceRate(parser, pace, &paceRate, &error)) {
        return Fail(error);
    }

    if (!ServeOnTerminal(device, paceRate, &error)) {
        return Fail(error);
    }

    if (parser.isSet(save)) {
        QFile out(parser.value(save));
        const QByteArray& memory = static_cast<const Zrc3Device&>(*device).Memory();
        if (!out.open(QIODevice::WriteOnly) || out.write(memory) != memory.size()) {
            return Fail(QStringLiteral("cannot save %1").arg(parser.value(save)));
        }
    }
    return 0;
}

const DevsimCommandRegistrar registrar({QStringLiteral("zrc3"),
                                        QStringLiteral("ZRC3 control in bootstrap mode "
                                                       "[--rate BAUD] [--version-block FILE] "
                                                       "[--pace BAUD] [--fault NAME]"),
                                        RunZrc3});

}  // namespace
