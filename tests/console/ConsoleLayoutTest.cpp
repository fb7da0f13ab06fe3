// SPDX-License-Identifier: GPL-3.0-or-later
// What marquell-cli lays out in columns, measured as a terminal shows it: every line of every
// help within 80 columns, and the columns of the port list and the gang's table lined up, in each
// language. A Chinese character takes two columns, so counting characters is not enough.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "Catalogue.h"
#include "DisplayWidth.h"
#include "ProgramRun.h"
#include "Reporting.h"

namespace {

constexpr int kBoundSeconds = 60;
constexpr int kHelpWidth = 80;

struct Language {
    const char* code;
    int number;
};

// Every language of the program's table.
std::vector<Language> AllLanguages() {
    std::vector<Language> languages;
    for (int number = 1; number <= Catalogue::kLanguages; ++number) {
        languages.push_back({Catalogue::kLanguageTable[number - 1].code, number});
    }
    return languages;
}

QString Text(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

CliRun Cli(const QStringList& arguments, const QString& ports = QStringLiteral("sim:ostrabox")) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    const CliRun run = RunProgram(CliPath(), arguments, kBoundSeconds, environment);
    EXPECT_TRUE(run.finished) << arguments.join(u' ').toStdString();
    return run;
}

QStringList Lines(const QByteArray& out) {
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Letters alone: a wrapped text and its source compare without the breaks and indents.
QString Squeezed(QString text) {
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    return text.remove(kSpace);
}

// The terminal column at which `cell` starts in `line`, looked for from character `from` on;
// -1 when it is not there. `from` moves past the cell.
int ColumnOf(const QString& line, const QString& cell, qsizetype& from) {
    const qsizetype at = line.indexOf(cell, from);
    if (at < 0) {
        return -1;
    }
    from = at + cell.size();
    return DisplayWidth(line.left(at));
}

QStringList Commands() {
    QStringList commands;
    const QStringList lines = Lines(Cli({QStringLiteral("--help")}).out);
    for (qsizetype i = lines.indexOf(QStringLiteral("Commands:")) + 1;
         i > 0 && i < lines.size() && !lines[i].isEmpty(); ++i) {
        commands << lines[i].trimmed().section(u' ', 0, 0);
    }
    return commands;
}

TEST(ConsoleLayoutTest, EveryHelpLineFitsEightyColumnsAndKeepsItsWords) {
    const QStringList commands = Commands();
    ASSERT_GE(commands.size(), 8);
    for (const Language& language : AllLanguages()) {
        const QString lang = QStringLiteral("--lang=") + QLatin1String(language.code);
        QList<QStringList> runs{{lang, QStringLiteral("--help")}};
        for (const QString& command : commands) {
            runs.append({command, lang, QStringLiteral("--help")});
        }
        for (const QStringList& arguments : runs) {
            SCOPED_TRACE(arguments.join(u' ').toStdString());
            const CliRun run = Cli(arguments);
            EXPECT_EQ(run.exitCode, 0);
            const QStringList lines = Lines(run.out);
            ASSERT_GT(lines.size(), 5);
            for (const QString& line : lines) {
                EXPECT_LE(DisplayWidth(line), kHelpWidth) << line.toStdString();
                EXPECT_FALSE(line.endsWith(u' ')) << line.toStdString();
            }
            // Wrapping drops only the spaces it breaks at.
            const QString help = Squeezed(lines.join(QString()));
            const bool commandList = arguments.size() == 2;
            for (const char* key : commandList
                                       ? QList<const char*>{"CliAbout", "CliMoreHelp"}
                                       : QList<const char*>{"CliOptionHelp", "CliOptionLang"}) {
                const QString text =
                    Text(key, language.number)
                        .replace(QStringLiteral("%1"),
                                 Catalogue::Builtin().LanguageChoice(language.number));
                EXPECT_TRUE(help.contains(Squeezed(text))) << key;
            }
        }
    }
}

// The descriptions of a command's options start in one column, whatever the language.
TEST(ConsoleLayoutTest, OptionDescriptionsStartInOneColumn) {
    for (const Language& language : AllLanguages()) {
        SCOPED_TRACE(language.code);
        const CliRun run = Cli({QStringLiteral("write"), QStringLiteral("--help"),
                                QStringLiteral("--lang=") + QLatin1String(language.code)});
        const QStringList lines = Lines(run.out);
        const qsizetype start = lines.indexOf(Text("CliHelpOptions", language.number));
        ASSERT_GT(start, 0) << run.out.toStdString();
        QList<int> columns;
        for (qsizetype i = start + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
            // "  --lang <语言>  消息的语言" or a description's next line, indented alone.
            static const QRegularExpression kTerm(
                QStringLiteral("^(  (?:-h, )?--\\S+(?: <[^>]+>)?  +)\\S"));
            const QRegularExpressionMatch term = kTerm.match(lines[i]);
            const QString indent = term.hasMatch()
                                       ? term.captured(1)
                                       : lines[i].left(lines[i].size() - lines[i].trimmed().size());
            columns << DisplayWidth(indent);
        }
        ASSERT_GT(columns.size(), 10);
        for (int column : columns) {
            EXPECT_EQ(column, columns.first()) << run.out.toStdString();
        }
    }
}

// Where each head of a table stands, and that each row's cells stand under their heads.
void ExpectColumnsUnderHeads(const QStringList& lines, const QStringList& heads,
                             const QList<QStringList>& rows) {
    ASSERT_EQ(lines.size(), rows.size() + 1) << lines.join(u'\n').toStdString();
    QList<int> columns;
    qsizetype from = 0;
    for (const QString& head : heads) {
        columns << ColumnOf(lines.first(), head, from);
        EXPECT_GE(columns.last(), 0) << head.toStdString() << " in " << lines.first().toStdString();
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QString& line = lines[row + 1];
        from = 0;
        for (qsizetype cell = 0; cell < rows[row].size(); ++cell) {
            if (!rows[row][cell].isEmpty()) {
                EXPECT_EQ(ColumnOf(line, rows[row][cell], from), columns[cell])
                    << rows[row][cell].toStdString() << " in " << line.toStdString();
            }
        }
    }
}

TEST(ConsoleLayoutTest, ThePortListLinesUpInTheLanguage) {
    for (const Language& language : AllLanguages()) {
        SCOPED_TRACE(language.code);
        const CliRun run =
            Cli({QStringLiteral("ports"), QStringLiteral("--lang=") + QLatin1String(language.code)},
                QStringLiteral("sim:ostrabox /nonexistent/ttyUSB9 sim:direct"));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString virtualPort = Text("PortsVirtual", language.number);
        ExpectColumnsUnderHeads(
            Lines(run.out), Text("PortsTableHead", language.number).split(u','),
            {{QStringLiteral("COM1"), QStringLiteral("sim:ostrabox"),
              Text("PortsOstrabox", language.number), virtualPort},
             {QStringLiteral("COM2"), QStringLiteral("/nonexistent/ttyUSB9"), QString(),
              Text("PortNoSuchDevice", language.number)},
             {QStringLiteral("COM3"), QStringLiteral("sim:direct"), QString(), virtualPort}});
    }
}

// Two dongles at once, one of them in an adapter with an empty slot: the table says the
// result in the language, under its head.
TEST(ConsoleLayoutTest, TheGangsTableLinesUpInTheLanguage) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.dng"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, '\x5A'));
    file.close();
    const QString good = QStringLiteral("sim:ostrabox?image=") + source;
    const QString empty = QStringLiteral("sim:ostrabox?fault=nodongle");
    for (const Language& language : AllLanguages()) {
        SCOPED_TRACE(language.code);
        const CliRun run =
            Cli({QStringLiteral("write"), QStringLiteral("--lang=") + QLatin1String(language.code),
                 QStringLiteral("--ports"), good, QStringLiteral("--ports"), empty, source});
        ASSERT_NE(run.exitCode, 0) << run.err.toStdString();
        const QStringList lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
        // The failed port's result: its code and the message of that code, never its name.
        const QString failed =
            QString::number(run.exitCode) + u' ' +
            Catalogue::Builtin().Text(ResultMessageKey(static_cast<ResultCode>(run.exitCode)),
                                      language.number);
        EXPECT_FALSE(lines[2].contains(QStringLiteral(" rc"))) << lines[2].toStdString();
        ExpectColumnsUnderHeads(
            lines, Text("GangTableHead", language.number).split(u','),
            {{good, good, QStringLiteral("-"), Text("GangResultOk", language.number)},
             {empty, empty, QStringLiteral("-"), failed}});
    }
}

}  // namespace
