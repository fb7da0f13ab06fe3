// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs' output and records go when that place is not a plain file on a disk with
// room: standard descriptors that were closed when the program started, a log on a full disk or
// beyond the file size limit, a log FIFO nobody opens or whose reader goes away, a stdout pipe
// without a reader. A record that cannot be written fails the run with its reason; nothing ends a
// run without its record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "CliProcess.h"

namespace {

constexpr int kBoundSeconds = 60;

// A run of `program` whose child is prepared by `inChild` (between fork and exec).
CliRun RunPrepared(const QString& program, const QStringList& arguments,
                   const std::function<void()>& inChild) {
    return RunProgram(program, arguments, kBoundSeconds, QProcessEnvironment::systemEnvironment(),
                      inChild);
}

bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

class OutputBreakTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(WriteFileBytes(Path("in.dng"), SampleDongleBytes().left(16 * 1024)));
    }
    QString Path(const QString& name) const { return m_folder.filePath(name); }
    // A virtual Ostrabox whose dongle is saved to Path(`saved`) when its port closes.
    QString Adapter(const QString& saved) const {
        return QStringLiteral("--port=sim:ostrabox?save=") + Path(saved);
    }

    QTemporaryDir m_folder;
};

// --- Records that cannot be written -------------------------------------------------------------

struct LostRecordCase {
    const char* name;
    // The option that names where the records go, its target in the test's folder ("" for a
    // device path given as it is).
    const char* option;
    const char* target;
    int exitStatus;
    const char* said;  // on stderr
};

void PrintTo(const LostRecordCase& c, std::ostream* os) {
    *os << c.name;
}

class LostRecordTest : public OutputBreakTest,
                       public testing::WithParamInterface<LostRecordCase> {};

TEST_P(LostRecordTest, TheRunFailsWithItsReason) {
    const LostRecordCase& c = GetParam();
    const QString target =
        QLatin1String(c.target).startsWith(u'/') ? QLatin1String(c.target) : Path(c.target);
    std::function<void()> inChild;
    std::unique_ptr<QProcess> reader;
    if (QLatin1String(c.name) == QLatin1String("RecordsBeyondTheFileSizeLimit")) {
        // The records file has grown to the limit: its next line is refused (EFBIG).
        ASSERT_TRUE(WriteFileBytes(target, QByteArray(60'000, 'x') + '\n'));
        inChild = [] {
            const rlimit limit{60'200, 60'200};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    } else if (QLatin1String(c.target).startsWith(QLatin1String("fifo"))) {
        ASSERT_TRUE(MakeFifo(target));
    }
    if (QLatin1String(c.name) == QLatin1String("LogFifoWhoseReaderLeaves")) {
        // Takes the first lines and goes.
        reader = std::make_unique<QProcess>();
        reader->start(QStringLiteral("head"),
                      {QStringLiteral("-c"), QStringLiteral("100"), target});
        ASSERT_TRUE(reader->waitForStarted());
    }
    const CliRun run = RunPrepared(
        CliPath(),
        {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--json"),
         QLatin1String(c.option), target, Adapter(QStringLiteral("after.dng")), Path("in.dng")},
        inChild);
    ASSERT_TRUE(run.finished) << "ended by a signal or still running\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitStatus) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.said))) << run.err.toStdString();
    // The JSON object says why as well.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"exitStatus\": %1").arg(c.exitStatus).toUtf8()))
        << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LostRecordTest,
    testing::Values(
        LostRecordCase{"LogOnAFullDisk", "--log", "/dev/full", 130,
                       "Error: A record of this run could not be written: /dev/full: No space "
                       "left on device"},
        LostRecordCase{"RecordsBeyondTheFileSizeLimit", "--records", "records.jsonl", 130,
                       "records.jsonl: File too large"},
        LostRecordCase{"LogFifoWhoseReaderLeaves", "--log", "fifo-read", 130,
                       "fifo-read: Broken pipe"}),
    [](const testing::TestParamInfo<LostRecordCase>& info) {
        return std::string(info.param.name);
    });

// A FIFO that nobody opens keeps the run waiting as long as a dongle file may wait for its reader,
// and no longer; the program says why.
TEST_F(OutputBreakTest, ALogFifoNobodyOpensIsWaitedForTenSeconds) {
    ASSERT_TRUE(MakeFifo(Path("fifo")));
    const CliRun run =
        RunPrepared(CliPath(),
                    {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--log"),
                     Path("fifo"), Adapter(QStringLiteral("after.dng")), Path("in.dng")},
                    {});
    ASSERT_TRUE(run.finished) << "still waiting";
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot open the log file ") + Path("fifo") +
                                 QStringLiteral(": no reader came for 10 seconds")))
        << run.err.toStdString();
    EXPECT_GE(run.ms, 9'500);
    // Nothing reached a dongle without its record.
    EXPECT_FALSE(QFile::exists(Path("after.dng")));
}

// stdout a pipe whose reader is gone: printing the header fails, and the write goes on to its end
// and its record instead of ending by the signal such a write raises.
TEST_F(OutputBreakTest, AStdoutWithoutReaderEndsNothingButItsOwnLines) {
    const CliRun run =
        RunPrepared(CliPath(),
                    {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--log"),
                     Path("log"), Adapter(QStringLiteral("after.dng")), Path("in.dng")},
                    [] {
                        int ends[2];
                        if (::pipe(ends) == 0) {
                            ::close(ends[0]);
                            ::dup2(ends[1], STDOUT_FILENO);
                            ::close(ends[1]);
                        }
                    });
    ASSERT_TRUE(run.finished) << "ended by a signal\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path("log"))).contains(" result=16 name=rcOk "));
    EXPECT_EQ(ReadFileBytes(Path("after.dng")).left(16 * 1024), ReadFileBytes(Path("in.dng")));
}

// --- Standard descriptors closed at the start ---------------------------------------------------

struct ClosedStreamCase {
    const char* name;
    const char* program;  // under the build folder
    QStringList arguments;
    int descriptor;
};

void PrintTo(const ClosedStreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStreamTest : public OutputBreakTest,
                         public testing::WithParamInterface<ClosedStreamCase> {};

// Whatever the program opens itself later gets a descriptor of its own: the one that was closed
// is /dev/null from the start, so no log line lands in a pipe, a port or a file.
TEST_P(ClosedStreamTest, TheDescriptorIsDevNull) {
    const ClosedStreamCase& c = GetParam();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The window keeps its settings here, not beside the build's program.
    environment.insert(QStringLiteral("MARQUELL_CONFIG_DIR"), m_folder.path());
    process.setProcessEnvironment(environment);
    const int descriptor = c.descriptor;
    process.setChildProcessModifier([descriptor] { ::close(descriptor); });
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QStringLiteral("%DIR%"), m_folder.path());
    process.start(QStringLiteral(MARQUELL_BINARY_DIR "/") + QLatin1String(c.program), arguments);
    ASSERT_TRUE(process.waitForStarted());
    const QString link = QStringLiteral("/proc/%1/fd/%2").arg(process.processId()).arg(descriptor);
    QString target;
    QElapsedTimer clock;
    clock.start();
    // Until the program's own first line has run; then the descriptor stays what it is.
    while (clock.elapsed() < 5000 && process.state() == QProcess::Running) {
        target = QFile::symLinkTarget(link);
        if (!target.isEmpty() && clock.elapsed() > 1000) {
            break;
        }
        process.waitForFinished(100);
    }
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_EQ(target, QStringLiteral("/dev/null"));
    process.terminate();
    process.waitForFinished(10000);
}

const QStringList kWaitingStation = {
    QStringLiteral("write"), QStringLiteral("--station"),
    QStringLiteral("--port=sim:ostrabox?dongles=blank&gap=3600000"),
    QStringLiteral("%DIR%/in.dng")};

INSTANTIATE_TEST_SUITE_P(
    Programs, ClosedStreamTest,
    testing::Values(ClosedStreamCase{"CliStdin", "cli/marquell-cli", kWaitingStation, 0},
                    ClosedStreamCase{"CliStdout", "cli/marquell-cli", kWaitingStation, 1},
                    ClosedStreamCase{"CliStderr", "cli/marquell-cli", kWaitingStation, 2},
                    ClosedStreamCase{"DevsimStdin", "sim/marquell-devsim", {"ostrabox"}, 0},
                    ClosedStreamCase{"DevsimStdout", "sim/marquell-devsim", {"ostrabox"}, 1},
                    ClosedStreamCase{"DevsimStderr", "sim/marquell-devsim", {"ostrabox"}, 2},
                    ClosedStreamCase{"WindowStdin", "app/marquell", {}, 0},
                    ClosedStreamCase{"WindowStdout", "app/marquell", {}, 1},
                    ClosedStreamCase{"WindowStderr", "app/marquell", {}, 2}),
    [](const testing::TestParamInfo<ClosedStreamCase>& info) {
        return std::string(info.param.name);
    });

// What a closed stderr cost before: every log line written into the program's own interrupt pipe.
// With it closed the write runs to its end.
TEST_F(OutputBreakTest, AWriteWithStderrClosedRunsToItsEnd) {
    const CliRun run =
        RunPrepared(CliPath(),
                    {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--log"),
                     Path("log"), Adapter(QStringLiteral("after.dng")), Path("in.dng")},
                    [] { ::close(STDERR_FILENO); });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path("log"))).contains(" result=16 name=rcOk "));
    EXPECT_EQ(ReadFileBytes(Path("after.dng")).left(16 * 1024), ReadFileBytes(Path("in.dng")));
}

}  // namespace
