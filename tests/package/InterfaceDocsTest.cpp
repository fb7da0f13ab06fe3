// SPDX-License-Identifier: GPL-3.0-or-later
// The man pages and the bash completion against the programs themselves: every command and
// option that "<program> <command> --help" lists must be in the command's section of the man page
// and be offered by the completion, and nothing more. A failure names what to add or remove.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "Catalogue.h"

namespace {

struct Program {
    const char* name;
    QString binary;
    QString manSource;
    QString completion;
    const char* function;
    const char* listHeading;  // heading of the command list in "<program> --help"
};

const Program kCli{"marquell-cli",
                   QStringLiteral(MARQUELL_CLI),
                   QStringLiteral(MARQUELL_SOURCE_DIR "/docs/man/marquell-cli.1.scd"),
                   QStringLiteral(MARQUELL_SOURCE_DIR "/dist/bash-completion/marquell-cli"),
                   "_marquell_cli",
                   "Commands:"};
const Program kDevsim{"marquell-devsim",
                      QStringLiteral(MARQUELL_DEVSIM),
                      QStringLiteral(MARQUELL_SOURCE_DIR "/docs/man/marquell-devsim.1.scd"),
                      QStringLiteral(MARQUELL_SOURCE_DIR "/dist/bash-completion/marquell-devsim"),
                      "_marquell_devsim",
                      "Devices:"};

void PrintTo(const Program& program, std::ostream* os) {
    *os << program.name;
}

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The lines of a help block: from `heading` to the next empty line.
QStringList Block(const QString& help, const QString& heading) {
    const QStringList lines = help.split(QChar('\n'));
    const qsizetype start = lines.indexOf(heading);
    QStringList block;
    for (qsizetype i = start + 1; start >= 0 && i < lines.size() && !lines[i].isEmpty(); ++i) {
        block << lines[i];
    }
    return block;
}

// The commands (or devices) "<program> --help" lists.
QSet<QString> HelpCommands(const Program& program) {
    QSet<QString> commands;
    for (const QString& line : Block(Run(program.binary, {QStringLiteral("--help")}),
                                     QString::fromLatin1(program.listHeading))) {
        commands << line.trimmed().section(QChar(' '), 0, 0);
    }
    return commands;
}

// The long options "<program> <command> --help" lists, without Qt's own help options.
QSet<QString> HelpOptions(const Program& program, const QString& command) {
    static const QRegularExpression optionColumn(QStringLiteral("^  (-\\S.*?)(\\s{2,}|$)"));
    static const QRegularExpression longOption(QStringLiteral("--[a-z0-9-]+"));
    QSet<QString> options;
    for (const QString& line : Block(Run(program.binary, {command, QStringLiteral("--help")}),
                                     QStringLiteral("Options:"))) {
        const QRegularExpressionMatch column = optionColumn.match(line);
        if (!column.hasMatch()) {
            continue;  // a description's second line
        }
        for (const QRegularExpressionMatch& option : longOption.globalMatch(column.captured(1))) {
            options << option.captured();
        }
    }
    options.remove(QStringLiteral("--help"));
    options.remove(QStringLiteral("--help-all"));
    return options;
}

// The "## name" sections of a man page source, each with the options it names as *--option*.
QMap<QString, QSet<QString>> ManSections(const Program& program) {
    QFile file(program.manSource);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << program.manSource.toStdString();
    static const QRegularExpression option(QStringLiteral("\\*(--[a-z0-9-]+)\\*"));
    QMap<QString, QSet<QString>> sections;
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QChar('\n'))) {
        if (line.startsWith(QStringLiteral("## "))) {
            section = line.mid(3).section(QChar(' '), 0, 0);
            sections[section];
        } else if (line.startsWith(QChar('#'))) {
            section.clear();
        } else if (!section.isEmpty()) {
            for (const QRegularExpressionMatch& match : option.globalMatch(line)) {
                sections[section] << match.captured(1);
            }
        }
    }
    return sections;
}

// What the completion offers with the cursor at the end of `line`, as bash would insert it.
QStringList Complete(const Program& program, const QString& line) {
    const QString script = QStringLiteral(
        "source \"$1\"\n"
        "COMP_WORDBREAKS=$' \\t\\n\"\\'><=;|&(:'\n"
        "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
        "\"$3\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    QProcess bash;
    bash.setWorkingDirectory(QStringLiteral(MARQUELL_SOURCE_DIR));
    bash.start(
        QStringLiteral("bash"),
        {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"), script,
         QStringLiteral("bash"), program.completion, line, QString::fromLatin1(program.function)});
    EXPECT_TRUE(bash.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(bash.readAllStandardError()), QString());
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(QChar('\n'));
    offered.removeAll(QString());
    offered.sort();
    return offered;
}

QSet<QString> CompletedOptions(const Program& program, const QString& command) {
    const QStringList offered = Complete(
        program, QStringLiteral("%1 %2 --").arg(QString::fromLatin1(program.name), command));
    QSet<QString> options(offered.begin(), offered.end());
    EXPECT_TRUE(options.remove(QStringLiteral("--help"))) << command.toStdString();
    return options;
}

std::string Differences(const QSet<QString>& expected, const QSet<QString>& actual) {
    QStringList missing = QStringList(expected.begin(), expected.end());
    QStringList extra = QStringList(actual.begin(), actual.end());
    missing.removeIf([&](const QString& item) { return actual.contains(item); });
    extra.removeIf([&](const QString& item) { return expected.contains(item); });
    missing.sort();
    extra.sort();
    return ("to add: " + missing.join(QStringLiteral(", ")) +
            "; to remove: " + extra.join(QStringLiteral(", ")))
        .toStdString();
}

class InterfaceDocsTest : public testing::TestWithParam<Program> {};

TEST_P(InterfaceDocsTest, CommandsAreTheSameInHelpManPageAndCompletion) {
    const Program& program = GetParam();
    const QSet<QString> commands = HelpCommands(program);
    ASSERT_GE(commands.size(), 2);

    const QList<QString> sectionNames = ManSections(program).keys();
    const QSet<QString> manCommands(sectionNames.begin(), sectionNames.end());
    EXPECT_TRUE(manCommands == commands) << "man page: " << Differences(commands, manCommands);

    const QStringList offered = Complete(program, QString::fromLatin1(program.name) + QChar(' '));
    QSet<QString> completed(offered.begin(), offered.end());
    EXPECT_TRUE(completed.remove(QStringLiteral("--help")));
    EXPECT_TRUE(completed.remove(QStringLiteral("--version")));
    completed.remove(QStringLiteral("--lang"));  // marquell-cli takes it before the command too
    EXPECT_TRUE(completed == commands) << "completion: " << Differences(commands, completed);
}

TEST_P(InterfaceDocsTest, OptionsOfEachCommandAreTheSameInHelpManPageAndCompletion) {
    const Program& program = GetParam();
    const QMap<QString, QSet<QString>> man = ManSections(program);
    for (const QString& command : HelpCommands(program)) {
        SCOPED_TRACE(command.toStdString());
        const QSet<QString> options = HelpOptions(program, command);
        EXPECT_TRUE(man.value(command) == options)
            << "man page section \"## " << command.toStdString()
            << "\": " << Differences(options, man.value(command));
        const QSet<QString> completed = CompletedOptions(program, command);
        EXPECT_EQ(completed, options)
            << "completion of " << command.toStdString() << ": " << Differences(options, completed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InterfaceDocsTest, testing::Values(kCli, kDevsim),
    [](const testing::TestParamInfo<Program>& info) {
        return QString::fromLatin1(info.param.name).remove(QChar('-')).toStdString();
    });

// Every fault switch of the simulated Ostrabox is described by its --help and in the man page,
// and offered by the completion: the same names in all three.
TEST(DevsimFaultDocsTest, EveryOstraboxFaultIsDescribedEverywhere) {
    static const QRegularExpression nameEnd(QStringLiteral("[ :\\[]"));
    QSet<QString> help;
    for (const QString& line :
         Block(::Run(kDevsim.binary, {QStringLiteral("ostrabox"), QStringLiteral("--help")}),
               QStringLiteral("Faults:"))) {
        help << line.trimmed().section(nameEnd, 0, 0);
    }
    EXPECT_GE(help.size(), 10);

    QFile man(kDevsim.manSource);
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    static const QRegularExpression described(QStringLiteral("^\\*([a-z]+)\\*"));
    QSet<QString> manFaults;
    bool inFaults = false;
    for (const QString& line : QString::fromUtf8(man.readAll()).split(QChar('\n'))) {
        if (line.startsWith(QChar('#'))) {
            inFaults = line == QStringLiteral("# FAULTS");
        } else if (line.startsWith(QStringLiteral("The fault switches of *zrc3*"))) {
            inFaults = false;
        } else if (inFaults) {
            const QRegularExpressionMatch match = described.match(line);
            if (match.hasMatch()) {
                manFaults << match.captured(1);
            }
        }
    }
    EXPECT_TRUE(manFaults == help) << "man page FAULTS: " << Differences(help, manFaults);

    QSet<QString> completed;
    for (QString name : Complete(kDevsim, QStringLiteral("marquell-devsim ostrabox --fault "))) {
        completed << name.remove(QChar(':'));
    }
    EXPECT_TRUE(completed == help) << "completion: " << Differences(help, completed);
}

// What the completion offers where an option takes a value, as bash inserts it (after a ':' or
// '=' only the rest of the word).
struct ValueCase {
    const char* name;
    const Program* program;
    const char* line;
    QStringList expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletionValueTest : public testing::TestWithParam<ValueCase> {};

// The codes --lang takes: every language of the program's table.
QStringList LanguageCodes() {
    QStringList codes;
    for (const Catalogue::Language& language : Catalogue::kLanguageTable) {
        codes << QLatin1String(language.code);
    }
    return codes;
}

TEST_P(CompletionValueTest, Offers) {
    QStringList expected = GetParam().expected;
    expected.sort();
    EXPECT_EQ(Complete(*GetParam().program, QString::fromUtf8(GetParam().line)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CompletionValueTest,
    testing::Values(
        ValueCase{"CommandPrefix", &kCli, "marquell-cli wr", {"write"}},
        ValueCase{"CommandPrefixTwoMatches",
                  &kCli,
                  "marquell-cli control-",
                  {"control-info", "control-write"}},
        ValueCase{"Languages", &kCli, "marquell-cli info --lang ", LanguageCodes()},
        ValueCase{"LanguageAfterEquals", &kCli, "marquell-cli read --lang=d", {"de"}},
        ValueCase{"LanguageBeforeTheCommand", &kCli, "marquell-cli --lang ", LanguageCodes()},
        ValueCase{"CommandAfterTheLanguage", &kCli, "marquell-cli --lang de wr", {"write"}},
        ValueCase{"OptionsAfterTheLanguageAndTheCommand",
                  &kCli,
                  "marquell-cli --lang de info --",
                  {"--help", "--addresses", "--all-versions", "--json"}},
        ValueCase{"Actions",
                  &kCli,
                  "marquell-cli write --actions ",
                  {"erase", "blank-check", "program", "verify", "program-and-verify"}},
        ValueCase{"SecondAction",
                  &kCli,
                  "marquell-cli write --actions erase,pro",
                  {"erase,program", "erase,program-and-verify"}},
        ValueCase{"ActionsNotRepeated",
                  &kCli,
                  "marquell-cli write --actions erase,verify,",
                  {"erase,verify,blank-check", "erase,verify,program",
                   "erase,verify,program-and-verify"}},
        ValueCase{"SimDevicesAfterTheColon",
                  &kCli,
                  "marquell-cli read --port sim:",
                  {"ostrabox", "direct", "zrc3"}},
        ValueCase{"SimDevice", &kCli, "marquell-cli dongle-info --port sim:d", {"direct"}},
        ValueCase{"SizeOfTheMemoryDialog", &kCli, "marquell-cli read --size 1", {"128", "1024"}},
        ValueCase{"OptionsGivenAreNotOfferedAgain",
                  &kCli,
                  "marquell-cli read --yes --lang de --",
                  {"--help", "--port", "--json", "--log", "--records", "--on-result",
                   "--on-result-timeout", "--addresses", "--all-versions", "--size", "--verify",
                   "--station"}},
        ValueCase{"RecordTargets", &kCli, "marquell-cli write --records sq", {"sqlite:"}},
        ValueCase{"OptionsOfRecords",
                  &kCli,
                  "marquell-cli records --",
                  {"--help", "--lang", "--since", "--json", "--csv"}},
        ValueCase{"DongleFilesAndFolders",
                  &kCli,
                  "marquell-cli info resources/",
                  {"resources/sample.dng"}},
        ValueCase{"DeviceOfTheSimulator", &kDevsim, "marquell-devsim o", {"ostrabox"}},
        ValueCase{"OstraboxFaultList",
                  &kDevsim,
                  "marquell-devsim ostrabox --fault busy,un",
                  {"busy,unknowntype", "busy,unplug"}},
        ValueCase{"ControlFault",
                  &kDevsim,
                  "marquell-devsim zrc3 --fault no-",
                  {"no-answer", "no-preloader-ack", "no-mainloader-ack"}},
        ValueCase{
            "ControlOptionsOnlyForTheControl", &kDevsim, "marquell-devsim zrc3 --r", {"--rate"}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// A port that exists on this machine is offered beside the virtual devices.
TEST(CompletionPortTest, SystemPortsAndTheVirtualDevices) {
    QStringList expected = {QStringLiteral("sim:ostrabox"), QStringLiteral("sim:direct"),
                            QStringLiteral("sim:zrc3")};
    for (const QString& pattern : {QStringLiteral("ostrabox-*"), QStringLiteral("ttyUSB*"),
                                   QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        for (const QString& name :
             QDir(QStringLiteral("/dev")).entryList({pattern}, QDir::System | QDir::Files)) {
            expected << QStringLiteral("/dev/") + name;
        }
    }
    expected.sort();
    qunsetenv("MARQUELL_PORTS");
    EXPECT_EQ(Complete(kCli, QStringLiteral("marquell-cli read --port ")), expected);
    qputenv("MARQUELL_PORTS", "/dev/pts/7 sim:ostrabox?fault=busy");
    const QStringList withList =
        Complete(kCli, QStringLiteral("marquell-cli read --port /dev/pts"));
    qunsetenv("MARQUELL_PORTS");
    EXPECT_EQ(withList, QStringList{QStringLiteral("/dev/pts/7")});
}

#ifdef MARQUELL_MAN_DIR
// The built pages render without a warning from groff and carry the version of the build. They
// are UTF-8 (the marquell page names the buttons in German and Chinese), and groff reads them as
// man does, through preconv (-k).
TEST(ManPageTest, RenderCleanlyWithTheVersion) {
    for (const char* name : {"marquell", "marquell-cli", "marquell-devsim"}) {
        SCOPED_TRACE(name);
        QProcess groff;
        groff.start(QStringLiteral("groff"),
                    {QStringLiteral("-k"), QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                     QStringLiteral("-ww"),
                     QStringLiteral(MARQUELL_MAN_DIR "/%1.1").arg(QString::fromLatin1(name))});
        ASSERT_TRUE(groff.waitForFinished(20000));
        EXPECT_EQ(groff.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(groff.readAllStandardError()), QString());
        const QString page = QString::fromUtf8(groff.readAllStandardOutput());
        EXPECT_TRUE(page.contains(QStringLiteral("Marquell " MARQUELL_VERSION)));
        EXPECT_TRUE(page.contains(QStringLiteral(MARQUELL_DATE)));
    }
}
#endif

}  // namespace
