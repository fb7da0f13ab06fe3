// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServeOnTerminal.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "PtyHost.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

bool PaceRate(const QCommandLineParser& parser, const QCommandLineOption& pace, qint32* rate,
              QString* error) {
    *rate = 0;
    if (!parser.isSet(pace)) {
        return true;
    }
    bool ok = false;
    *rate = parser.value(pace).toInt(&ok);
    if (!ok || *rate <= 0) {
        *error = QStringLiteral("bad line rate %1").arg(parser.value(pace));
        return false;
    }
    return true;
}

bool ServeOnTerminal(const std::shared_ptr<SimDevice>& device, qint32 paceRate, QString* error) {
    // Replies are timed to the microsecond; the kernel's default slack would add up to 50 us to
    // every one of them, once for each page or block the program asks for.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    PtyHost host(device, paceRate);
    if (!host.Start(error)) {
        return false;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        *error = QStringLiteral("socketpair failed");
        return false;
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
    return true;
}
