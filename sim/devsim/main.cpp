// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QCoreApplication>
#include <QTextStream>

#include "DevsimCommand.h"
#include "MarquellVersion.h"
#include "StandardStreams.h"

namespace {

QList<DevsimCommand>& Commands() {
    static QList<DevsimCommand> commands;
    return commands;
}

void PrintUsage(QTextStream& out) {
    out << "Usage: marquell-devsim <device> [options]\n"
           "Runs a simulated device on a pseudo-terminal, prints the terminal's path on the first\n"
           "line of standard output and serves until stopped.\n\n"
           "Options:\n  --help      show this help\n  --version   show the version\n\n"
           "Devices:\n";
    for (const DevsimCommand& command : Commands()) {
        out << "  " << command.name.leftJustified(10) << command.summary << "\n";
    }
}

}  // namespace

void DevsimCommandRegistry::Add(DevsimCommand command) {
    Commands().append(std::move(command));
}

const QList<DevsimCommand>& DevsimCommandRegistry::All() {
    return Commands();
}

int main(int argc, char* argv[]) {
    // Closed, the first of 0-2 would be the pseudo-terminal's master, and a warning on "stderr"
    // would reach the program on the line as bytes from the device.
    OpenMissingStandardStreams();
    // A trace or an output whose reader went away is no reason to vanish under the program.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marquell-devsim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kMarquellVersionLine));
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 2) {
        PrintUsage(err);
        return 2;
    }
    const QString& name = arguments.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        QTextStream out(stdout);
        PrintUsage(out);
        return 0;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-v")) {
        QTextStream(stdout) << "marquell-devsim " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    for (const DevsimCommand& command : Commands()) {
        if (command.name == name) {
            QStringList deviceArguments = arguments;
            deviceArguments[0] = QStringLiteral("marquell-devsim ") + name;
            deviceArguments.removeAt(1);
            return command.run(deviceArguments);
        }
    }
    err << "marquell-devsim: unknown device '" << name << "'\n";
    PrintUsage(err);
    return 2;
}
