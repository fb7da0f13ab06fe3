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
#include "LogText.h"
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

// "marquell-cli --lang de info FILE", "marquell-cli --json read …": the options every command
// takes, given before the command, are the command's, as if they followed its name.
QStringList WithLeadingOptionsAfterCommand(QStringList arguments) {
    QStringList leading;
    while (arguments.size() > 1) {
        const QString& argument = arguments.at(1);
        if (argument == QLatin1String("--lang") && arguments.size() > 2) {
            leading << arguments.takeAt(1) << arguments.takeAt(1);
        } else if (argument.startsWith(QLatin1String("--lang=")) ||
                   argument == QLatin1String("--json")) {
            leading << arguments.takeAt(1);
        } else {
            break;
        }
    }
    if (arguments.size() < 2) {
        return arguments;  // no command: the language is only that of the usage
    }
    for (qsizetype i = 0; i < leading.size(); ++i) {
        arguments.insert(std::min<qsizetype>(arguments.size(), 2 + i), leading.at(i));
    }
    return arguments;
}

// Whether --json is among the options (before "--").
bool AsksForJson(const QStringList& arguments) {
    const qsizetype endOfOptions = arguments.indexOf(QStringLiteral("--"));
    return arguments.mid(0, endOfOptions < 0 ? -1 : endOfOptions)
        .contains(QStringLiteral("--json"));
}

// A usage error found before a command runs: printed in the --lang language, and with --json as
// the one object on stdout (naming the command where one was recognised).
int EarlyUsageError(const QString& command, bool json, const CliMessage& problem, int language,
                    bool withUsage) {
    QTextStream err(stderr);
    err << "marquell-cli: " << EscapeControls(problem.shown) << "\n";
    if (withUsage) {
        err << "\n";
        PrintUsage(err, language);
    }
    err.flush();
    CommandReport report(command, json);
    report.SetUsageError(problem.english);
    report.Finish(kUsageError);
    return kUsageError;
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
    const QStringList arguments = WithLeadingOptionsAfterCommand(given);
    UseQtTranslations(language);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // "--json" before the command counts as the command's (a script that puts it first still gets
    // its object), and without a command the usage error is that object.
    const bool json = AsksForJson(given);
    if (arguments.size() < 2) {
        if (json) {
            return EarlyUsageError({}, true, CliMessage::Of("CliNoCommand", language), language,
                                   true);
        }
        PrintUsage(err, language);
        return kUsageError;
    }
    const QString name = arguments.at(1);
    // A name that is no valid text in the system's encoding would be read as another name (its
    // bytes replaced), and a read would save under that other name: refused before anything runs.
    for (int i = 1; i < argc; ++i) {
        if (!IsExactText(QByteArray(argv[i]))) {
            const bool known = std::any_of(Commands().begin(), Commands().end(),
                                           [&](const CliCommand& c) { return c.name == name; });
            return EarlyUsageError(
                known ? name : QString(), json,
                CliMessage::Of("CliNameNotText", language) + EscapeBytes(QByteArray(argv[i])),
                language, false);
        }
    }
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
            CommandReport report(name, AsksForJson(commandArguments));
            const int status = command.run(commandArguments);
            report.Finish(status);
            return status;
        }
    }
    return EarlyUsageError(
        {}, json, CliMessage::Of("CliUnknownCommand", language) + name + QStringLiteral("'"),
        language, true);
}
