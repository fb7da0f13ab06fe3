// SPDX-License-Identifier: GPL-3.0-or-later
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

#include "ProgramRun.h"
#include "PseudoTerminal.h"

namespace {

struct PortsRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs "marquell-cli ports" with MARQUELL_PORTS set; as the user and group given (root only).
PortsRun RunPorts(const QString& ports, int uid = -1, int gid = -1) {
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MARQUELL_PORTS"), ports);
    cli.setProcessEnvironment(environment);
    QString program = QStringLiteral(MARQUELL_CLI);
    // Another user runs a copy that user can reach, from a folder that user may enter.
    std::optional<ReachableCopy> copy;
    if (uid >= 0) {
        copy.emplace(program);
        if (copy->path().isEmpty()) {
            ADD_FAILURE() << copy->problem().toStdString();
            return {};
        }
        program = copy->path();
        cli.setWorkingDirectory(copy->folder());
        cli.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                ::_exit(127);
            }
        });
    }
    cli.start(program, {QStringLiteral("ports")});
    PortsRun run;
    if (!cli.waitForFinished(30000) || cli.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = cli.exitCode();
    run.lines = QString::fromLocal8Bit(cli.readAllStandardOutput()).split(QLatin1Char('\n'));
    return run;
}

QString LineOf(const PortsRun& run, const QString& port) {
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
    const PortsRun run =
        RunPorts(QStringLiteral("sim:ostrabox?dongle=none %1 /dev/marquell-missing sim:zrc3")
                     .arg(pty.SlavePath()));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineOf(run, "COM1"),
              QStringLiteral("COM1 sim:ostrabox?dongle=none Ostrabox virtual"));
    EXPECT_EQ(LineOf(run, "COM2"), QStringLiteral("COM2 %1 ok").arg(pty.SlavePath()));
    EXPECT_EQ(LineOf(run, "COM3"), QStringLiteral("COM3 /dev/marquell-missing no such device"));
    EXPECT_EQ(LineOf(run, "COM4"), QStringLiteral("COM4 sim:zrc3 virtual"));
    EXPECT_TRUE(LineOf(run, "COM5").isEmpty());
}

TEST(PortsCommandTest, AnEmptyVariableListsNoPorts) {
    const PortsRun run = RunPorts(QString());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(LineOf(run, "COM1").isEmpty());
    EXPECT_TRUE(run.lines.first().startsWith(QLatin1String("No serial ports")));
}

// A serial device such as /dev/ttyUSB0 belongs to root and the group dialout (rw for both): a
// user outside the group is told the command that lets him in. Root may open everything, so as
// root the command runs as "nobody" on a pseudo-terminal given to root:dialout; other users get a
// pseudo-terminal of their own without any permission, which joining a group would not cure.
TEST(PortsCommandTest, ADeviceThisUserMayNotOpenComesWithTheFix) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsValid());
    const QByteArray path = QFile::encodeName(pty.SlavePath());
    const bool root = ::geteuid() == 0;
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (root && (dialout == nullptr || nobody == nullptr)) {
        GTEST_SKIP() << "no group dialout or no user nobody";
    }
    if (root) {
        ASSERT_EQ(::chown(path.constData(), 0, dialout->gr_gid), 0);
        ASSERT_EQ(::chmod(path.constData(), 0660), 0);
    } else {
        ASSERT_EQ(::chmod(path.constData(), 0), 0);
    }

    const PortsRun run =
        RunPorts(pty.SlavePath(), root ? nobody->pw_uid : -1, root ? nobody->pw_gid : -1);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(LineOf(run, "COM1"),
              QStringLiteral("COM1 %1 permission denied").arg(pty.SlavePath()));
    const QString all = run.lines.join(QLatin1Char('\n'));
    if (root) {
        EXPECT_TRUE(all.contains(QStringLiteral("COM1 (%1): permission denied. Allow it with: sudo "
                                                "usermod -aG dialout nobody, then log out and log "
                                                "in again.")
                                     .arg(pty.SlavePath())))
            << all.toStdString();
    } else {
        EXPECT_FALSE(all.contains(QLatin1String("usermod"))) << all.toStdString();
    }
}

}  // namespace
