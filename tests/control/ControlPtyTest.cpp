// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "ControlWorkflows.h"
#include "DevicePort.h"
#include "HeaderBuilder.h"
#include "PortDirectory.h"
#include "ProgramState.h"
#include "QtEventPump.h"
#include "RecordingShell.h"
#include "ResultCode.h"
#include "TestBytes.h"
#include "ZRC3Driver.h"

// A whole "PC -> ZRC-Control" through marquell-devsim zrc3 on a pseudo-terminal: the control's
// memory, saved when the simulator is stopped, must hold the file's machine range from address 0.

namespace {

constexpr quint32 kMachineStart = 0x1000;
constexpr quint32 kMachineBytes = 0x10000;
constexpr int kBlock = 32;
const QString kDevsim = QStringLiteral(MARQUELL_BINARY_DIR "/sim/marquell-devsim");
const QString kCli = QStringLiteral(MARQUELL_BINARY_DIR "/cli/marquell-cli");

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "control_pty_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A ZRC3 program file whose machine range is 0x1000..0x10FFF. Every fifth block in it is erased
// (0xFF), so the writer skips it; bytes past the range are not erased, so a writer that ran over
// the end would leave them in the control.
QByteArray ProgramFile() {
    const quint32 end = kMachineStart + kMachineBytes - 1;
    const qint64 size = kMachineStart + kMachineBytes + 0x100;
    QByteArray bytes = HeaderBuilder().Magic().Type(1).MachineRange(kMachineStart, end).File(size);
    bytes.replace(kMachineStart, size - kMachineStart, Pattern(size - kMachineStart, 0x1F2E3D4C));
    for (qint64 a = kMachineStart; a <= end; ++a) {
        if ((a - kMachineStart) / kBlock % 5 == 3) {
            bytes[a] = char(0xFF);
        }
    }
    return bytes;
}

// marquell-devsim zrc3 answering only at `rate`, saving its memory to `saveTo` when stopped.
class Devsim {
public:
    Devsim(qint32 rate, const QString& saveTo) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(kDevsim, {QStringLiteral("zrc3"), QStringLiteral("--rate"),
                                QString::number(rate), QStringLiteral("--erase-ms"),
                                QStringLiteral("50"), QStringLiteral("--save"), saveTo});
        if (process.waitForStarted()) {
            while (!process.canReadLine() && process.waitForReadyRead(10'000)) {
            }
            path = QString::fromLocal8Bit(process.readLine()).trimmed();
        }
    }
    ~Devsim() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }

    // SIGTERM makes it save its memory; true when it then ended normally.
    bool Stop() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    QString path;
};

class ControlPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(folder.isValid());
        QFile out(fileName);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(file), file.size());
    }

    // The saved memory holds the machine range from address 0, erased memory (0xFF) after it.
    void ExpectControlHoldsTheMachineRange() {
        QFile saved(savedName);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray memory = saved.readAll();
        ASSERT_GE(memory.size(), static_cast<int>(kMachineBytes) + 0x100);
        const QByteArray range = file.mid(kMachineStart, kMachineBytes);
        const QByteArray written = memory.left(kMachineBytes);
        if (written != range) {
            int first = 0;
            while (written[first] == range[first]) {
                ++first;
            }
            FAIL() << "control address 0x" << std::hex << first << " holds 0x"
                   << int(quint8(written[first])) << ", the file 0x" << int(quint8(range[first]));
        }
        EXPECT_EQ(memory.mid(kMachineBytes, 0x100), QByteArray(0x100, char(0xFF)))
            << "bytes past the machine range reached the control";
    }

    QTemporaryDir folder;
    const QByteArray file = ProgramFile();
    const QString fileName = folder.filePath(QStringLiteral("machine.dng"));
    const QString savedName = folder.filePath(QStringLiteral("control.bin"));
};

// The console command as a process; a plain terminal is searched at 38400 baud first.
TEST_F(ControlPtyTest, ControlWriteCommandProgramsTheMachineRange) {
    Devsim devsim(38400, savedName);
    ASSERT_FALSE(devsim.path.isEmpty()) << "marquell-devsim did not name its terminal";

    QProcess cli;
    cli.start(kCli, {QStringLiteral("control-write"), QStringLiteral("--port"), devsim.path,
                     QStringLiteral("--yes"), fileName});
    ASSERT_TRUE(cli.waitForFinished(120'000)) << "marquell-cli control-write did not finish";
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cli.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("COM1 with Baudrate: 38400"))) << err.toStdString();

    ASSERT_TRUE(devsim.Stop());
    ExpectControlHoldsTheMachineRange();
}

// A pseudo-terminal marked as a port of an Ostrabox on the command line gets the Ostrabox's rates:
// a control that answers only at 125000 baud is found at once, for both control commands.
TEST_F(ControlPtyTest, PortMarkedAsOstraboxIsSearchedAt125000Baud) {
    for (const QString& command :
         {QStringLiteral("control-info"), QStringLiteral("control-write")}) {
        SCOPED_TRACE(command.toStdString());
        Devsim devsim(125000, savedName);
        ASSERT_FALSE(devsim.path.isEmpty()) << "marquell-devsim did not name its terminal";

        QProcess cli;
        QStringList arguments = {command, QStringLiteral("--port"),
                                 QStringLiteral("ostrabox:") + devsim.path,
                                 QStringLiteral("--yes")};
        if (command == QLatin1String("control-write")) {
            arguments << fileName;
        }
        cli.start(kCli, arguments);
        ASSERT_TRUE(cli.waitForFinished(120'000)) << "marquell-cli did not finish";
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        ASSERT_EQ(cli.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(cli.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Ports: COM1 = ") + devsim.path))
            << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral("Open Port: ")), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Open Port: COM1 with Baudrate: 125000")))
            << err.toStdString();
        ASSERT_TRUE(devsim.Stop());
        if (command == QLatin1String("control-write")) {
            ExpectControlHoldsTheMachineRange();
        }
    }
}

// In process on an Ostrabox port, where the search starts at 125000 baud: a control that answers
// at no other rate is found and programmed at that rate.
TEST_F(ControlPtyTest, WriteControlAt125000BaudOnAnOstraboxPort) {
    Devsim devsim(125000, savedName);
    ASSERT_FALSE(devsim.path.isEmpty()) << "marquell-devsim did not name its terminal";

    PortEntry entry;
    entry.number = PortDirectory::kFirstPort;
    entry.device = devsim.path;
    entry.ostrabox = true;
    QtEventPump pump;
    RecordingShell shell;
    ProgramState state;
    state.pump = &pump;
    state.programDirectory = folder.path() + QLatin1Char('/');
    TZRC3Driver driver(PortDirectory::kFirstPort, pump, std::make_unique<DevicePort>(),
                       [entry] { return PortDirectory::FromEntries({entry}); });
    state.controlDriver = &driver;

    const ControlOutcome outcome = RunWriteControl(state, shell, fileName);
    driver.Close();
    ASSERT_TRUE(outcome.completed)
        << "failure " << int(outcome.failure) << ", last step 0x" << std::hex << int(outcome.step);
    EXPECT_EQ(outcome.search, rcOk);
    EXPECT_EQ(outcome.step, TZRC3Driver::rcBlockWriteOk);
    EXPECT_TRUE(shell.logLines.contains(QStringLiteral("Open Port: COM1 with Baudrate: 125000")))
        << shell.transcript.join('\n').toStdString();

    ASSERT_TRUE(devsim.Stop());
    ExpectControlHoldsTheMachineRange();
}

}  // namespace
