// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums, verify, the checks before the search, --log and the progress lines of a run without a
// terminal, with marquell-cli as a process against the simulated devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "ProductionSupport.h"

namespace {

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Ostrabox(const QString& settings) {
    return QStringLiteral("--port=sim:ostrabox?") + settings;
}

class ProductionCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QTemporaryDir folder;
};

// A file and the dongle written from it and the file read back from that dongle carry the same
// numbers, in the log and in the JSON, and they are the numbers of the bytes themselves.
TEST_F(ProductionCommandsTest, ChecksumsAgreeAcrossCommands) {
    const QByteArray sample = ReadFileBytes(SampleDongle());
    const QString dongle = Path("dongle.dng");
    ASSERT_TRUE(WriteFileBytes(Path("erased.dng"), {}));

    const CliResult info = RunCli({"info", "--json", SampleDongle()});
    const CliResult write =
        RunCli({"write", "--json", "--yes",
                Ostrabox("image=" + Path("erased.dng") + "&save=" + dongle), SampleDongle()});
    const CliResult read =
        RunCli({"read", "--json", "--yes", Ostrabox("image=" + dongle), Path("back.dng")});
    const CliResult dongleHeader =
        RunCli({"dongle-info", "--json", "--yes", "--header-only", Ostrabox("image=" + dongle)});
    const CliResult dongleCounted =
        RunCli({"dongle-info", "--json", "--yes", Ostrabox("image=" + dongle)});
    const CliResult dongleNamed =
        RunCli({"dongle-info", "--json", "--yes", "--checksum", Ostrabox("image=" + dongle)});
    for (const CliResult* run :
         {&info, &write, &read, &dongleHeader, &dongleCounted, &dongleNamed}) {
        ASSERT_EQ(run->exitCode, 0) << run->err.toStdString();
    }

    const QJsonObject expected = info.json["checksum"].toObject();
    EXPECT_EQ(
        expected["sha256"].toString(),
        QString::fromLatin1(QCryptographicHash::hash(sample, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(expected["length"].toInt(), sample.size());
    EXPECT_EQ(write.json["checksum"].toObject(), expected);
    EXPECT_EQ(read.json["checksum"].toObject(), expected);
    EXPECT_EQ(dongleCounted.json["checksum"].toObject(), expected);
    EXPECT_EQ(dongleNamed.json["checksum"].toObject(), expected);
    // With --header-only the dongle's data is not read.
    EXPECT_TRUE(dongleHeader.json["checksum"].isNull());
    EXPECT_FALSE(dongleHeader.err.contains("Reading dongle ..."));
    EXPECT_EQ(dongleHeader.json["header"].toObject(), dongleCounted.json["header"].toObject());
    EXPECT_EQ(ReadFileBytes(Path("back.dng")), sample);

    // The log says the same, after the action; info puts it beside the header.
    const QString lines = "Checksums of the data, addresses 000000 to 02FFFF\nCRC-32  = " +
                          expected["crc32"].toString() +
                          "\nSHA-256 = " + expected["sha256"].toString() + "\n";
    for (const CliResult* run : {&write, &read, &dongleCounted}) {
        EXPECT_TRUE(run->err.contains("Action finished successfully.\n" + lines) ||
                    run->err.contains("Dongle is ready.\n" + lines))
            << run->err.toStdString();
    }
    EXPECT_TRUE(RunCli({"info", SampleDongle()}).err.endsWith(lines));

    // In German the words change, the numbers do not.
    const CliResult german = RunCli({"info", "--lang", "de", SampleDongle()});
    EXPECT_TRUE(german.err.startsWith("Prüfsummen der Daten, Adressen 000000 bis 02FFFF\n"))
        << german.err.toStdString();
    EXPECT_TRUE(german.err.contains("SHA-256 = " + expected["sha256"].toString()));
}

// An erased dongle names no data: dongle-info reads nothing beyond the header and says why it
// gives no checksum, and still succeeds.
TEST_F(ProductionCommandsTest, ErasedDongleHasNoChecksum) {
    ASSERT_TRUE(WriteFileBytes(Path("erased.dng"), {}));
    const CliResult run =
        RunCli({"dongle-info", "--json", "--yes", Ostrabox("image=" + Path("erased.dng"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.json["checksum"].isNull());
    EXPECT_FALSE(run.err.contains("Reading dongle ...")) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith("No checksum: the header names no data range.\n"))
        << run.err.toStdString();
}

TEST_F(ProductionCommandsTest, VerifyComparesWithoutErasing) {
    const QByteArray sample = ReadFileBytes(SampleDongle());
    QByteArray changed = sample;
    changed.replace(0x1194, 4, "XXXX");
    changed[0x119A] = char(changed[0x119A] ^ 0x01);  // two equal bytes later
    changed[0x20001] = char(changed[0x20001] ^ 0x01);
    ASSERT_TRUE(WriteFileBytes(Path("changed.dng"), changed));
    const QString after = Path("after.dng");

    const CliResult equal =
        RunCli({"verify", "--yes", Ostrabox("image=" + SampleDongle()), SampleDongle()});
    EXPECT_EQ(equal.exitCode, 0) << equal.err.toStdString();
    EXPECT_TRUE(equal.err.contains("The dongle holds the file.\nAction finished successfully.\n"));

    const CliResult unequal =
        RunCli({"verify", "--json", "--yes", Ostrabox("image=" + SampleDongle() + "&save=" + after),
                Path("changed.dng")});
    EXPECT_EQ(unequal.exitCode, 132);
    EXPECT_TRUE(unequal.err.contains("Wrong byte: 001194  ->  \"58\""));
    // The verify ends with the first page that differs, as the write's does: the addresses are
    // those of that page.
    EXPECT_TRUE(
        unequal.err.contains("Error: Dongle data is wrong!\n"
                             "Differing addresses: 001194-001197, 00119A\n"))
        << unequal.err.toStdString();
    EXPECT_FALSE(unequal.err.contains("Wrong byte: 020001"));
    const QJsonObject differences = unequal.json["differences"].toObject();
    EXPECT_EQ(differences["ranges"].toArray(),
              (QJsonArray{QJsonObject{{"first", 0x1194}, {"last", 0x1197}},
                          QJsonObject{{"first", 0x119A}, {"last", 0x119A}}}));
    EXPECT_EQ(differences["bytes"].toInt(), 5);

    // Nothing was asked, erased or written: the dongle is as it was.
    for (const CliResult* run : {&equal, &unequal}) {
        EXPECT_FALSE(run->err.contains("Erase this content")) << run->err.toStdString();
        EXPECT_FALSE(run->err.contains("Erasing"));
        EXPECT_FALSE(run->err.contains("Do NOT use this dongle"));
    }
    EXPECT_EQ(ReadFileBytes(after).left(sample.size()), sample);
}

TEST_F(ProductionCommandsTest, VerifyOfABlankDongleNamesTheEmptyPages) {
    ASSERT_TRUE(WriteFileBytes(Path("erased.dng"), {}));
    ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
    const CliResult run = RunCli(
        {"verify", "--json", "--yes", Ostrabox("image=" + Path("erased.dng")), Path("short.dng")});
    EXPECT_EQ(run.exitCode, 132);
    const QJsonArray ranges = run.json["differences"]["ranges"].toArray();
    ASSERT_FALSE(ranges.isEmpty());
    // Whole pages, from the header on.
    EXPECT_EQ(ranges.first()["first"].toInt(), 0);
    EXPECT_EQ(ranges.first()["last"].toInt() % 256, 255);
    EXPECT_TRUE(run.err.contains("Page empty: 000000\n"));
}

// A file that cannot be written, and a target that cannot be saved, end the command before any
// port is opened: the simulated adapter on its terminal sees no byte.
TEST_F(ProductionCommandsTest, FileChecksComeBeforeTheSearch) {
    const QString trace = Path("trace.txt");
    Devsim adapter;
    ASSERT_TRUE(adapter.Start({"ostrabox", "--trace", trace})) << adapter.problem().toStdString();
    const QString port = "--port=" + adapter.path();
    ASSERT_TRUE(WriteFileBytes(Path("plain.txt"), "not a folder"));

    struct Case {
        const char* name;
        QStringList arguments;
        QString path;
        int error;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"write, missing file",
         {"write", Path("none.dng")},
         Path("none.dng"),
         ENOENT,
         128,
         "Error: Dongle file cannot be opened!"},
        {"write, a folder",
         {"write", folder.path()},
         folder.path(),
         EISDIR,
         128,
         "Error: Dongle file cannot be opened!"},
        {"verify, missing file",
         {"verify", Path("none.dng")},
         Path("none.dng"),
         ENOENT,
         128,
         "Error: Dongle file cannot be opened!"},
        {"control-write, missing file",
         {"control-write", Path("none.dng")},
         Path("none.dng"),
         ENOENT,
         128,
         "Error: Dongle file cannot be opened!"},
        {"read, missing folder",
         {"read", Path("no/out.dng")},
         Path("no/out.dng"),
         ENOENT,
         130,
         "Error: Cannot write dongle file!"},
        {"read, folder is a file",
         {"read", Path("plain.txt/out.dng")},
         Path("plain.txt/out.dng"),
         ENOTDIR,
         130,
         "Error: Cannot write dongle file!"},
        {"read, target is a folder",
         {"read", folder.path()},
         folder.path(),
         EISDIR,
         130,
         "Error: Cannot write dongle file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = c.arguments;
        arguments.insert(1, "--yes");
        arguments.insert(1, port);
        const CliResult run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err,
                  QLatin1String(c.message) + u'\n' + c.path + ": " + Reason(c.error) + u'\n');
    }
    EXPECT_EQ(ReadFileBytes(trace), QByteArray());

    // The same adapter does see a command that goes ahead.
    const CliResult info = RunCli({"dongle-info", "--yes", port});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(ReadFileBytes(trace).contains(" 44\n"));
}

// A folder that takes no new file for a reason the system gives: read-only for this user, or a
// file system that takes none at all.
TEST_F(ProductionCommandsTest, ReadIntoAFolderThatTakesNoFile) {
    const QString target = QStringLiteral("/sys/marquell-read.dng");
    const QByteArray probe = QFile::encodeName(target);
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        GTEST_SKIP() << "/sys takes files here";
    }
    const int error = errno;
    const CliResult run = RunCli({"read", "--yes", Ostrabox("image=" + SampleDongle()), target});
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(run.err, "Error: Cannot write dongle file!\n" + target + ": " + Reason(error) + "\n");
}

TEST_F(ProductionCommandsTest, LogKeepsEveryLineAndAResultRecordPerRun) {
    const QString log = Path("line.log");
    const QString records = Path("line.jsonl");
    ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
    ASSERT_TRUE(WriteFileBytes(Path("erased.dng"), {}));
    const QString good = "sim:ostrabox?image=" + Path("erased.dng");
    const QString silent = QStringLiteral("sim:ostrabox?fault=silent");

    const CliResult failed = RunCli({"write", "--yes", "--log", log, "--records", records,
                                     "--port=" + silent, Path("short.dng")});
    EXPECT_EQ(failed.exitCode, 21);
    const CliResult done = RunCli({"write", "--yes", "--log", log, "--records", records,
                                   "--port=" + good, Path("short.dng")});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();

    const QStringList lines =
        QString::fromUtf8(ReadFileBytes(log)).split(u'\n', Qt::SkipEmptyParts);
    const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)"
                       "\\t([^\\t]+)\\t(.+)$"));
    QStringList texts;
    QStringList results;
    QString lastTime;
    for (const QString& text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        // In the order they happened.
        EXPECT_GE(text.left(23), lastTime);
        lastTime = text.left(23);
        EXPECT_TRUE(match.captured(2) == silent || match.captured(2) == good) << text.toStdString();
        (match.captured(3).startsWith("RESULT ") ? results : texts) << match.captured(3);
    }
    // Every line the console showed is in the file, the questions with their answers.
    for (const char* shown :
         {"Error: No dongle or Ostrabox found!", "Looking for dongle at COM1 ...",
          "Confirm: Please plug in dongle -> OK", "Erasing dongle memory ...",
          "Action finished successfully.", "Informations: Dongle is ready."}) {
        EXPECT_TRUE(texts.contains(QLatin1String(shown))) << shown;
    }
    // One record per run, each complete on its own: which run and dongle, where, what became of
    // it, and for the good dongle what it holds now.
    ASSERT_EQ(results.size(), 2);
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(ShortDongle(), QCryptographicHash::Sha256).toHex());
    const QRegularExpression record(
        "^RESULT run=([0-9a-f-]{36}) number=1 station=\\S+ port=\"?([^\" ]+)\"? dongle=(\\S+) "
        "file=(\\S+) result=(\\d+) name=(\\S+) message=(-|\"[^\"]+\") cause=(.+) "
        "seconds=\\d+\\.\\d{3} crc32=(\\S+) sha256=(\\S+)$");
    const QRegularExpressionMatch first = record.match(results[0]);
    const QRegularExpressionMatch second = record.match(results[1]);
    ASSERT_TRUE(first.hasMatch()) << results[0].toStdString();
    ASSERT_TRUE(second.hasMatch()) << results[1].toStdString();
    EXPECT_NE(first.captured(1), second.captured(1));
    EXPECT_EQ(first.captured(2), silent);
    EXPECT_EQ(first.captured(3), "-");
    EXPECT_EQ(first.captured(4), Path("short.dng"));
    EXPECT_EQ(first.captured(5), "21");
    EXPECT_EQ(first.captured(7), "\"Error: No dongle or Ostrabox found!\"");
    EXPECT_EQ(first.captured(9), "-");
    EXPECT_EQ(second.captured(2), good);
    EXPECT_EQ(second.captured(3), "00012A7F");
    EXPECT_EQ(second.captured(5), "16");
    EXPECT_EQ(second.captured(7), "-");
    EXPECT_EQ(second.captured(8), "-");
    EXPECT_EQ(second.captured(10), sha);

    // The same records in the records file, one JSON object per line.
    const QList<QByteArray> jsonLines = ReadFileBytes(records).split('\n');
    ASSERT_EQ(jsonLines.size(), 3);  // the last line ends too
    EXPECT_TRUE(jsonLines[2].isEmpty());
    for (int i = 0; i < 2; ++i) {
        const QJsonObject object = QJsonDocument::fromJson(jsonLines[i]).object();
        EXPECT_EQ(RecordProblems(object), QStringList());
        EXPECT_EQ(object["runId"].toString(), (i == 0 ? first : second).captured(1));
        EXPECT_EQ(object["command"].toString(), "write");
    }
    const QJsonObject failedRecord = QJsonDocument::fromJson(jsonLines[0]).object();
    const QJsonObject goodRecord = QJsonDocument::fromJson(jsonLines[1]).object();
    EXPECT_EQ(failedRecord["error"]["code"].toInt(), 21);
    EXPECT_EQ(goodRecord["checksum"]["sha256"].toString(), sha);
}

// With stderr a pipe the bar is not drawn; a percentage line comes at most once a second.
TEST_F(ProductionCommandsTest, ProgressWithoutATerminalIsAPercentageLine) {
    BackgroundCli cli;
    ASSERT_TRUE(cli.Start({"read", "--yes", "--size", "12",
                           Ostrabox("image=" + SampleDongle() + "&pace=57600"), Path("r.dng")}));
    const CliResult run = cli.Finish(120000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains('\r'));
    EXPECT_FALSE(run.err.contains("\033["));

    const QStringList lines = run.err.split(u'\n');
    const QRegularExpression percentage(
        QStringLiteral("^ {0,2}(\\d{1,3})%  ([0-9A-F]{6}) / 003000$"));
    const qsizetype reading = lines.indexOf("Reading dongle ...");
    ASSERT_GE(reading, 0);
    int count = 0;
    int last = -1;
    for (qsizetype i = reading + 1; i < lines.size() && !lines[i].startsWith("Writing file"); ++i) {
        const QRegularExpressionMatch match = percentage.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_GT(match.captured(1).toInt(), last);
        last = match.captured(1).toInt();
        ++count;
    }
    // 12 KiB at 57600 baud take about two seconds on the wire: a line or two, never one per page.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, run.ms / 1000 + 1);
}

}  // namespace
