// SPDX-License-Identifier: GPL-3.0-or-later
// A dongle file written by marquell-cli and read back by it: the bytes up to the header's highest
// data address come back unchanged, through each kind of device and through a running simulator
// on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include <QProcess>

#include "WorkflowFixture.h"

namespace {

struct CliRun {
    bool finished = false;
    int exitCode = -1;
    QString err;
};

// marquell-cli as a process with no terminal on stdin, so only --yes answers its questions.
CliRun RunCli(const QStringList& arguments, int boundSeconds) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(MARQUELL_CLI), arguments);
    CliRun run;
    run.finished = process.waitForFinished(boundSeconds * 1000) &&
                   process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// marquell-devsim serving a device on a pseudo-terminal while the object lives.
class DeviceOnTerminal {
public:
    ~DeviceOnTerminal() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The terminal's path from the simulator's first line; empty when it did not come up.
    QString Start(const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MARQUELL_DEVSIM), arguments);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

constexpr int kBoundSeconds = 120;
// Not on a page boundary, so the read's last page is a partial one and the saved file is longer.
constexpr quint32 kHighestDataAddress = 0x2F80;
constexpr qint32 kSavedSize = 0x3000;
// The file goes on past the highest data address: what lies beyond it is written but not read.
constexpr qint32 kFileSize = 0x4000;

QByteArray DongleFile() {
    QByteArray file = DongleHeader(kHighestDataAddress);
    file += Pattern(kFileSize - file.size(), 7);
    return file;
}

class RoundTripTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = Path(QStringLiteral("source.dng"));
        ASSERT_TRUE(WriteFileBytes(source, DongleFile()));
    }

    QString Path(const QString& name) const { return folder.path() + u'/' + name; }

    static void ExpectDone(const CliRun& run, const char* what) {
        EXPECT_TRUE(run.finished) << what;
        EXPECT_EQ(run.exitCode, 0) << what << ": " << run.err.toStdString();
    }

    // What a read gave back, compared with what was written.
    static void ExpectReadBack(const QString& readFile) {
        const QByteArray read = ReadFileBytes(readFile);
        ASSERT_EQ(read.size(), kSavedSize);
        const QByteArray expected = DongleFile().left(kHighestDataAddress);
        EXPECT_TRUE(read.left(kHighestDataAddress) == expected)
            << "first difference at "
            << std::mismatch(expected.begin(), expected.end(), read.begin()).first -
                   expected.begin();
    }

    QTemporaryDir folder;
    QString source;
};

struct VirtualKind {
    const char* name;
};

void PrintTo(const VirtualKind& kind, std::ostream* os) {
    *os << kind.name;
}

class VirtualRoundTripTest : public RoundTripTest,
                             public ::testing::WithParamInterface<VirtualKind> {};

// The write leaves the dongle in a file (save=), and a second run reads that dongle (image=).
TEST_P(VirtualRoundTripTest, WriteThenReadGivesTheFileBack) {
    const QString kind = QString::fromLatin1(GetParam().name);
    const QString erased = Path(QStringLiteral("erased.dng"));
    ASSERT_TRUE(WriteFileBytes(erased, {}));
    const QString dongle = Path(QStringLiteral("dongle.dng"));
    const QString target = Path(QStringLiteral("read.dng"));

    ExpectDone(RunCli({QStringLiteral("write"), QStringLiteral("--port"),
                       QStringLiteral("sim:%1?image=%2&save=%3").arg(kind, erased, dongle),
                       QStringLiteral("--yes"), source},
                      kBoundSeconds),
               "write");
    ExpectDone(RunCli({QStringLiteral("read"), QStringLiteral("--port"),
                       QStringLiteral("sim:%1?image=%2").arg(kind, dongle), QStringLiteral("--yes"),
                       target},
                      kBoundSeconds),
               "read");

    ExpectReadBack(target);
}

INSTANTIATE_TEST_SUITE_P(Devices, VirtualRoundTripTest,
                         ::testing::Values(VirtualKind{"direct"}, VirtualKind{"ostrabox"}),
                         [](const ::testing::TestParamInfo<VirtualKind>& info) {
                             return std::string(info.param.name);
                         });

// One simulator process serves both runs: the read finds what the write left in its memory.
TEST_F(RoundTripTest, WriteThenReadAgainstOneRunningOstraboxOnATerminal) {
    const QString erased = Path(QStringLiteral("erased.dng"));
    ASSERT_TRUE(WriteFileBytes(erased, {}));
    DeviceOnTerminal device;
    const QString terminal =
        device.Start({QStringLiteral("ostrabox"), QStringLiteral("--image"), erased});
    ASSERT_FALSE(terminal.isEmpty()) << "marquell-devsim ostrabox did not come up";
    const QString target = Path(QStringLiteral("read.dng"));

    ExpectDone(RunCli({QStringLiteral("write"), QStringLiteral("--port"), terminal,
                       QStringLiteral("--yes"), source},
                      kBoundSeconds),
               "write");
    ExpectDone(RunCli({QStringLiteral("read"), QStringLiteral("--port"), terminal,
                       QStringLiteral("--yes"), target},
                      kBoundSeconds),
               "read");

    ExpectReadBack(target);
}

}  // namespace
