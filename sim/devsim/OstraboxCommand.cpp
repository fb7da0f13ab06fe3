// marquell-devsim ostrabox: a simulated Ostrabox with a dongle on a pseudo-terminal.

#include <QCommandLineParser>
#include <cstdio>

#include "DevsimCommand.h"
#include "OstraboxDevice.h"
#include "ServeOnTerminal.h"

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "marquell-devsim ostrabox: %s\n", qPrintable(message));
    return 2;
}

int RunOstrabox(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a simulated Ostrabox with a dongle on a pseudo-terminal; the first "
                       "line of output is the terminal's path."));
    parser.addHelpOption();
    const QCommandLineOption image(QStringLiteral("image"),
                                   QStringLiteral("Dongle contents (default: the sample dongle)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Deliver bytes no faster than this line rate."),
                                  QStringLiteral("BAUD"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Fault switches: ") + OstraboxDevice::FaultHelp(),
                                   QStringLiteral("NAME"));
    const QCommandLineOption save(QStringLiteral("save"),
                                  QStringLiteral("Write the dongle's memory here when stopped."),
                                  QStringLiteral("FILE"));
    parser.addOptions({image, pace, fault, save});
    if (!parser.parse(arguments)) {
        return Fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    auto device = std::make_shared<OstraboxDevice>();
    if (!device->Chip().LoadImageOrSample(parser.value(image))) {
        return Fail(QStringLiteral("cannot load %1").arg(parser.value(image)));
    }
    QString error;
    if (!device->ApplyFaults(parser.value(fault), &error)) {
        return Fail(error);
    }
    qint32 paceRate = 0;
    if (!PaceRate(parser, pace, &paceRate, &error)) {
        return Fail(error);
    }

    if (paceRate == 0) {
        // An unpaced line is taken as instant, and so is the adapter's turnaround: waiting a few
        // microseconds for it would cost a timer wake-up per command, more than the wait itself.
        device->replyDelayUs = 0;
    }
    if (!ServeOnTerminal(device, paceRate, &error)) {
        return Fail(error);
    }

    if (parser.isSet(save) && !device->Chip().Save(parser.value(save))) {
        return Fail(QStringLiteral("cannot save %1").arg(parser.value(save)));
    }
    return 0;
}

const DevsimCommandRegistrar registrar({QStringLiteral("ostrabox"),
                                        QStringLiteral("Ostrabox adapter with a dongle "
                                                       "[--image FILE] [--pace BAUD] "
                                                       "[--fault NAME] [--save FILE]"),
                                        RunOstrabox});

}  // namespace
