// marquell-devsim zrc3: a simulated ZRC3 control in bootstrap mode on a pseudo-terminal.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>

#include "DevsimCommand.h"
#include "PtyHost.h"
#include "Zrc3Device.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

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
    if (parser.isSet(pace)) {
        bool ok = false;
        paceRate = parser.value(pace).toInt(&ok);
        if (!ok || paceRate <= 0) {
            return Fail(QStringLiteral("bad line rate %1").arg(parser.value(pace)));
        }
    }

    // Replies are timed to the microsecond; the kernel's default slack would add up to 50 us to
    // every one of them, once for each block the program writes.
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
