// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli under --lang de and --lang zh, as a process: the header in the language with its
// '=' signs in one terminal column, and what the console says itself (questions, answers, notes,
// usage errors) in the language too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "Catalogue.h"
#include "DisplayWidth.h"
#include "HeaderDecoder.h"
#include "TestLanguages.h"

namespace {

const QString kCli = QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");
const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
constexpr int kUsageError = 2;
constexpr int kStopped = 29;

// An expected text, where %LANGUAGES% stands for the codes --lang takes as the English words
// name them ("en, de or zh").
QString Expected(const char* text) {
    return QString::fromUtf8(text).replace(QStringLiteral("%LANGUAGES%"),
                                           Catalogue::Builtin().LanguageChoice(kEnglish));
}

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A pseudo-terminal for the child's stdin, so that it asks its questions there.
class Terminal {
public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
        }
    }
    ~Terminal() {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const QString& SlaveName() const { return m_slave; }
    bool Type(const QByteArray& keys) {
        return ::write(m_master, keys.constData(), static_cast<size_t>(keys.size())) == keys.size();
    }

private:
    int m_master = -1;
    QString m_slave;
};

// Runs marquell-cli; stdin is `input` (a terminal's name) or no terminal at all.
CliRun Cli(const QStringList& arguments, const QString& input = QProcess::nullDevice(),
           const QString& ports = QStringLiteral("sim:ostrabox")) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(input);
    process.start(kCli, arguments);
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "marquell-cli did not finish: " << arguments.join(u' ').toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

HeaderBuffer SampleHeader() {
    HeaderBuffer header{};
    QFile file(kSample);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    file.read(reinterpret_cast<char*>(header.data()), static_cast<qint64>(header.size()));
    return header;
}

// "Label   =  value" without the padding before its '=': how a line reads, whatever its column.
QString Unpadded(const QString& line) {
    const qsizetype equals = line.indexOf(u'=');
    return equals > 0 ? line.left(equals).trimmed() + u' ' + line.mid(equals) : line.trimmed();
}

struct Group {
    QString caption;
    QStringList lines;  // without their indent
};

QList<Group> Groups(const QString& out) {
    QList<Group> groups;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QStringLiteral("  "))) {
            groups.append({line, {}});
        } else if (!groups.isEmpty()) {
            groups.last().lines << line.mid(2);
        }
    }
    return groups;
}

// The parameter is the language.
class ConsoleInfoTest : public testing::TestWithParam<int> {};

TEST_P(ConsoleInfoTest, EveryLineInTheLanguageAndTheEqualsSignsInOneColumn) {
    const int language = GetParam();
    const CliRun run =
        Cli({QStringLiteral("info"), QStringLiteral("--lang"), Catalogue::LanguageCode(language),
             QStringLiteral("--addresses"), kSample});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // What the header dialog would show in that language, group by group.
    const DecodedHeader decoded = DecodeHeader(SampleHeader(), language, true, false);
    const QStringList expected[] = {decoded.lines.format, decoded.lines.contents,
                                    decoded.lines.pointers};
    const char* boxes[] = {"GroupBox1", "GroupBox2", "GroupBox3"};
    const QList<Group> groups = Groups(run.out);
    ASSERT_EQ(groups.size(), 3) << run.out.toStdString();
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(groups[g].caption.toStdString());
        EXPECT_EQ(groups[g].caption,
                  Catalogue::Builtin().Caption(QStringLiteral("TForm4"), QLatin1String(boxes[g]),
                                               language));
        QStringList shown;
        QList<int> columns;
        for (const QString& line : groups[g].lines) {
            shown << Unpadded(line);
            columns << DisplayWidth(line.left(line.indexOf(u'=')));
        }
        QStringList wanted;
        for (const QString& line : expected[g]) {
            wanted << Unpadded(line);
        }
        EXPECT_EQ(shown, wanted);
        for (int column : columns) {
            EXPECT_EQ(column, columns.first()) << run.out.toStdString();
        }
    }
    // The header's own labels are the language's: Chinese ones are written in Chinese.
    if (language == kChinese) {
        for (const QString& line : groups[1].lines) {
            const QString label = line.left(line.indexOf(u'=')).trimmed();
            EXPECT_GT(DisplayWidth(label), label.size()) << label.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ConsoleInfoTest, testing::Range(1, Catalogue::kLanguages + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return Catalogue::LanguageCode(info.param).toStdString();
                         });

struct QuestionCase {
    const char* name;
    const char* lang;
    QByteArray keys;   // typed on the terminal, one answer a line
    QStringList said;  // on stderr, in this order
};

class ConsoleQuestionTest : public testing::TestWithParam<QuestionCase> {};

// "Dongle -> PC" asked on a terminal: plugged in, yes; upload, no.
TEST_P(ConsoleQuestionTest, AsksAndUnderstandsTheLanguage) {
    const QuestionCase& c = GetParam();
    QTemporaryDir folder;
    Terminal terminal;
    ASSERT_FALSE(terminal.SlaveName().isEmpty());
    ASSERT_TRUE(terminal.Type(c.keys));
    const QString target = folder.filePath(QStringLiteral("read.dng"));
    const CliRun run =
        Cli({QStringLiteral("read"), QStringLiteral("--lang"), QString::fromLatin1(c.lang),
             QStringLiteral("--port=sim:ostrabox"), target},
            terminal.SlaveName());
    EXPECT_EQ(run.exitCode, kStopped) << run.err.toStdString();
    qsizetype from = 0;
    for (const QString& text : c.said) {
        const qsizetype at = run.err.indexOf(text, from);
        EXPECT_GE(at, from) << text.toStdString() << "\n" << run.err.toStdString();
        from = qMax(from, at + 1);
    }
    EXPECT_FALSE(QFile::exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ConsoleQuestionTest,
    testing::Values(
        QuestionCase{"English",
                     "en",
                     "yes\nno\n",
                     {"Confirm: Please plug in dongle [y/n] ",
                      "Confirm: Upload this content from dongle? [y/n] ", "Action stopped!"}},
        // An answer the question does not know is asked again.
        QuestionCase{
            "Deutsch",
            "de",
            "vielleicht\nja\nnein\n",
            {"Bestätigen: Bitte Dongle aufstecken [j/n] ",
             "Bestätigen: Bitte Dongle aufstecken [j/n] ",
             "Bestätigen: Diesen Inhalt aus dem Dongle auslesen? [j/n] ", "Aktion abgebrochen!"}},
        QuestionCase{"DeutschShort",
                     "de",
                     "J\nN\n",
                     {"Bitte Dongle aufstecken [j/n] ", "auslesen? [j/n] ", "Aktion abgebrochen!"}},
        QuestionCase{"Chinese",
                     "zh",
                     "是\n否\n",
                     {"确认：请接入程序盒 [是(y)/否(n)] ",
                      "确认：读取程序盒中的此内容？ [是(y)/否(n)] ", "操作已停止！"}},
        // y and n are understood in every language.
        QuestionCase{"ChineseLatinKeys",
                     "zh",
                     "y\nn\n",
                     {"请接入程序盒 [是(y)/否(n)] ", "读取程序盒中的此内容？ [是(y)/否(n)] ",
                      "操作已停止！"}}),
    [](const testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* lang;
    const char* byYes;       // the plug-in question answered by --yes
    const char* noTerminal;  // the same without --yes and without a terminal
    const char* caption;     // heading of the contents group
};

class ConsoleAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(ConsoleAnswerTest, AnswersAndNotesInTheLanguage) {
    const AnswerCase& c = GetParam();
    const QString lang = QString::fromLatin1(c.lang);
    const CliRun yes = Cli({QStringLiteral("dongle-info"), QStringLiteral("--lang"), lang,
                            QStringLiteral("--yes"), QStringLiteral("--port=sim:ostrabox")});
    EXPECT_EQ(yes.exitCode, 0) << yes.err.toStdString();
    EXPECT_TRUE(yes.err.contains(QString::fromUtf8(c.byYes))) << yes.err.toStdString();
    EXPECT_TRUE(yes.out.contains(QString::fromUtf8(c.caption) + u'\n')) << yes.out.toStdString();

    const CliRun asked = Cli({QStringLiteral("dongle-info"), QStringLiteral("--lang"), lang,
                              QStringLiteral("--port=sim:ostrabox")});
    EXPECT_EQ(asked.exitCode, kStopped);
    EXPECT_TRUE(asked.err.contains(QString::fromUtf8(c.noTerminal))) << asked.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ConsoleAnswerTest,
    testing::Values(
        AnswerCase{"en", "Confirm: Please plug in dongle -> OK (--yes)\n",
                   "Confirm: Please plug in dongle -> Cancel (no terminal to ask on; --yes would "
                   "have answered OK)\n",
                   "Memory contents"},
        AnswerCase{"de", "Bestätigen: Bitte Dongle aufstecken -> OK (durch --yes)\n",
                   "Bestätigen: Bitte Dongle aufstecken -> Abbrechen (kein Terminal für die "
                   "Frage; mit --yes wäre die Antwort OK)\n",
                   "Speicherinhalt"},
        AnswerCase{"zh", "确认：请接入程序盒 -> 确定 (由 --yes 回答)\n",
                   "确认：请接入程序盒 -> 取消 (没有可提问的终端；使用 --yes 将回答 确定)\n",
                   "存储器内容"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.lang); });

TEST(ConsoleWriteActionsTest, TheChosenActionsAreLoggedAsTheDialogNamesThem) {
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.dng"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, '\x5A'));
    file.close();
    const QString dongle = QStringLiteral("--port=sim:ostrabox?image=") + source;
    const CliRun de =
        Cli({"write", "--lang", "de", "--yes", "--actions", "erase,program", dongle, source});
    EXPECT_EQ(de.exitCode, 0) << de.err.toStdString();
    EXPECT_TRUE(de.err.contains("Schreib-Aktionen: Löschen, Programmieren\n"))
        << de.err.toStdString();
    const CliRun zh = Cli({"write", "--lang", "zh", "--yes", "--actions", "erase", dongle, source});
    EXPECT_EQ(zh.exitCode, 0) << zh.err.toStdString();
    EXPECT_TRUE(zh.err.contains("写入操作：擦除\n")) << zh.err.toStdString();
}

struct UsageCase {
    const char* name;
    QStringList arguments;
    const char* said;
};

class ConsoleUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(ConsoleUsageTest, UsageErrorsInTheLanguage) {
    const UsageCase& c = GetParam();
    const CliRun run = Cli(c.arguments);
    EXPECT_EQ(run.exitCode, kUsageError);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(Expected(c.said))) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ConsoleUsageTest,
    testing::Values(
        UsageCase{"ReadWithoutFile",
                  {"read", "--lang", "de"},
                  "marquell-cli read: erwartet genau eine Datei (FILE)\n"},
        UsageCase{"DongleInfoWithFile",
                  {"dongle-info", "--lang=zh", "extra"},
                  "marquell-cli dongle-info: 不接受文件参数 (FILE)\n"},
        UsageCase{"UnknownAction",
                  {"write", "--lang", "de", "--actions", "polish", "a.dng"},
                  "unbekannte Aktion 'polish'\n"},
        UsageCase{"ContradictoryActions",
                  {"write", "--lang", "zh", "--actions", "program,program-and-verify", "a.dng"},
                  "program-and-verify 不能与 program 或 verify 同时使用\n"},
        UsageCase{"SizeNoNumber",
                  {"read", "--lang", "zh", "--size", "abc", "a.dng"},
                  "--size 的取值为 KB 数\n"},
        UsageCase{"PortNotOfThisSystem",
                  {"read", "--lang", "de", "--port", "COM9", "a.dng"},
                  "COM9 ist kein Port dieses Systems (siehe 'marquell-cli ports')\n"},
        // The option parser's own words come from Qt's translation.
        UsageCase{"UnknownOptionSaidByQt",
                  {"info", "--lang", "de", "--bogus", "a.dng"},
                  "Unbekannte Option 'bogus'."},
        UsageCase{"PortsTakeNoArguments",
                  {"ports", "--lang", "zh", "extra"},
                  "marquell-cli ports: 不接受参数\n"},
        UsageCase{"PortsLanguageUnknown",
                  {"ports", "--lang", kUnknownLanguage},
                  "--lang takes %LANGUAGES%\n"},
        UsageCase{"InfoLanguageUnknown",
                  {"info", "--lang", kUnknownLanguage, "a.dng"},
                  "--lang takes %LANGUAGES%\n"},
        // The production line's usage errors, and the top level's.
        UsageCase{"StationWithoutItsPort",
                  {"read", "--lang", "de", "--station", "folder"},
                  "marquell-cli read: --station überwacht eine Ostrabox: geben Sie ihren --port "
                  "an\n"},
        UsageCase{
            "GangAndOnePort",
            {"write", "--lang", "zh", "--port", "sim:ostrabox", "--ports", "sim:direct", "a.dng"},
            "--port, --ports 和 --all-ostraboxes 不能同时使用\n"},
        UsageCase{"NoActionAtAll",
                  {"write", "--lang", "de", "--actions", ",", "a.dng"},
                  "--actions braucht mindestens eine Aktion\n"},
        UsageCase{"LogThatCannotBeOpened",
                  {"dongle-info", "--lang", "zh", "--log", "/nonexistent/line.log"},
                  "marquell-cli dongle-info: 无法打开日志文件 /nonexistent/line.log: "},
        UsageCase{
            "UnknownCommand", {"frobnicate", "--lang", "de"}, "unbekannter Befehl 'frobnicate'"},
        UsageCase{"LanguageCheckedFirst",
                  {"control-write", "--lang", kUnknownLanguage},
                  "marquell-cli control-write: --lang takes %LANGUAGES%\n"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Every command's help: the usage line names the command as it is typed, --help-all shows the
// same help, and the command's description and its options are said in the language.
TEST(ConsoleHelpTest, EveryCommandTheSameWayInTheLanguage) {
    const CliRun list = Cli({"--help"});
    ASSERT_EQ(list.exitCode, 0);
    QStringList commands;
    for (const QString& line : list.out.section(QStringLiteral("Commands:\n"), 1).split(u'\n')) {
        if (line.startsWith(QStringLiteral("  "))) {
            commands << line.trimmed().section(u' ', 0, 0);
        }
    }
    ASSERT_GE(commands.size(), 8) << list.out.toStdString();
    const QString yesInGerman = Catalogue::Builtin().Text(QStringLiteral("CliOptionYes"), kDeutsch);
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        const CliRun help = Cli({command, QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: marquell-cli ") + command + u' '))
            << help.out.toStdString();
        const CliRun all = Cli({command, QStringLiteral("--help-all")});
        EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
        EXPECT_EQ(all.out, help.out);
        EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
        // No option of Qt's that the console does not have.
        EXPECT_FALSE(help.out.contains(QStringLiteral("help-all"))) << help.out.toStdString();
        EXPECT_FALSE(help.out.contains(QStringLiteral("Qt"))) << help.out.toStdString();

        const CliRun german = Cli({command, QStringLiteral("--lang=de"), QStringLiteral("--help")});
        EXPECT_EQ(german.exitCode, 0);
        EXPECT_TRUE(german.out.contains(QStringLiteral("marquell-cli ") + command + u' '));
        EXPECT_TRUE(german.out.contains(QStringLiteral("Sprache der Meldungen: ") +
                                        Catalogue::Builtin().LanguageChoice(kDeutsch)))
            << german.out.toStdString();
        EXPECT_FALSE(german.out.contains(QStringLiteral("Language of the messages")));
        if (help.out.contains(QStringLiteral("--yes"))) {
            EXPECT_TRUE(german.out.contains(yesInGerman.left(20))) << german.out.toStdString();
        }
    }
    const CliRun chinese = Cli({"--help", "--lang", "zh"});
    EXPECT_TRUE(chinese.out.contains(QStringLiteral("命令：\n"))) << chinese.out.toStdString();
    EXPECT_TRUE(chinese.out.contains(QStringLiteral("将程序盒读入程序盒文件")));
}

struct LanguageOptionCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* said;  // on stdout for a run that succeeds, on stderr for a usage error
};

class ConsoleLanguageOptionTest : public testing::TestWithParam<LanguageOptionCase> {};

// --lang may stand before the command, and where it is given twice the last one counts, for the
// check and for the words alike.
TEST_P(ConsoleLanguageOptionTest, TheLanguageAskedForLast) {
    const LanguageOptionCase& c = GetParam();
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QStringLiteral("SAMPLE"), kSample);
    const CliRun run = Cli(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    const QString& said = c.exitCode == 0 ? run.out : run.err;
    EXPECT_TRUE(said.contains(Expected(c.said))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Options, ConsoleLanguageOptionTest,
    testing::Values(
        LanguageOptionCase{"BeforeTheHelp", {"--lang", "de", "--help"}, 0, "Befehle:\n"},
        LanguageOptionCase{"BeforeTheCommand", {"--lang=zh", "info", "SAMPLE"}, 0, "存储器内容\n"},
        LanguageOptionCase{"BeforeNothing", {"--lang", "de"}, kUsageError, "Befehle:\n"},
        LanguageOptionCase{"LastOfTwoCounts",
                           {"info", "--lang", kUnknownLanguage, "SAMPLE", "--lang", "de"},
                           0,
                           "Speicherinhalt\n"},
        LanguageOptionCase{"LastOfTwoIsChecked",
                           {"info", "--lang", "de", "SAMPLE", "--lang", kUnknownLanguage},
                           kUsageError,
                           "marquell-cli info: --lang takes %LANGUAGES%\n"}),
    [](const testing::TestParamInfo<LanguageOptionCase>& info) {
        return std::string(info.param.name);
    });

// The search logs a dongle of an unknown type, and the workflow reports it: on the console once.
TEST(ConsoleMessagesTest, AnUnknownDongleTypeIsSaidOnce) {
    const CliRun run =
        Cli({"dongle-info", "--lang", "zh", "--yes", "--port=sim:ostrabox?fault=unknowntype"});
    EXPECT_NE(run.exitCode, 0);
    const QString line = Catalogue::Builtin().Text(QStringLiteral("ErrorDongleNotValid"), kChinese);
    EXPECT_EQ(run.err.count(line), 1) << run.err.toStdString();
}

// The --log file has the questions with the answers in the language, as the terminal shows them.
TEST(ConsoleMessagesTest, TheLogAnswersInTheLanguage) {
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("line.log"));
    const CliRun run =
        Cli({"read", "--lang", "de", "--yes", "--port=sim:ostrabox", QStringLiteral("--log=") + log,
             folder.filePath(QStringLiteral("out.dng"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("Bestätigen: Diesen Inhalt aus dem Dongle auslesen? -> Ja\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("-> Yes"))) << text.toStdString();
}

struct ReportedCase {
    const char* name;
    QStringList arguments;  // --json is added
    const char* shown;      // on stderr, in the --lang language
    const char* message;    // error.message, in English
};

class ConsoleReportTest : public testing::TestWithParam<ReportedCase> {};

// A usage error is printed in the --lang language, and the JSON report keeps its English words.
TEST_P(ConsoleReportTest, UsageErrorsAreEnglishInTheReport) {
    const ReportedCase& c = GetParam();
    QStringList arguments = c.arguments;
    arguments.insert(1, QStringLiteral("--json"));
    const CliRun run = Cli(arguments);
    EXPECT_EQ(run.exitCode, kUsageError);
    EXPECT_TRUE(run.err.contains(Expected(c.shown))) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(report[QStringLiteral("error")][QStringLiteral("message")].toString(),
              Expected(c.message))
        << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ConsoleReportTest,
    testing::Values(
        ReportedCase{"MissingFile",
                     {"read", "--lang", "de"},
                     "erwartet genau eine Datei (FILE)",
                     "expects exactly one FILE"},
        // Qt's own words, translated by Qt on the terminal.
        ReportedCase{"UnknownOption",
                     {"info", "--lang", "de", "--bogus", "a.dng"},
                     "Unbekannte Option 'bogus'.",
                     "Unknown option 'bogus'."},
        ReportedCase{"StationWithoutItsPort",
                     {"write", "--lang", "zh", "--station", "a.dng"},
                     "--station 监视一个程序盒接口",
                     "--station watches one adapter: give its --port"},
        ReportedCase{"PortNotOfThisSystem",
                     {"dongle-info", "--lang", "de", "--port", "COM9"},
                     "COM9 ist kein Port dieses Systems",
                     "COM9 is not a port of this system (see 'marquell-cli ports')"},
        ReportedCase{"LanguageUnknown",
                     {"ports", "--lang", kUnknownLanguage},
                     "--lang takes %LANGUAGES%",
                     "--lang takes %LANGUAGES%"},
        ReportedCase{"LogThatCannotBeOpened",
                     {"verify", "--lang", "de", "--log", "/nonexistent/line.log", "a.dng"},
                     "kann die Protokolldatei nicht öffnen: /nonexistent/line.log: ",
                     "cannot open the log file /nonexistent/line.log: No such file or directory"}),
    [](const testing::TestParamInfo<ReportedCase>& info) { return std::string(info.param.name); });

TEST(ConsolePortsTest, TakesTheLanguageForItsNotes) {
    const CliRun none = Cli({"ports", "--lang", "zh"}, QProcess::nullDevice(), QString());
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.startsWith(QStringLiteral("没有串口。"))) << none.out.toStdString();
    const CliRun listed = Cli({"ports", "--lang", "de"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("sim:ostrabox"))) << listed.out.toStdString();
}

}  // namespace
