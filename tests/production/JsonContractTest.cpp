// SPDX-License-Identifier: GPL-3.0-or-later
// --json on every command, in success and failure: one object on stdout that
// docs/marquell-cli.schema.json describes, whose outcome matches the exit status.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "ProductionSupport.h"
#include "TestLanguages.h"

namespace {

struct Case {
    const char* name;
    QStringList arguments;  // %DIR% stands for the test's folder
    int exitCode;
    const char* resultName;
    const char* ports = nullptr;    // MARQUELL_PORTS
    const char* missing = nullptr;  // the path error.cause names as missing
};

class JsonContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(WriteFileBytes(folder.filePath("short.dng"), ShortDongle()));
        // The sample with its header erased: a dongle without a valid header.
        QByteArray erased = ReadFileBytes(SampleDongle());
        erased.replace(0, 4096, QByteArray(4096, char(0xFF)));
        ASSERT_TRUE(WriteFileBytes(folder.filePath("erased.dng"), erased));
    }
    QStringList Expand(const QStringList& arguments) const {
        QStringList expanded;
        for (QString argument : arguments) {
            expanded << argument.replace(QStringLiteral("%DIR%"), folder.path())
                            .replace(QStringLiteral("%SAMPLE%"), SampleDongle());
        }
        return expanded;
    }
    QTemporaryDir folder;
};

TEST_F(JsonContractTest, EveryCommandReportsEveryOutcome) {
    const QString ok = QStringLiteral("--port=sim:ostrabox?image=%SAMPLE%");
    const QString silent = QStringLiteral("--port=sim:ostrabox?fault=silent");
    const QString worn = QStringLiteral("--port=sim:ostrabox?dongles=blank&worn=1:0x1100&gap=0");
    const Case cases[] = {
        {"info", {"info", "%SAMPLE%"}, 0, "rcOk"},
        {"info missing file", {"info", "%DIR%/none.dng"}, 128, "rcFileNotOpenable"},
        {"info usage", {"info", "--bogus", "%SAMPLE%"}, 2, "usageError"},
        {"ports", {"ports"}, 0, "rcOk", "sim:ostrabox /nonexistent/ttyQ9"},
        {"ports usage", {"ports", "extra"}, 2, "usageError"},
        // The support report is text for a person to read: it takes no --json.
        {"report takes no json", {"report"}, 2, "usageError"},
        {"dongle-info", {"dongle-info", "--yes", ok}, 0, "rcOk"},
        {"dongle-info header only", {"dongle-info", "--yes", "--header-only", ok}, 0, "rcOk"},
        {"dongle-info checksum and header only",
         {"dongle-info", "--yes", "--checksum", "--header-only", ok},
         2,
         "usageError"},
        {"dongle-info nothing found", {"dongle-info", "--yes", silent}, 21, "rcDongleNotFound"},
        {"dongle-info declined", {"dongle-info", ok}, 29, "rcStopped"},
        {"dongle-info no device",
         {"dongle-info", "--yes", "--port=/nonexistent/ttyQ9"},
         21,
         "rcDongleNotFound",
         nullptr,
         "/nonexistent/ttyQ9"},
        {"dongle-info usage", {"dongle-info", "extra"}, 2, "usageError"},
        {"control-info", {"control-info", "--yes", "--port=sim:zrc3"}, 0, "rcOk"},
        {"control-info no device",
         {"control-info", "--yes", "--port=/nonexistent/ttyQ9"},
         19,
         "rcDongleNotConnected",
         nullptr,
         "/nonexistent/ttyQ9"},
        {"control-info loader",
         {"control-info", "--yes", "--port=sim:zrc3?fault=no-preloader-ack"},
         0x22,
         "rcPreLoaderNoAck"},
        {"read", {"read", "--yes", ok, "%DIR%/read.dng"}, 0, "rcOk"},
        {"read folder missing",
         {"read", "--yes", ok, "%DIR%/no/read.dng"},
         130,
         "rcFileNotWriteable",
         nullptr,
         "%DIR%/no/read.dng"},
        {"read nothing found",
         {"read", "--yes", silent, "%DIR%/read2.dng"},
         21,
         "rcDongleNotFound"},
        {"read usage", {"read", "--size", "lots", "%DIR%/x.dng"}, 2, "usageError"},
        {"read without a header",
         {"read", "--yes", "--port=sim:ostrabox?image=%DIR%/erased.dng", "%DIR%/read3.dng"},
         133,
         "rcHeaderNotValid"},
        {"read onto stdout", {"read", "--yes", ok, "/dev/stdout"}, 2, "usageError"},
        {"log onto stdout", {"dongle-info", "--yes", ok, "--log=/dev/stdout"}, 2, "usageError"},
        {"write", {"write", "--yes", ok, "%DIR%/short.dng"}, 0, "rcOk"},
        {"write missing file",
         {"write", "--yes", ok, "%DIR%/none.dng"},
         128,
         "rcFileNotOpenable",
         nullptr,
         "%DIR%/none.dng"},
        {"write worn dongle", {"write", "--yes", worn, "%DIR%/short.dng"}, 28, "rcVerifyNotOK"},
        {"write unknown status",
         {"write", "--yes", "--port=sim:ostrabox?fault=writestatus:200", "%DIR%/short.dng"},
         134,
         "rcUnexpectedReply"},
        {"gang of no port", {"write", "--ports=,", "%DIR%/short.dng"}, 2, "usageError"},
        {"gang of no such port", {"write", "--ports=COM0", "%DIR%/short.dng"}, 2, "usageError"},
        {"gang of a port without a device",
         {"write", "--all-ostraboxes", "%DIR%/short.dng"},
         2,
         "usageError",
         "ostrabox:"},
        {"gang without an Ostrabox",
         {"write", "--all-ostraboxes", "%DIR%/short.dng"},
         21,
         "rcDongleNotFound",
         "sim:direct"},
        {"write usage", {"write", "--actions", "polish", "%DIR%/short.dng"}, 2, "usageError"},
        {"station without its port", {"write", "--station", "%DIR%/short.dng"}, 2, "usageError"},
        {"gang and one port",
         {"write", ok, "--ports=/dev/null", "%DIR%/short.dng"},
         2,
         "usageError"},
        {"log that cannot be opened",
         {"write", ok, "--log=%DIR%/no/line.log", "%DIR%/short.dng"},
         2,
         "usageError"},
        {"verify equal", {"verify", "--yes", ok, "%SAMPLE%"}, 0, "rcOk"},
        {"verify unequal", {"verify", "--yes", ok, "%DIR%/short.dng"}, 132, "rcCompareNotOK"},
        {"verify missing file",
         {"verify", "--yes", ok, "%DIR%/none.dng"},
         128,
         "rcFileNotOpenable"},
        {"control-write",
         {"control-write", "--yes", "--port=sim:zrc3", "%DIR%/short.dng"},
         0,
         "rcOk"},
        {"control-write missing file",
         {"control-write", "--yes", "--port=sim:zrc3", "%DIR%/none.dng"},
         128,
         "rcFileNotOpenable"},
        {"diff equal", {"diff", "%SAMPLE%", "%SAMPLE%"}, 0, "rcOk"},
        {"diff unequal", {"diff", "%SAMPLE%", "%DIR%/short.dng"}, 1, "rcCompareNotOK"},
        {"diff missing file",
         {"diff", "%SAMPLE%", "%DIR%/none.dng"},
         128,
         "rcFileNotOpenable",
         nullptr,
         "%DIR%/none.dng"},
        {"diff usage", {"diff", "%SAMPLE%"}, 2, "usageError"},
        {"records of none", {"records", "/dev/null"}, 0, "rcOk"},
        {"records missing file",
         {"records", "%DIR%/none.jsonl"},
         128,
         "rcFileNotOpenable",
         nullptr,
         "%DIR%/none.jsonl"},
        {"records usage", {"records", "--since", "soon", "%DIR%/none.jsonl"}, 2, "usageError"},
        {"control-write usage",
         {"control-write", "--lang", kUnknownLanguage, "%DIR%/short.dng"},
         2,
         "usageError"},
    };
    QSet<QString> commands;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MARQUELL_PORTS"));
        if (c.ports != nullptr) {
            environment.insert(QStringLiteral("MARQUELL_PORTS"), QLatin1String(c.ports));
        }
        QStringList arguments = Expand(c.arguments);
        arguments.insert(1, QStringLiteral("--json"));
        const CliResult run = RunCli(arguments, environment);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        ASSERT_FALSE(run.json.isEmpty()) << "stdout: " << run.out.toStdString();
        EXPECT_EQ(SchemaProblems(run.json), QStringList());
        EXPECT_EQ(run.json["command"].toString(), c.arguments.first());
        EXPECT_EQ(run.json["exitStatus"].toInt(-1), c.exitCode);
        EXPECT_EQ(run.json["ok"].toBool(), c.exitCode == 0);
        EXPECT_EQ(run.json["result"]["name"].toString(), QLatin1String(c.resultName));
        if (c.exitCode != 0) {
            EXPECT_FALSE(run.json["error"]["message"].toString().isEmpty());
            EXPECT_NE(run.json["error"]["name"].toString(), QStringLiteral("unknown"));
        }
        if (c.missing != nullptr) {
            // The path, and the system's reason.
            EXPECT_EQ(run.json["error"]["cause"].toString(),
                      Expand({QLatin1String(c.missing)}).first() + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(ENOENT)));
        }
        commands.insert(c.arguments.first());
    }

    // Every command the program lists is in the table.
    const CliResult help = RunCli({"--help"});
    const QRegularExpression command(QStringLiteral("^  ([a-z-]+) "),
                                     QRegularExpression::MultilineOption);
    QSet<QString> listed;
    for (auto it = command.globalMatch(QString::fromUtf8(help.out)); it.hasNext();) {
        listed.insert(it.next().captured(1));
    }
    EXPECT_EQ(listed, commands);
}

// The adapter's byte is part of the message, as the user saw it on the terminal.
TEST_F(JsonContractTest, AnUnexpectedStatusNamesItsByte) {
    const CliResult run =
        RunCli(Expand({"write", "--json", "--yes", "--port=sim:ostrabox?fault=writestatus:200",
                       "%DIR%/short.dng"}));
    EXPECT_EQ(run.exitCode, 134) << run.err.toStdString();
    EXPECT_EQ(run.json["error"]["message"].toString(),
              QStringLiteral("Error: Unexpected reply from the adapter: 0xC8"));
}

// "--json" before the command gives the command's object; before no command, or before one the
// program does not have, the object of a usage error that names none.
TEST_F(JsonContractTest, JsonBeforeTheCommand) {
    const CliResult info = RunCli(Expand({"--json", "info", "%SAMPLE%"}));
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.json["command"].toString(), QStringLiteral("info"));
    EXPECT_EQ(SchemaProblems(info.json), QStringList());
    for (const QStringList& arguments : {QStringList{"--json"}, QStringList{"--json", "polish"},
                                         QStringList{"polish", "--json"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliResult run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_FALSE(run.json.isEmpty()) << "stdout: " << run.out.toStdString();
        EXPECT_TRUE(run.json["command"].isNull());
        EXPECT_EQ(run.json["result"]["name"].toString(), QStringLiteral("usageError"));
        EXPECT_EQ(SchemaProblems(run.json), QStringList());
    }
}

// Entries that name no device, or no simulator there is, are listed as what they are: never an
// empty device, never a working virtual device.
TEST_F(JsonContractTest, PortsThatNameNoDevice) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"),
                       QStringLiteral("usb: ostrabox: sim: sim:ostrbox sim:ostrabox"));
    const CliResult run = RunCli({"ports", "--json"}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());
    QStringList seen;
    for (const QJsonValue& port : run.json["ports"].toArray()) {
        seen << port["device"].toString() + u'=' + port["access"].toString();
    }
    EXPECT_EQ(seen, QStringList({"usb:=notPresent", "ostrabox:=notPresent", "sim:=error",
                                 "sim:ostrbox=error", "sim:ostrabox=virtual"}));
}

TEST_F(JsonContractTest, FieldsAreTheSameInEveryLanguage) {
    const QStringList arguments = Expand(
        {"verify", "--json", "--yes", "--port=sim:ostrabox?image=%SAMPLE%", "%DIR%/short.dng"});
    QJsonObject english;
    for (const Catalogue::Language& language : Catalogue::kLanguageTable) {
        SCOPED_TRACE(language.code);
        const CliResult run = RunCli(arguments + QStringList{"--lang", language.code});
        EXPECT_EQ(run.exitCode, 132);
        QJsonObject report = run.json;
        // Only the times differ from run to run.
        report.remove("startedAt");
        report.remove("durationMs");
        if (english.isEmpty()) {
            english = report;
        }
        EXPECT_EQ(report, english);
        EXPECT_EQ(report.value("error")["message"].toString(), "Error: Dongle data is wrong!");
    }
}

// A --port that did not open: the cause is what the search found, in the system's words where it
// gave some, in English whatever the language.
TEST_F(JsonContractTest, APortThatDidNotOpenNamesItsCause) {
    struct Row {
        const char* command;
        QString port;
        QString cause;
    };
    const Row rows[] = {
        {"dongle-info", QStringLiteral("/nonexistent/ttyQ9"),
         QStringLiteral("/nonexistent/ttyQ9: ") + QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"dongle-info", QStringLiteral("/dev/null"),
         QStringLiteral("/dev/null: not a serial device")},
        {"control-info", QStringLiteral("sim:zrc3?rate=fast"),
         QStringLiteral("sim:zrc3?rate=fast: setting not usable: invalid rate 'fast'")},
        {"dongle-info", QStringLiteral("sim:ostrabox?imag=x.dng"),
         QStringLiteral("sim:ostrabox?imag=x.dng: setting not usable: unknown setting 'imag' "
                        "(valid: image, save, fault, dongles, worn, gap, quiet, erase-ms, pace, "
                        "usb-latency)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port.toStdString());
        const CliResult run = RunCli(
            {QLatin1String(row.command), "--json", "--yes", "--lang", "de", "--port=" + row.port});
        EXPECT_EQ(run.exitCode,
                  QLatin1String(row.command) == QLatin1String("dongle-info") ? 21 : 19);
        EXPECT_EQ(run.json["error"]["cause"].toString(), row.cause) << run.out.toStdString();
        EXPECT_EQ(SchemaProblems(run.json), QStringList());
    }
}

TEST_F(JsonContractTest, StdoutCarriesTheReportAlone) {
    // Without --json the header goes to stdout; with it, only the object does.
    const CliResult run = RunCli(
        Expand({"read", "--json", "--yes", "--port=sim:ostrabox?image=%SAMPLE%", "%DIR%/a.dng"}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.trimmed().startsWith('{'));
    EXPECT_TRUE(run.out.trimmed().endsWith('}'));
    EXPECT_EQ(run.json["header"]["programVersion"].toString(), "V3.07a");
    EXPECT_EQ(run.json["port"]["device"].toString(), "sim:ostrabox?image=" + SampleDongle());
    EXPECT_EQ(run.json["port"]["number"].toInt(), 1);
    EXPECT_EQ(run.json["bytes"]["saved"].toInteger(), 0x30000);
}

}  // namespace
