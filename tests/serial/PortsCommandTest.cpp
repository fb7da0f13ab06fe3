#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "PseudoTerminal.h"

namespace {

struct CliRun {
    int exitCode = -1;
    QStringList lines;
};

CliRun RunPorts(const QString& ports) {
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(MARQUELL_CLI), {QStringLiteral("ports")});
    CliRun run;
    if (!cli.waitForFinished(30000) || cli.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = cli.exitCode();
    run.lines = QString::fromLocal8Bit(cli.readAllStandardOutput()).split(QLatin1Char('\n'));
    return run;
}

QString LineOf(const CliRun& run, const QString& port) {
    for (const QString& line : run.lines) {
        if (line.startsWith(port + QLatin1Char(' '))) {
            return line.simplified();
        }
    }
    return {};
}

TEST(PortsCommandTest, ListsTheEntriesOfTheVariable) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsValid());
    const CliRun run =
        RunPorts(QStringLiteral("sim:ostrabox?dongle=none %1 /dev/marquell-missing sim:zrc3")
                     .arg(pty.SlavePath()));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineOf(run, "COM1"),
              QStringLiteral("COM1 sim:ostrabox?dongle=none Ostrabox virtual"));
    EXPECT_EQ(LineOf(run, "COM2"), QStringLiteral("COM2 %1 ok").arg(pty.SlavePath()));
    EXPECT_EQ(LineOf(run, "COM3"), QStringLiteral("COM3 /dev/marquell-missing not present"));
    EXPECT_EQ(LineOf(run, "COM4"), QStringLiteral("COM4 sim:zrc3 virtual"));
    EXPECT_TRUE(LineOf(run, "COM5").isEmpty());
}

TEST(PortsCommandTest, AnEmptyVariableListsNoPorts) {
    const CliRun run = RunPorts(QString());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(LineOf(run, "COM1").isEmpty());
    EXPECT_TRUE(run.lines.first().startsWith(QLatin1String("No serial ports")));
}

TEST(PortsCommandTest, ADeviceThisUserMayNotOpenComesWithTheFix) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may open every device";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("ttyLocked"));
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(device).constData(), 0), 0);

    const CliRun run = RunPorts(device);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineOf(run, "COM1"), QStringLiteral("COM1 %1 no permission").arg(device));
    const QString all = run.lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String("sudo usermod -aG "))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("log out and log in again"))) << all.toStdString();
}

}  // namespace
