// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DisplayWidth.h"
#include "MarquellVersion.h"
#include "QtTranslations.h"
#include "StandardStreams.h"

namespace {

QList<CliCommand>& Commands() {
    static QList<CliCommand> commands;
    return commands;
}

void PrintUsage(QTextStream& out, int language) {
    constexpr int kWidth = 80;
    const auto text = [language](const char* key) {
        return Catalogue::Builtin().Text(QLatin1String(key), language);
    };
    const auto wrapped = [&](const char* key) {
        return WrapToWidth(text(key), kWidth).join(u'\n') + u'\n';
    };
    QList<CliCommand> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    QList<std::pair<QString, QString>> commands;
    for (const CliCommand& command : sorted) {
        commands.append({command.name, text(command.summaryKey)});
    }
    out << wrapped("CliUsage") << wrapped("CliAbout") << "\n"
        << text("CliCommandList") << "\n"
        << TermList(commands, 2, 20, kWidth) << "\n"
        << wrapped("CliMoreHelp");
}

// "marquell-cli --lang de info FILE": a --lang before the command is the command's, as if it
// followed the command's name.
QStringList WithLanguageAfterCommand(QStringList arguments) {
    QStringList language;
    while (arguments.size() > 1) {
        const QString& argument = arguments.at(1);
        if (argument == QLatin1String("--lang") && arguments.size() > 2) {
            language << arguments.takeAt(1) << arguments.takeAt(1);
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            language << arguments.takeAt(1);
        } else {
            break;
        }
    }
    if (arguments.size() < 2) {
        return arguments;  // no command: the language is only that of the usage
    }
    for (qsizetype i = 0; i < language.size(); ++i) {
        arguments.insert(std::min<qsizetype>(arguments.size(), 2 + i), language.at(i));
    }
    return arguments;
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

    const QStringList given = QCoreApplication::arguments();
    // Qt's own words (the option parser's complaints) in the language --lang asks for.
    const int language = CliSession::RequestedLanguage(given);
    const QStringList arguments = WithLanguageAfterCommand(given);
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
