// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "MarquellVersion.h"
#include "QtTranslations.h"
#include "StandardStreams.h"

namespace {

QList<CliCommand>& Commands() {
    static QList<CliCommand> commands;
    return commands;
}

void PrintUsage(QTextStream& out, int language) {
    const auto text = [language](const char* key) {
        return Catalogue::Builtin().Text(QLatin1String(key), language);
    };
    out << text("CliUsage") << "\n" << text("CliAbout") << "\n\n" << text("CliCommandList") << "\n";
    QList<CliCommand> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    for (const CliCommand& command : sorted) {
        out << "  " << command.name.leftJustified(14) << text(command.summaryKey) << "\n";
    }
    out << "\n" << text("CliMoreHelp") << "\n";
}

}  // namespace

void CliCommandRegistry::Add(CliCommand command) {
    Commands().append(std::move(command));
}

const QList<CliCommand>& CliCommandRegistry::All() {
    return Commands();
}

int main(int argc, char* argv[]) {
    // Before anything opens a descriptor of its own: the interrupt pipe must never be "stderr".
    OpenMissingStandardStreams();
    // A reader of stdout, stderr or a --log FIFO that went away makes a write fail, which is
    // reported; the run still ends with its records and its JSON object instead of vanishing.
    ::signal(SIGPIPE, SIG_IGN);
    // A file size limit (ulimit -f) would end the program by this signal in the middle of a save,
    // without a word; ignored, the write fails and the save reports it like a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marquell-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kMarquellVersionLine));

    const QStringList arguments = QCoreApplication::arguments();
    // Qt's own words (the option parser's complaints) in the language --lang asks for.
    const int language = CliSession::RequestedLanguage(arguments);
    UseQtTranslations(language);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (arguments.size() < 2) {
        PrintUsage(err, language);
        return kUsageError;
    }
    const QString& name = arguments.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        PrintUsage(out, language);
        return 0;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-v")) {
        out << "marquell-cli " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    for (const CliCommand& command : Commands()) {
        if (command.name == name) {
            QStringList commandArguments = arguments;
            commandArguments[0] = QStringLiteral("marquell-cli ") + name;
            commandArguments.removeAt(1);
            // Known before the options are parsed, so that a usage error is reported as JSON too.
            const qsizetype endOfOptions = commandArguments.indexOf(QStringLiteral("--"));
            const bool json = commandArguments.mid(0, endOfOptions < 0 ? -1 : endOfOptions)
                                  .contains(QStringLiteral("--json"));
            CommandReport report(name, json);
            const int status = command.run(commandArguments);
            report.Finish(status);
            return status;
        }
    }
    err << "marquell-cli: "
        << Catalogue::Builtin().Text(QStringLiteral("CliUnknownCommand"), language) << name
        << "'\n\n";
    PrintUsage(err, language);
    return kUsageError;
}
