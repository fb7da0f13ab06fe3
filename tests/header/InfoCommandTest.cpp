// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestLanguages.h"

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun Info(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli"),
                  QStringList{QStringLiteral("info")} + arguments);
    CliRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "marquell-cli info did not finish";
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList Lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

TEST(InfoCommandTest, EnglishShowsFormatAndContents) {
    const CliRun run = Info({kSample});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The labels keep their words; their '=' signs stand in one column per group.
    EXPECT_EQ(Lines(run.out), QStringList({
                                  "Memory format",
                                  "  Format ID =  formatted",
                                  "  Type      =  Machine Program",
                                  "Memory contents",
                                  "  Dongle description =  QV01",
                                  "  Supported control  =  ZRC3",
                                  "  Program version    =  V3.07a",
                                  "  Program Date       =  2013-08-08",
                                  "  Machine class      =  FM200",
                                  "  Machine subclass   =  STANDARD",
                              }));
}

TEST(InfoCommandTest, AddressesAddBlockLinesAndPointers) {
    const CliRun run = Info({QStringLiteral("--addresses"), kSample});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5 + 7 + 15);  // three captions and their lines
    EXPECT_EQ(lines.mid(3, 2), QStringList({"  Block size  = 65536 Byte", "  Block count = 3"}));
    EXPECT_EQ(lines.mid(12), QStringList({
                                 "Memory data pointers",
                                 "  active data page           = 0",
                                 "  Dongle ID                  = 00012A7F",
                                 "  data range 1 start address = FFFFFFFF",
                                 "  data range 1 end address   = FFFFFFFF",
                                 "  data range 1 checksum      = FFFFFFFF",
                                 "  data range 2 start address = 00000000",
                                 "  data range 2 end address   = 00000000",
                                 "  data range 2 checksum      = 00000000",
                                 "  data range 3 start address = 00001000",
                                 "  data range 3 end address   = 0002FFFF",
                                 "  data range 3 checksum      = 0176BFB5",
                                 "  data range 4 start address = FFFFFFFF",
                                 "  data range 4 end address   = FFFFFFFF",
                                 "  data range 4 checksum      = FFFFFFFF",
                             }));
}

struct LanguageCase {
    const char* lang;
    QStringList expected;  // lines that must appear, in this order
};

class InfoLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(InfoLanguageTest, LinesAndCaptionsInTheLanguage) {
    const LanguageCase& c = GetParam();
    const CliRun run = Info({QStringLiteral("--lang"), QLatin1String(c.lang), kSample});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = Lines(run.out);
    EXPECT_EQ(lines.size(), 10);
    qsizetype from = 0;
    for (const QString& line : c.expected) {
        const qsizetype at = lines.indexOf(line, from);
        EXPECT_GE(at, from) << line.toStdString() << "\n" << run.out.toStdString();
        from = std::max(from, at + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, InfoLanguageTest,
    testing::Values(LanguageCase{"de",
                                 {"Speicherformatierung", "  Format ID =  formatiert",
                                  "  Typ       =  Maschinen-Programm", "Speicherinhalt",
                                  "  Unterstützte Steuerung =  ZRC3",
                                  "  Programm-Datum         =  2013-08-08",
                                  "  Maschinen-Klasse       =  FM200"}},
                    LanguageCase{"zh",
                                 {"存储器格式", "  格式 ID =  已格式化", "  类      =  程序",
                                  "存储器内容", "  支持的控制箱 =  ZRC3",
                                  "  程序日期     =  2013-08-08", "  型号         =  FM200"}}),
    [](const auto& info) { return std::string(info.param.lang); });

// The JSON carries the header's fields as values, the same whatever --lang and --addresses say.
TEST(InfoCommandTest, JsonCarriesTheHeaderFieldsAsValues) {
    QJsonObject first;
    for (const QStringList& options :
         {QStringList{}, QStringList{"--addresses"}, QStringList{"--lang", "de"},
          QStringList{"--lang", "zh", "--all-versions"}}) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        const CliRun run = Info(QStringList{QStringLiteral("--json"), kSample} + options);
        EXPECT_EQ(run.exitCode, 0);
        const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_TRUE(report[QStringLiteral("ok")].toBool());
        const QJsonObject header = report[QStringLiteral("header")].toObject();
        EXPECT_TRUE(header[QStringLiteral("formatted")].toBool());
        EXPECT_TRUE(header[QStringLiteral("valid")].toBool());
        EXPECT_EQ(header[QStringLiteral("typeName")].toString(), QStringLiteral("machineProgram"));
        EXPECT_EQ(header[QStringLiteral("description")].toString(), QStringLiteral("QV01"));
        EXPECT_EQ(header[QStringLiteral("programVersion")].toString(), QStringLiteral("V3.07a"));
        EXPECT_EQ(header[QStringLiteral("programDate")].toString(), QStringLiteral("2013-08-08"));
        EXPECT_EQ(header[QStringLiteral("controlTypes")].toArray(), QJsonArray{"ZRC3"});
        EXPECT_EQ(header[QStringLiteral("controlTypeCode")].toInt(-1), 0);
        EXPECT_EQ(header[QStringLiteral("dongleId")].toInteger(), 0x00012A7F);
        EXPECT_EQ(header[QStringLiteral("machineStartAddress")].toInteger(), 0x1000);
        EXPECT_EQ(header[QStringLiteral("machineEndAddress")].toInteger(), 0x2FFFF);
        EXPECT_EQ(header[QStringLiteral("highestDataAddress")].toInteger(), 0x2FFFF);
        EXPECT_EQ(header[QStringLiteral("ranges")].toArray().size(), 4);
        if (first.isEmpty()) {
            first = header;
        }
        EXPECT_EQ(header, first);
    }
}

TEST(InfoCommandTest, UnformattedFileSaysTheDialogWouldNotShow) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.dng"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, char(0xFF)));
    file.close();

    const CliRun text = Info({path});
    EXPECT_EQ(text.exitCode, 0);
    const QStringList lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2), QStringList({"Memory format", "  Format ID =  unformatted"}));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("not be shown")));

    const CliRun json = Info({QStringLiteral("--json"), QStringLiteral("--addresses"), path});
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonObject object = report[QStringLiteral("header")].toObject();
    EXPECT_FALSE(object[QStringLiteral("formatted")].toBool(true));
    EXPECT_FALSE(object[QStringLiteral("valid")].toBool(true));
    EXPECT_FALSE(object.contains(QStringLiteral("ranges")));
    EXPECT_EQ(object[QStringLiteral("highestDataAddress")].toInteger(-1), 0);
    // No data range, nothing to count.
    EXPECT_TRUE(report[QStringLiteral("checksum")].isNull());
}

TEST(InfoCommandTest, MissingFileExits128WithTheMessage) {
    const CliRun run = Info({QStringLiteral("/nonexistent/file.dng")});
    EXPECT_EQ(run.exitCode, 128);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err, QStringLiteral("Error: Dongle file cannot be opened!\n"));
}

TEST(InfoCommandTest, UsageErrorsExit2) {
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("--lang"), QLatin1String(kUnknownLanguage), kSample},
        {QStringLiteral("--bogus"), kSample},
        {kSample, kSample},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliRun run = Info(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST(InfoCommandTest, HelpListsTheOptions) {
    const CliRun run = Info({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option : {"--lang", "--addresses", "--all-versions", "--json"}) {
        EXPECT_TRUE(run.out.contains(QLatin1String(option))) << option;
    }
}

}  // namespace
