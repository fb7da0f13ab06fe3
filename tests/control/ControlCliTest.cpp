// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "HeaderBuilder.h"
#include "TestBytes.h"
#include "TestLanguages.h"

// marquell-cli control-info and control-write as processes, against the sim:zrc3 control.

namespace {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

CliRun Cli(const QString& ports, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli"), arguments);
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "marquell-cli did not finish: " << arguments.join(' ').toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A ZRC3 program file: machine range 0x1000..0x1100 with data in it, or a section-layout file
// for another control.
QString WriteFile(const QTemporaryDir& folder, bool forThisControl) {
    HeaderBuilder header;
    header.Magic().Type(forThisControl ? 1 : 4).MachineRange(0x1000, 0x1100);
    if (!forThisControl) {
        header.Byte(118, 0x02);
    }
    QByteArray bytes = header.File(0x1000) + Pattern(0x100, 5);
    const QString name = folder.filePath(forThisControl ? "zrc3.dng" : "other.dng");
    EXPECT_TRUE(WriteFileBytes(name, bytes));
    return name;
}

TEST(ControlCliTest, ControlInfoPrintsTheVersionBlockAsAHeader) {
    const CliRun run = Cli(QStringLiteral("sim:zrc3"), {"control-info", "--yes", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(report.value("ok").toBool());
    const QJsonObject header = report.value("header").toObject();
    EXPECT_TRUE(header.value("formatted").toBool());
    EXPECT_EQ(header.value("controlTypeCode").toInt(-1), 0);
    EXPECT_EQ(header.value("description").toString(), "BOOT");
    EXPECT_EQ(header.value("controlTypes").toArray(), QJsonArray{"ZRC3"});
    EXPECT_TRUE(run.err.contains("Connected with control!"));
}

TEST(ControlCliTest, CtrlCDuringTheWriteStopsAfterTheBlockInHand) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), QStringLiteral("sim:zrc3?erase-ms=50"));
    process.setProcessEnvironment(environment);
    // The sample's machine range is long enough to be interrupted.
    process.start(
        QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli"),
        {"control-write", "--yes", QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng")});
    process.setReadChannel(QProcess::StandardError);
    QString err;
    while (!err.contains("Programming control memory") && process.waitForReadyRead(30000)) {
        err += QString::fromUtf8(process.readAllStandardError());
    }
    ASSERT_TRUE(err.contains("Programming control memory")) << err.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    err += QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0x57) << err.toStdString();
    EXPECT_TRUE(err.contains("Error: Cannot write to control!"));
    EXPECT_TRUE(err.contains("Action stopped!"));
}

struct ExitCase {
    const char* name;
    const char* ports;
    QStringList arguments;  // "FILE" and "OTHER" stand for the two sample files
    int exitCode;
};

class ControlCliExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ControlCliExitTest, ExitStatusNamesTheFailingStep) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList arguments = GetParam().arguments;
    for (QString& argument : arguments) {
        if (argument == "FILE") {
            argument = WriteFile(folder, true);
        } else if (argument == "OTHER") {
            argument = WriteFile(folder, false);
        }
    }
    const CliRun run = Cli(QLatin1String(GetParam().ports), arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCliExitTest,
    testing::Values(
        ExitCase{"InfoNoPorts", "", {"control-info", "--yes"}, 19},
        ExitCase{"InfoMainLoaderNotAcknowledged",
                 "sim:zrc3?fault=no-mainloader-ack",
                 {"control-info", "--yes"},
                 0x32},
        ExitCase{"InfoVersionReadFailed",
                 "sim:zrc3?fault=bad-check-byte:3",
                 {"control-info", "--yes"},
                 0x42},
        ExitCase{"InfoTakesNoFile", "sim:zrc3", {"control-info", "--yes", "FILE"}, 2},
        ExitCase{"WriteCompletes", "sim:zrc3?erase-ms=50", {"control-write", "--yes", "FILE"}, 0},
        ExitCase{"WriteAtTheSecondRate",
                 "sim:zrc3?rate=19200&erase-ms=50",
                 {"control-write", "--yes", "FILE"},
                 0},
        ExitCase{"WriteNoPorts", "", {"control-write", "--yes", "FILE"}, 19},
        ExitCase{"WriteEraseRefused",
                 "sim:zrc3?fault=erase-refused",
                 {"control-write", "--yes", "FILE"},
                 0x51},
        ExitCase{"WriteBlockNotConfirmed",
                 "sim:zrc3?fault=bad-checksum:2&erase-ms=50",
                 {"control-write", "--yes", "FILE"},
                 0x56},
        ExitCase{"WriteUnplugged",
                 "sim:zrc3?fault=unplug:3&erase-ms=50",
                 {"control-write", "--yes", "FILE"},
                 0x56},
        ExitCase{"WriteFileForAnotherControl", "sim:zrc3", {"control-write", "--yes", "OTHER"}, 17},
        ExitCase{"WriteMissingFile",
                 "sim:zrc3",
                 {"control-write", "--yes", "/nonexistent/zrc3.dng"},
                 128},
        ExitCase{"WriteWithoutFile", "sim:zrc3", {"control-write", "--yes"}, 2},
        ExitCase{"WriteUnknownLanguage",
                 "sim:zrc3",
                 {"control-write", "--lang", kUnknownLanguage, "FILE"},
                 2}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
