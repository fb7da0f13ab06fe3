// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli report on a machine of two pseudo-terminal ports (an Ostrabox model and a line
// with nothing on it): the file names both ports with their verdicts and byte traces, the
// versions, the settings and marker files and the end of the log, and nothing else of the
// environment; an existing file is replaced only with --yes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "DeviceOnTerminal.h"

namespace {

constexpr int kBoundSeconds = 120;

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TEST(ReportCommand, TwoPortsWithVerdictsTracesAndNothingElse) {
    DeviceOnTerminal ostrabox;
    DeviceOnTerminal line;
    QString adapterPort;
    QString silentPort;
    ASSERT_TRUE(ostrabox.Start({QStringLiteral("ostrabox")}, &adapterPort))
        << ostrabox.Problem().toStdString();
    ASSERT_TRUE(line.Start({QStringLiteral("line")}, &silentPort)) << line.Problem().toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A home and a variable that must not show, and the window's settings folder.
    const QString home = folder.filePath(QStringLiteral("home-of-Hildegard"));
    const QString config = folder.filePath(QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(config));
    ASSERT_TRUE(WriteText(config + QStringLiteral("/Marquell.ini"),
                          "C:\\Dongles\\last.dng\r\nC:\\Dongles\\open.dng\r\n2\r\n3\r\n64\r\n"));
    ASSERT_TRUE(WriteText(config + QStringLiteral("/ActionWin.txt"), ""));
    QByteArray log;
    for (int i = 1; i <= 100; ++i) {
        log += "2026-12-16 08:00:00 log line number " + QByteArray::number(i) + "\n";
    }
    const QString logPath = folder.filePath(QStringLiteral("run.log"));
    ASSERT_TRUE(WriteText(logPath, log));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString ports = QStringLiteral("ostrabox:") + adapterPort + u' ' + silentPort;
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    environment.insert(QStringLiteral("MARQUELL_CONFIG_DIR"), config);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("CUSTOMER_SECRET"), QStringLiteral("Zebra-Kennwort-4711"));
    const QString target = folder.filePath(QStringLiteral("support.txt"));
    const CliRun run =
        RunProgram(CliPath(), {QStringLiteral("report"), QStringLiteral("--log"), logPath, target},
                   kBoundSeconds, environment);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(target)) << run.err.toStdString();
    const QString report = ReadText(target);
    const std::string shown = report.toStdString();

    const QStringList expected = {
        QStringLiteral("program: marquell-cli "),
        QStringLiteral("Qt: "),
        QStringLiteral("kernel: Linux "),
        QStringLiteral("MARQUELL_PORTS: \"") + ports + u'"',
        QStringLiteral("groups: "),
        QStringLiteral("udev rule: "),
        // Both ports, each with its facts, one search each, and the verdicts.
        QStringLiteral("COM1 (") + adapterPort + QStringLiteral("), marked as an Ostrabox"),
        QStringLiteral("COM2 (") + silentPort + u')',
        QStringLiteral("kernel driver: no USB bridge"),
        QStringLiteral("COM1 (") + adapterPort +
            QStringLiteral("): dongle: an Ostrabox with a dongle"),
        QStringLiteral("COM2 (") + silentPort +
            QStringLiteral("): dongle: no answer; control: no answer (baud tried: 38400, "
                           "19200, 9600)"),
        // The trace: the Ostrabox query on the adapter, the handshake at each rate on the line.
        adapterPort + QStringLiteral(" open at "),
        adapterPort + QStringLiteral(" > "),
        adapterPort + QStringLiteral(" < "),
        silentPort + QStringLiteral(" open at 38400 baud"),
        silentPort + QStringLiteral(" open at 19200 baud"),
        silentPort + QStringLiteral(" open at 9600 baud"),
        // The window's files, with their contents.
        QStringLiteral("folder: ") + config + u'/',
        QStringLiteral("Marquell.ini: present, 52 bytes:"),
        QStringLiteral("  | C:\\Dongles\\last.dng"),
        QStringLiteral("ActionWin.txt: present, 0 bytes"),
        QStringLiteral("MaxAddressWin.txt: absent"),
        // The end of the log, not its beginning.
        QStringLiteral("last 60 of 100 lines:"),
        QStringLiteral("  | 2026-12-16 08:00:00 log line number 100\n"),
        QStringLiteral("  | 2026-12-16 08:00:00 log line number 41\n"),
    };
    for (const QString& text : expected) {
        EXPECT_TRUE(report.contains(text)) << text.toStdString() << "\n" << shown;
    }
    EXPECT_FALSE(report.contains(QStringLiteral("log line number 40\n"))) << shown;
    // Nothing of the environment beyond what the report lists.
    for (const QString& secret :
         {home, QStringLiteral("Hildegard"), QStringLiteral("Zebra-Kennwort"),
          QStringLiteral("CUSTOMER_SECRET")}) {
        EXPECT_FALSE(report.contains(secret)) << secret.toStdString() << "\n" << shown;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && std::strlen(host) > 3) {
        EXPECT_FALSE(report.contains(QString::fromLocal8Bit(host))) << host;
    }
}

// An existing file stays as it was without --yes; with it the report replaces it. Without FILE
// the report goes to stdout.
TEST(ReportCommand, ExistingFileOnlyWithYes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("support.txt"));
    ASSERT_TRUE(WriteText(target, "kept\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), QStringLiteral("sim:ostrabox"));

    const CliRun refused =
        RunProgram(CliPath(), {QStringLiteral("report"), target}, kBoundSeconds, environment);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 130) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("exists already; --yes replaces it")))
        << refused.err.toStdString();
    EXPECT_EQ(ReadText(target), QStringLiteral("kept\n"));

    const CliRun replaced =
        RunProgram(CliPath(), {QStringLiteral("report"), QStringLiteral("--yes"), target},
                   kBoundSeconds, environment);
    ASSERT_TRUE(replaced.finished);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    const QString written = ReadText(target);
    EXPECT_TRUE(written.startsWith(QStringLiteral("Marquell support report\n")));
    EXPECT_TRUE(written.contains(
        QStringLiteral("COM1 (sim:ostrabox), marked as an Ostrabox\n  a virtual device")))
        << written.toStdString();

    const CliRun printed =
        RunProgram(CliPath(), {QStringLiteral("report")}, kBoundSeconds, environment);
    ASSERT_TRUE(printed.finished);
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_TRUE(printed.out.startsWith("Marquell support report\n"));

    const CliRun twoFiles = RunProgram(CliPath(), {QStringLiteral("report"), target, target},
                                       kBoundSeconds, environment);
    EXPECT_EQ(twoFiles.exitCode, 2);
    EXPECT_TRUE(twoFiles.err.contains(QStringLiteral("expects at most one FILE")));
}

}  // namespace
