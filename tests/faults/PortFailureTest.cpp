// SPDX-License-Identifier: GPL-3.0-or-later
// Every port that cannot be used says why. marquell-cli is pointed at a port that cannot be
// opened, for each reason a user meets, and must log one line naming the port and the cause (with
// the fix where there is one), end with its one-line search summary, and keep the documented exit
// status.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "CliProcess.h"
#include "DeviceOnTerminal.h"

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");

// What a row sets up: the port to give --port, and whom to run marquell-cli as (-1: this user).
struct Situation {
    QString port;
    int uid = -1;
    int gid = -1;
    QString cause;  // the cause as the log words it; empty: the row cannot run here
    QString skip;
};

struct FailureRow {
    const char* name;
    // Builds the situation in `folder`; may keep helpers alive in `keep`.
    std::function<Situation(const QString& folder, std::vector<std::shared_ptr<void>>& keep)> make;
    QString command;  // dongle-info or control-info
    int exitCode;
};

void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}

// marquell-cli holding a port: a write whose erase the simulated adapter keeps busy.
class HoldingCli {
public:
    ~HoldingCli() {
        if (m_cli.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_cli.processId()), SIGINT);
            if (!m_cli.waitForFinished(5000)) {
                m_cli.kill();
                m_cli.waitForFinished();
            }
        }
    }

    // Starts it on `port` and waits until it has the port open; false when it did not get there.
    bool Start(const QString& port, const QString& file) {
        m_cli.setStandardInputFile(QProcess::nullDevice());
        m_cli.start(CliPath(),
                    {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--actions"),
                     QStringLiteral("erase"), QStringLiteral("--port"), port, file});
        QString err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains(QStringLiteral("Erasing dongle memory")) && clock.elapsed() < 20'000 &&
               m_cli.state() != QProcess::NotRunning) {
            m_cli.waitForReadyRead(100);
            err += QString::fromUtf8(m_cli.readAllStandardError());
        }
        return err.contains(QStringLiteral("Erasing dongle memory"));
    }
    qint64 Pid() const { return m_cli.processId(); }

private:
    QProcess m_cli;
};

Situation MissingDevice(const QString& folder, std::vector<std::shared_ptr<void>>&) {
    return {folder + QStringLiteral("/ttyUSB7"), -1, -1, QStringLiteral("no such device"), {}};
}

Situation PlainFile(const QString& folder, std::vector<std::shared_ptr<void>>&) {
    const QString file = folder + QStringLiteral("/notatty");
    WriteFileBytes(file, QByteArray("not a terminal\n"));
    return {file, -1, -1, QStringLiteral("not a serial device"), {}};
}

Situation HeldByAnotherCli(const QString& folder, std::vector<std::shared_ptr<void>>& keep) {
    auto device = std::make_shared<DeviceOnTerminal>();
    keep.push_back(device);
    QString port;
    if (!device->Start({QStringLiteral("ostrabox"), QStringLiteral("--fault"),
                        QStringLiteral("busy:120000:500")},
                       &port)) {
        return {{}, -1, -1, {}, device->Problem()};
    }
    const QString file = folder + QStringLiteral("/head.dng");
    WriteFileBytes(file, ReadFileBytes(kSample).left(3000));
    auto holder = std::make_shared<HoldingCli>();
    keep.push_back(holder);
    if (!holder->Start(port, file)) {
        return {{}, -1, -1, {}, QStringLiteral("the first marquell-cli did not get the port")};
    }
    return {
        port, -1, -1, QStringLiteral("in use by process %1 (marquell-cli)").arg(holder->Pid()), {}};
}

// The same adapter under another name, as the udev rule's /dev/ostrabox-SERIAL beside its
// /dev/ttyUSBn: the lock goes with the device, not with the name it was opened by.
Situation HeldUnderAnotherName(const QString& folder, std::vector<std::shared_ptr<void>>& keep) {
    Situation held = HeldByAnotherCli(folder, keep);
    if (!held.skip.isEmpty()) {
        return held;
    }
    const QString link = folder + QStringLiteral("/ostrabox-QB00417");
    if (::symlink(QFile::encodeName(held.port).constData(), QFile::encodeName(link).constData()) !=
        0) {
        return {{}, -1, -1, {}, QStringLiteral("cannot make a link to the terminal")};
    }
    held.port = link;
    return held;
}

// A pseudo-terminal the way a USB adapter's device is set up (root:dialout, rw for both), used by
// "nobody"; without root, a pseudo-terminal of this user's with no permission at all.
Situation WithoutPermission(const QString&, std::vector<std::shared_ptr<void>>& keep) {
    auto device = std::make_shared<DeviceOnTerminal>();
    keep.push_back(device);
    QString port;
    if (!device->Start({QStringLiteral("ostrabox")}, &port)) {
        return {{}, -1, -1, {}, device->Problem()};
    }
    const QByteArray path = QFile::encodeName(port);
    if (::geteuid() != 0) {
        if (::chmod(path.constData(), 0) != 0) {
            return {{}, -1, -1, {}, QStringLiteral("cannot chmod the terminal")};
        }
        return {port, -1, -1, QStringLiteral("permission denied"), {}};
    }
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (dialout == nullptr || nobody == nullptr ||
        ::chown(path.constData(), 0, dialout->gr_gid) != 0 ||
        ::chmod(path.constData(), 0660) != 0) {
        return {{}, -1, -1, {}, QStringLiteral("no group dialout or user nobody to try it with")};
    }
    return {port,
            static_cast<int>(nobody->pw_uid),
            static_cast<int>(nobody->pw_gid),
            QStringLiteral("permission denied. Allow it with: sudo usermod -aG dialout nobody, "
                           "then log out and log in again."),
            {}};
}

Situation UnknownSimulator(const QString&, std::vector<std::shared_ptr<void>>&) {
    return {QStringLiteral("sim:ostrbox"),
            -1,
            -1,
            QStringLiteral("unknown virtual device; valid are: sim:direct, sim:ostrabox, sim:zrc3"),
            {}};
}

Situation UnknownSimulatorSetting(const QString&, std::vector<std::shared_ptr<void>>&) {
    return {QStringLiteral("sim:ostrabox?imag=x.dng"),
            -1,
            -1,
            QStringLiteral("setting not usable: unknown setting 'imag' (valid: image, save, "
                           "fault, dongles, worn, gap, quiet, erase-ms, pace"),
            {}};
}

// A fault switch the simulator does not know is refused with the ones it knows, the production
// line's noise among the adapter's.
Situation UnknownAdapterFault(const QString&, std::vector<std::shared_ptr<void>>&) {
    return {QStringLiteral("sim:ostrabox?fault=nosie"),
            -1,
            -1,
            QStringLiteral("setting not usable: unknown fault 'nosie' (known: silent, nodongle, "
                           "unknowntype, busy[:MS[:EVERY_MS]], busyforever, trickle[:GAP_MS"
                           "[:PIECES]], stop[:BYTES[:PAGE]], wrongread[:PAGE[:TIMES]], "
                           "noise[:EVERY[:PAGE]], flaky[:PAGE], unplug[:PAGE]"),
            {}};
}

Situation UnknownControlFault(const QString&, std::vector<std::shared_ptr<void>>&) {
    return {QStringLiteral("sim:zrc3?fault=no-ack"),
            -1,
            -1,
            QStringLiteral("setting not usable: unknown fault 'no-ack' (known: none, no-answer, "
                           "wrong-id, no-preloader-ack, no-mainloader-ack, bad-check-byte, "
                           "erase-no-ack, erase-refused, bad-checksum, unplug;"),
            {}};
}

class PortFailureTest : public testing::TestWithParam<FailureRow> {};

TEST_P(PortFailureTest, TheLogNamesThePortAndTheCause) {
    const FailureRow& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Let "nobody" reach the files of the row.
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    std::vector<std::shared_ptr<void>> keep;
    const Situation setup = row.make(folder.path(), keep);
    if (!setup.skip.isEmpty()) {
        GTEST_SKIP() << setup.skip.toStdString();
    }

    QProcess cli;
    cli.setStandardInputFile(QProcess::nullDevice());
    QString program = CliPath();
    // Another user runs a copy that user can reach, from a folder that user may enter.
    std::optional<ReachableCopy> copy;
    if (setup.uid >= 0) {
        copy.emplace(program);
        ASSERT_FALSE(copy->path().isEmpty()) << copy->problem().toStdString();
        program = copy->path();
        cli.setWorkingDirectory(copy->folder());
        const int uid = setup.uid;
        const int gid = setup.gid;
        cli.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                ::_exit(127);
            }
        });
    }
    cli.start(program,
              {row.command, QStringLiteral("--yes"), QStringLiteral("--port"), setup.port});
    ASSERT_TRUE(cli.waitForFinished(60'000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    const std::string transcript = err.toStdString();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), row.exitCode) << transcript;

    const QString name = QStringLiteral("COM1 (%1)").arg(setup.port);
    EXPECT_TRUE(
        err.contains(QStringLiteral("Cannot open ") + name + QStringLiteral(": ") + setup.cause))
        << transcript;
    EXPECT_TRUE(err.contains(QStringLiteral("Search result: ") + name + QStringLiteral(": ") +
                             setup.cause.section(QStringLiteral(". Allow"), 0, 0)))
        << transcript;
    EXPECT_TRUE(err.contains(row.exitCode == 21 ? QStringLiteral("No dongle or Ostrabox found!")
                                                : QStringLiteral("No control found!")))
        << transcript;
}

const FailureRow kRows[] = {
    {"MissingDevice", MissingDevice, QStringLiteral("dongle-info"), 21},
    {"FileThatIsNoTerminal", PlainFile, QStringLiteral("dongle-info"), 21},
    {"TerminalHeldByAnotherCli", HeldByAnotherCli, QStringLiteral("dongle-info"), 21},
    {"TerminalHeldUnderAnotherName", HeldUnderAnotherName, QStringLiteral("dongle-info"), 21},
    {"DeviceWithoutPermission", WithoutPermission, QStringLiteral("dongle-info"), 21},
    {"UnknownSimulator", UnknownSimulator, QStringLiteral("dongle-info"), 21},
    {"UnknownSimulatorSetting", UnknownSimulatorSetting, QStringLiteral("dongle-info"), 21},
    {"UnknownAdapterFault", UnknownAdapterFault, QStringLiteral("dongle-info"), 21},
    {"UnknownControlFault", UnknownControlFault, QStringLiteral("control-info"), 19},
    {"ControlSearchOnAMissingDevice", MissingDevice, QStringLiteral("control-info"), 19},
    {"ControlSearchWithoutPermission", WithoutPermission, QStringLiteral("control-info"), 19},
};

INSTANTIATE_TEST_SUITE_P(Causes, PortFailureTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FailureRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
