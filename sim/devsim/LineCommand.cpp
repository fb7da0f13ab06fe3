// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-devsim line: a line with no adapter behind it, on a pseudo-terminal.

#include <QCommandLineParser>
#include <cstdio>

#include "DevsimCommand.h"
#include "LineDevice.h"
#include "ServeOnTerminal.h"

namespace {

// Every bad option or serving failure ends with exit status 2 and the message on stderr.
int Fail(const QString& message) {
    std::fprintf(stderr, "marquell-devsim line: %s\n", qPrintable(message));
    return 2;
}

// Builds a LineDevice from the options and serves it. Without options echo stays off and noise is
// empty, so nothing answers. Returns 0 once ServeOnTerminal succeeds.
int RunLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a line with no adapter behind it on a pseudo-terminal; the first line of output "
        "is the terminal's path. Without options nothing answers."));
    parser.addHelpOption();
    const QCommandLineOption echo(
        QStringLiteral("echo"),
        QStringLiteral("Every byte comes straight back (a loop-back plug, a modem in echo mode)."));
    const QCommandLineOption noise(
        QStringLiteral("noise"),
        QStringLiteral("Answer every burst of bytes with these (hex, comma separated), one byte "
                       "further on each time: a device "
                       "at another line rate, heard as framing-error noise."),
        QStringLiteral("BYTES"));
    const QCommandLineOption hangUp(
        QStringLiteral("hangup-after"),
        QStringLiteral("Close the terminal once this many bytes have arrived (the program's "
                       "reads end in a hang-up, as when a USB adapter is pulled)."),
        QStringLiteral("COUNT"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Deliver bytes no faster than this line rate."),
                                  QStringLiteral("BAUD"));
    parser.addOptions({echo, noise, hangUp, pace});
    // parse() is used rather than process() so that errors and --help come back here instead of
    // ending the process inside the parser.
    if (!parser.parse(arguments)) {
        return Fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    auto device = std::make_shared<LineDevice>();
    device->echo = parser.isSet(echo);
    // Noise bytes that ParseBytes cannot read stop the command before anything is served.
    if (parser.isSet(noise) && !LineDevice::ParseBytes(parser.value(noise), &device->noise)) {
        return Fail(QStringLiteral("bad noise bytes %1").arg(parser.value(noise)));
    }
    if (parser.isSet(hangUp)) {
        bool ok = false;
        device->hangUpAfterBytes = parser.value(hangUp).toLongLong(&ok);
        // A count of zero or below, or one that is not a number, is refused.
        if (!ok || device->hangUpAfterBytes <= 0) {
            return Fail(QStringLiteral("bad byte count %1").arg(parser.value(hangUp)));
        }
    }
    QString error;
    qint32 paceRate = 0;
    // Short-circuit evaluation means ServeOnTerminal runs only after PaceRate accepts --pace.
    // Either call leaves its reason in error for Fail.
    if (!PaceRate(parser, pace, &paceRate, &error) || !ServeOnTerminal(device, paceRate, &error)) {
        return Fail(error);
    }
    return 0;
}

// A file-scope registrar adds "line" to DevsimCommandRegistry during static initialization, before
// main runs.
const DevsimCommandRegistrar registrar({QStringLiteral("line"),
                                        QStringLiteral("a line without adapter: silent, "
                                                       "[--echo], [--noise BYTES], "
                                                       "[--hangup-after COUNT]"),
                                        RunLine});

}  // namespace
