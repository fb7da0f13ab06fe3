// SPDX-License-Identifier: GPL-3.0-or-later
// What a user's output tells support about each port. Device models on pseudo-terminals
// (marquell-devsim): a port with nothing on it, a loop-back plug, a device at another line rate
// whose replies arrive as framing-error noise (a table of first bytes, among them statuses of the
// Ostrabox's protocol), a line that hangs up, an Ostrabox without a dongle, an adapter pulled in
// the middle of a read, a control that answers only at 9600 baud. Each row checks the exit status,
// the lines on stderr and the JSON report's fields.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "DeviceOnTerminal.h"

namespace {

constexpr int kBoundSeconds = 60;

struct VerdictRow {
    const char* name;
    QStringList device;   // marquell-devsim arguments
    QStringList command;  // marquell-cli command; "FILE" is a file in a fresh folder
    int exitCode;
    // Lines on stderr; "PORT" stands for the terminal's path.
    QStringList lines;
    // error.search.ports[0]: verdict and heard bytes; empty verdict: no search object.
    QString verdict;
    QString heard;
    // error.message ("PORT" as above); empty: not checked.
    QString message;
    QList<int> rates = {};
    int answeredRate = 0;
};

void PrintTo(const VerdictRow& row, std::ostream* os) {
    *os << row.name;
}

QString Noise(const char* first) {
    return QLatin1String(first) + QStringLiteral(" F8 F8 FF F8 00");
}

VerdictRow NoiseRow(const char* name, const char* first) {
    const QString bytes = Noise(first);
    return {name,
            {QStringLiteral("line"), QStringLiteral("--noise"), bytes},
            {QStringLiteral("read"), QStringLiteral("FILE")},
            21,
            {QStringLiteral("COM1 (PORT): answers with bytes that are no valid reply: ") + bytes +
                 QStringLiteral(" (a device at another line rate?)"),
             QStringLiteral("Error: No dongle or Ostrabox found!"),
             QStringLiteral("Search result: COM1 (PORT): answers with bytes that are no valid "
                            "reply: ") +
                 bytes},
            QStringLiteral("noise"),
            bytes,
            QStringLiteral("Error: No dongle or Ostrabox found!")};
}

const VerdictRow kRows[] = {
    {"Silent",
     {QStringLiteral("line")},
     {QStringLiteral("read"), QStringLiteral("FILE")},
     21,
     {QStringLiteral("Search result: COM1 (PORT): no answer")},
     QStringLiteral("silent"),
     QString(),
     QStringLiteral("Error: No dongle or Ostrabox found!")},
    {"Echo",
     {QStringLiteral("line"), QStringLiteral("--echo")},
     {QStringLiteral("read"), QStringLiteral("FILE")},
     21,
     {QStringLiteral("COM1 (PORT): echoes what it is sent"),
      QStringLiteral("Search result: COM1 (PORT): echoes what it is sent")},
     QStringLiteral("echo"),
     QStringLiteral("44"),
     QStringLiteral("Error: No dongle or Ostrabox found!")},
    // The noise's first byte read as an adapter's status: an unknown one, the dongle statuses
    // 16, 17 and 19, busy, and a zero.
    NoiseRow("NoiseFF", "FF"),
    NoiseRow("NoiseF8", "F8"),
    NoiseRow("Noise00", "00"),
    NoiseRow("Noise10", "10"),
    NoiseRow("Noise11", "11"),
    NoiseRow("Noise13", "13"),
    NoiseRow("Noise18", "18"),
    {"HungUpInTheSearch",
     {QStringLiteral("line"), QStringLiteral("--hangup-after"), QStringLiteral("1")},
     {QStringLiteral("dongle-info")},
     21,
     {QStringLiteral("COM1 (PORT): hung up (unplugged?)"),
      QStringLiteral("Search result: COM1 (PORT): hung up (unplugged?)")},
     QStringLiteral("hungUp"),
     QString(),
     QStringLiteral("Error: No dongle or Ostrabox found!")},
    {"OstraboxWithoutDongle",
     {QStringLiteral("ostrabox"), QStringLiteral("--fault"), QStringLiteral("nodongle")},
     {QStringLiteral("read"), QStringLiteral("FILE")},
     19,
     {QStringLiteral("Error: No dongle plugged in Ostrabox!"),
      QStringLiteral("Search result: COM1 (PORT): Ostrabox without a dongle")},
     QStringLiteral("ostrabox"),
     QString(),
     QStringLiteral("Error: No dongle plugged in Ostrabox!")},
    {"HungUpMidRead",
     {QStringLiteral("ostrabox"), QStringLiteral("--fault"), QStringLiteral("hangup:5")},
     {QStringLiteral("read"), QStringLiteral("FILE")},
     135,
     {QStringLiteral("Dongle found."),
      QStringLiteral("PORT hung up at 000500: adapter unplugged?")},
     QString(),
     QString(),
     QStringLiteral("PORT hung up at 000500: adapter unplugged?")},
    // A status byte the adapter's protocol does not have, in the middle of a read: said, and the
    // JSON's message is the line the user saw.
    {"StatusZeroMidRead",
     {QStringLiteral("ostrabox"), QStringLiteral("--fault"), QStringLiteral("readstatus:0")},
     {QStringLiteral("read"), QStringLiteral("FILE")},
     134,
     {QStringLiteral("Dongle found."),
      QStringLiteral("Error: Unexpected reply from the adapter: 0x00")},
     QString(),
     QString(),
     QStringLiteral("Error: Unexpected reply from the adapter: 0x00")},
    {"ControlAt9600Only",
     {QStringLiteral("zrc3"), QStringLiteral("--rate"), QStringLiteral("9600"),
      QStringLiteral("--fault"), QStringLiteral("no-preloader-ack")},
     {QStringLiteral("control-info")},
     0x22,
     {QStringLiteral("Open Port: COM1 with Baudrate: 9600")},
     QStringLiteral("control"),
     QString(),
     QString(),
     {38400, 19200, 9600},
     9600},
};

class PortVerdict : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(PortVerdict, ExitStatusLinesAndJson) {
    const VerdictRow& row = GetParam();
    DeviceOnTerminal device;
    QString port;
    ASSERT_TRUE(device.Start(row.device, &port)) << device.Problem().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("out.dng"));

    QStringList arguments;
    for (const QString& argument : row.command) {
        arguments << (argument == QLatin1String("FILE") ? file : argument);
    }
    arguments << QStringLiteral("--yes") << QStringLiteral("--json") << QStringLiteral("--port")
              << port;
    const CliRun run = RunCli(arguments, kBoundSeconds);
    const std::string transcript = run.err.toStdString();
    ASSERT_TRUE(run.finished) << transcript;
    EXPECT_EQ(run.exitCode, row.exitCode) << transcript;
    for (QString line : row.lines) {
        line.replace(QStringLiteral("PORT"), port);
        EXPECT_TRUE(run.err.contains(line)) << line.toStdString() << "\n" << transcript;
    }
    // A failed read leaves no file, half written or otherwise.
    EXPECT_FALSE(QFile::exists(file));

    const QJsonObject report = QJsonDocument::fromJson(run.out).object();
    ASSERT_FALSE(report.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("exitStatus")).toInt(), row.exitCode);
    const QJsonObject error = report.value(QStringLiteral("error")).toObject();
    if (!row.message.isEmpty()) {
        QString message = row.message;
        message.replace(QStringLiteral("PORT"), port);
        EXPECT_EQ(error.value(QStringLiteral("message")).toString(), message);
        // The JSON's message is a line the user saw.
        EXPECT_TRUE(run.err.contains(message)) << transcript;
    }
    const QJsonObject search = error.value(QStringLiteral("search")).toObject();
    if (row.verdict.isEmpty()) {
        EXPECT_TRUE(search.isEmpty()) << run.out.toStdString();
        return;
    }
    ASSERT_FALSE(search.isEmpty()) << run.out.toStdString();
    const QString summary = search.value(QStringLiteral("summary")).toString();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Search result: COM1 (") + port));
    const QJsonObject first = search.value(QStringLiteral("ports")).toArray().at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("device")).toString(), port);
    EXPECT_EQ(first.value(QStringLiteral("verdict")).toString(), row.verdict);
    EXPECT_EQ(first.value(QStringLiteral("heard")).toString(), row.heard);
    EXPECT_TRUE(summary.contains(first.value(QStringLiteral("words")).toString()))
        << summary.toStdString();
    QList<int> rates;
    for (const QJsonValue rate : first.value(QStringLiteral("rates")).toArray()) {
        rates << rate.toInt();
    }
    EXPECT_EQ(rates, row.rates);
    EXPECT_EQ(first.value(QStringLiteral("answeredRate")).toInt(), row.answeredRate);
}

INSTANTIATE_TEST_SUITE_P(Devices, PortVerdict, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<VerdictRow>& info) {
                             return std::string(info.param.name);
                         });

// Noise decides nothing by chance: the same noisy port ends the same way, run after run.
TEST(PortVerdictNoise, SameExitStatusOnEveryRun) {
    DeviceOnTerminal device;
    QString port;
    ASSERT_TRUE(device.Start({QStringLiteral("line"), QStringLiteral("--noise"),
                              QStringLiteral("13 F8 10 FF 11 00 18 F8")},
                             &port))
        << device.Problem().toStdString();
    for (int run = 0; run < 4; ++run) {
        const CliRun result = RunCli({QStringLiteral("dongle-info"), QStringLiteral("--yes"),
                                      QStringLiteral("--port"), port},
                                     kBoundSeconds);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 21) << "run " << run << "\n" << result.err.toStdString();
        EXPECT_TRUE(
            result.err.contains(QStringLiteral("answers with bytes that are no valid reply")))
            << result.err.toStdString();
    }
}

// A chip whose cell reads differently every other time: dongle-info reads the header twice and
// says so, pointing to read --verify; a sound dongle reads the same twice.
TEST(HeaderReadTwice, DifferingReadsAreSaid) {
    for (const bool flaky : {true, false}) {
        DeviceOnTerminal device;
        QString port;
        QStringList arguments{QStringLiteral("ostrabox")};
        if (flaky) {
            arguments << QStringLiteral("--fault") << QStringLiteral("flaky:3");
        }
        ASSERT_TRUE(device.Start(arguments, &port)) << device.Problem().toStdString();
        const CliRun run = RunCli(
            {QStringLiteral("dongle-info"), QStringLiteral("--header-only"),
             QStringLiteral("--yes"), QStringLiteral("--json"), QStringLiteral("--port"), port},
            kBoundSeconds);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err.contains(QStringLiteral("Warning: the header read differently twice.")),
                  flaky)
            << run.err.toStdString();
        EXPECT_EQ(run.err.contains(QStringLiteral("read --verify")), flaky);
        const QJsonObject report = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(report.value(QStringLiteral("headerReadsAgree")), QJsonValue(!flaky))
            << run.out.toStdString();
    }
}

}  // namespace
