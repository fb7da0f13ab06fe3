// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-devsim ostrabox: a simulated Ostrabox with a dongle on a pseudo-terminal.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>

#include "DevsimCommand.h"
#include "OstraboxDevice.h"
#include "ServeOnTerminal.h"

namespace {

int Fail(const QString& message) {
    std::fprintf(stderr, "marquell-devsim ostrabox: %s\n", qPrintable(message));
    return 2;
}

// SIGUSR1 plugs the next dongle or pulls the one in the adapter; the handler only wakes the event
// loop.
int gPlugSignal[2] = {-1, -1};

void OnPlugSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPlugSignal[1], &byte, 1);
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
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault switches, separated by commas (see Faults below)."),
        QStringLiteral("NAME"));
    const QCommandLineOption save(QStringLiteral("save"),
                                  QStringLiteral("Write the dongle's memory here when stopped."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption dongles(
        QStringLiteral("dongles"),
        QStringLiteral("Start with the adapter empty; each SIGUSR1 plugs the next of these "
                       "dongles (image files, 'blank' for an erased one, empty for the sample) "
                       "or pulls the one plugged in (with --operator too)."),
        QStringLiteral("LIST"));
    const QCommandLineOption worn(
        QStringLiteral("worn"),
        QStringLiteral("Dongles of --dongles with a worn-out cell that programming cannot "
                       "clear, as NUMBER:ADDRESS,... with the address in hex as the programs "
                       "print it (003FFF)."),
        QStringLiteral("LIST"));
    const QCommandLineOption operatorOption(
        QStringLiteral("operator"),
        QStringLiteral("Instead of SIGUSR1: plug the next dongle GAP ms after the last was "
                       "pulled, pull a dongle once the adapter was idle QUIET ms after work."),
        QStringLiteral("GAP:QUIET"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Append every command received and every plug and pull to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption eraseMs(QStringLiteral("erase-ms"),
                                     QStringLiteral("The time a sector erase takes (default 600)."),
                                     QStringLiteral("MS"));
    parser.addOptions({image, pace, fault, save, dongles, worn, operatorOption, trace, eraseMs});
    if (!parser.parse(arguments)) {
        return Fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText() + QStringLiteral("\nFaults:\n") +
                              OstraboxDevice::FaultDescriptions()),
                   stdout);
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
    if (parser.isSet(eraseMs)) {
        bool ok = false;
        const uint ms = parser.value(eraseMs).toUInt(&ok);
        if (!ok) {
            return Fail(QStringLiteral("--erase-ms takes milliseconds"));
        }
        device->SetEraseMs(ms);
    }

    QFile traceFile(parser.value(trace));
    if (parser.isSet(trace)) {
        if (!traceFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return Fail(QStringLiteral("cannot open %1").arg(parser.value(trace)));
        }
        device->trace = [&traceFile](const QString& event, qint64 agoUs) {
            // Stamped with when it happened: the operator's hand acts between two commands.
            const QDateTime at = QDateTime::currentDateTime().addMSecs(-agoUs / 1000);
            traceFile.write((at.toString(Qt::ISODateWithMs) + u' ' + event + u'\n').toUtf8());
            traceFile.flush();
        };
    }

    std::unique_ptr<QSocketNotifier> plugNotifier;
    if (parser.isSet(dongles)) {
        QList<OstraboxDevice::QueuedDongle> queue;
        if (!OstraboxDevice::ParseDongles(parser.value(dongles), parser.value(worn), &queue,
                                          &error)) {
            return Fail(error);
        }
        device->QueueDongles(queue);
        if (parser.isSet(operatorOption)) {
            const QStringList times = parser.value(operatorOption).split(u':');
            bool gapOk = false;
            bool quietOk = false;
            const uint gap = times.value(0).toUInt(&gapOk);
            const uint quiet = times.value(1).toUInt(&quietOk);
            if (times.size() != 2 || !gapOk || !quietOk) {
                return Fail(QStringLiteral("--operator takes GAP:QUIET in ms"));
            }
            device->SetOperator(gap, quiet);
        }
        // A hand at the adapter also with an operator at work: the signal must never end the
        // simulator by its default action.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPlugSignal) != 0) {
            return Fail(QStringLiteral("socketpair failed"));
        }
        plugNotifier = std::make_unique<QSocketNotifier>(gPlugSignal[0], QSocketNotifier::Read);
        QObject::connect(plugNotifier.get(), &QSocketNotifier::activated, [device]() {
            char bytes[16];
            const ssize_t count = ::read(gPlugSignal[0], bytes, sizeof bytes);
            for (ssize_t i = 0; i < count; ++i) {
                QString problem;
                if (!device->TogglePlug(&problem)) {
                    std::fprintf(
                        stderr, "marquell-devsim ostrabox: %s\n",
                        qPrintable(problem.isEmpty() ? QStringLiteral("no dongle left to plug")
                                                     : problem));
                }
            }
        });
        struct sigaction action {};
        action.sa_handler = OnPlugSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR1, &action, nullptr);
    } else if (parser.isSet(worn) || parser.isSet(operatorOption)) {
        return Fail(QStringLiteral("--worn and --operator go with --dongles"));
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
                                                       "[--fault NAME] [--save FILE] "
                                                       "[--dongles LIST] [--erase-ms MS]"),
                                        RunOstrabox});

}  // namespace
