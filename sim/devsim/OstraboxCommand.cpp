// marquell-devsim ostrabox: a simulated Ostrabox with a dongle on a pseudo-terminal.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "DevsimCommand.h"
#include "OstraboxDevice.h"
#include "PtyHost.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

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
    if (parser.isSet(pace)) {
        bool ok = false;
        paceRate = parser.value(pace).toInt(&ok);
        if (!ok || paceRate <= 0) {
            return Fail(QStringLiteral("bad line rate %1").arg(parser.value(pace)));
        }
    }

    if (paceRate == 0) {
        // An unpaced line is taken as instant, and so is the adapter's turnaround: waiting a few
        // microseconds for it would cost a timer wake-up per command, more than the wait itself.
        device->replyDelayUs = 0;
    }
    // Replies are timed to the microsecond; the kernel's default slack would add up to 50 us to
    // every one of them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    PtyHost host(device, paceRate);
    if (!host.Start(&error)) {
        return Fail(error);
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return Fail(QStringLiteral("socketpair failed"));
    }
    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Whoever started us reads this line to find the port; it must not wait in a buffer.
    std::printf("%s\n", qPrintable(host.SlavePath()));
    std::fflush(stdout);

    QCoreApplication::exec();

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
