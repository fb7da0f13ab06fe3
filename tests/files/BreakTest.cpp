// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli on what a tester set on breaking it gave it: FIFOs, pipes and devices where a file
// was expected, links, folders that take no new files, files that cannot go where they were sent,
// a dongle without a header, a line that corrupts bytes, Ctrl-C at the wrong moment. Each case
// checks what the user is left with: the exit status, the words on stderr, the user's file, the
// dongle, and that the program ended by itself.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "CliProcess.h"
#include "HeaderBuilder.h"

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
constexpr int kBoundSeconds = 60;
// A wait for a FIFO's other end gives up after 10 s; a run with one such wait ends well before
// this.
constexpr int kFifoBoundSeconds = 30;

const QString kCannotWrite = QStringLiteral("Error: Cannot write dongle file!");
const QString kCannotOpen = QStringLiteral("Error: Dongle file cannot be opened!");
const QString kCannotRead = QStringLiteral("Error: Cannot read dongle file!");
const QString kReady = QStringLiteral("File is ready.");

bool IsRoot() {
    return ::geteuid() == 0;
}

// The kind of file a path names, links followed or not.
mode_t Kind(const QString& path, bool followLinks) {
    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    const int result =
        followLinks ? ::stat(native.constData(), &status) : ::lstat(native.constData(), &status);
    return result == 0 ? (status.st_mode & S_IFMT) : 0;
}

bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A character device node of the kind (major, minor) in the test's own folder: only root may make
// one. The tests never point the program at the system's own /dev nodes.
bool MakeCharacterDevice(const QString& path, unsigned major, unsigned minor) {
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(major, minor)) == 0;
}

bool CanUnshareMounts() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

// Runs a shell script, its arguments as $1 …, with marquell-cli as "$CLI"; through `prefix` (such
// as unshare -m) when one is given.
CliRun Script(const QString& script, const QStringList& arguments, int boundSeconds,
              const QStringList& prefix = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CLI"), CliPath());
    QStringList command =
        prefix +
        QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} +
        arguments;
    const QString program = command.takeFirst();
    return RunProgram(program, command, boundSeconds, environment);
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

class BreakTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString Path(const QString& name) const { return m_folder.filePath(name); }

    // The simulated Ostrabox with the sample dongle; what the dongle holds when the port closes
    // goes to Path("dongle-after.dng").
    QString DongleSavingTo() const {
        return QStringLiteral("sim:ostrabox?save=") + Path(QStringLiteral("dongle-after.dng"));
    }
    QByteArray DongleAfter() const {
        return ReadFileBytes(Path(QStringLiteral("dongle-after.dng")));
    }

    QTemporaryDir m_folder;
};

// --- Saves into what is not a regular file ------------------------------------------------------

TEST_F(BreakTest, ReadIntoAFifoFeedsItsReaderAndKeepsTheFifo) {
    const QString fifo = Path(QStringLiteral("fifo"));
    const QString copy = Path(QStringLiteral("copy.dng"));
    ASSERT_TRUE(MakeFifo(fifo));
    // The reader comes a moment after the program, as from another terminal.
    const CliRun run = Script(QStringLiteral("(sleep 1; cat \"$1\" > \"$2\") & reader=$!\n"
                                             "\"$CLI\" read --yes --port sim:ostrabox \"$1\"\n"
                                             "status=$?\n"
                                             "wait $reader\n"
                                             "exit $status\n"),
                              {fifo, copy}, kFifoBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(kReady)) << run.err.toStdString();
    EXPECT_EQ(ReadFileBytes(copy), SampleDongleBytes());
    EXPECT_EQ(Kind(fifo, false), static_cast<mode_t>(S_IFIFO)) << "the FIFO was replaced";
}

TEST_F(BreakTest, ReadIntoAFifoNobodyReadsEndsWithTheSaveError) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeFifo(fifo));
    const CliRun run = RunCli({QStringLiteral("read"), QStringLiteral("--yes"),
                               QStringLiteral("--port"), QStringLiteral("sim:ostrabox"), fifo},
                              kFifoBoundSeconds);
    ASSERT_TRUE(run.finished) << "still waiting for a reader\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(kCannotWrite)) << run.err.toStdString();
    EXPECT_EQ(Kind(fifo, false), static_cast<mode_t>(S_IFIFO));
}

// The reader takes a few bytes and goes: the save fails with its message, and the program is not
// ended by the signal a write into a pipe without a reader raises.
TEST_F(BreakTest, ReadIntoAFifoWhoseReaderQuitsEarlyEndsWithTheSaveError) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeFifo(fifo));
    const CliRun run =
        Script(QStringLiteral("head -c 100 \"$1\" > /dev/null &\n"
                              "exec \"$CLI\" read --yes --port sim:ostrabox \"$1\"\n"),
               {fifo}, kFifoBoundSeconds);
    ASSERT_TRUE(run.finished) << "ended by a signal\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(kCannotWrite)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(kReady));
}

TEST_F(BreakTest, ReadToStdoutGivesTheBytesOnStdout) {
    const CliRun run =
        RunCli({QStringLiteral("read"), QStringLiteral("--yes"), QStringLiteral("--port"),
                QStringLiteral("sim:ostrabox"), QStringLiteral("/dev/stdout")},
               kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The header comes first on stdout, then the dongle file.
    EXPECT_TRUE(run.out.endsWith(SampleDongleBytes())) << run.out.size() << " bytes on stdout";
}

struct DeviceCase {
    const char* name;
    unsigned major;
    unsigned minor;
    int exitCode;
    const char* message;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestDevice : public BreakTest, public testing::WithParamInterface<DeviceCase> {};

// A copy of /dev/null or /dev/full made with mknod in the test's folder stands for the device: a
// save must write into it and leave it a device, never rename a file over it.
TEST_P(BreakTestDevice, ReadIntoACharacterDeviceWritesIntoItAndKeepsIt) {
    if (!IsRoot()) {
        GTEST_SKIP() << "only root may make a device node";
    }
    const DeviceCase& c = GetParam();
    const QString node = Path(QStringLiteral("device"));
    ASSERT_TRUE(MakeCharacterDevice(node, c.major, c.minor));
    const CliRun run = RunCli({QStringLiteral("read"), QStringLiteral("--yes"),
                               QStringLiteral("--port"), QStringLiteral("sim:ostrabox"), node},
                              kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    EXPECT_EQ(Kind(node, false), static_cast<mode_t>(S_IFCHR)) << "the device was replaced";
    EXPECT_EQ(FilesIn(m_folder.path()), QStringList{QStringLiteral("device")});
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, BreakTestDevice,
    testing::Values(DeviceCase{"Null", 1, 3, 0, "File is ready."},
                    // Every write fails with "no space left".
                    DeviceCase{"Full", 1, 7, 130, "Error: Cannot write dongle file!"}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST_F(BreakTest, ReadThroughLinksReplacesTheFileTheyNameAndKeepsTheLinks) {
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("files"))));
    const QString file = Path(QStringLiteral("files/backup.dng"));
    ASSERT_TRUE(WriteFileBytes(file, Pattern(5000, 1)));
    // A relative link, and a link to that link.
    ASSERT_EQ(::symlink("files/backup.dng", QFile::encodeName(Path("link.dng")).constData()), 0);
    ASSERT_EQ(::symlink("link.dng", QFile::encodeName(Path("link2.dng")).constData()), 0);
    // A link that names a file not there yet: the save creates that file.
    ASSERT_EQ(::symlink("files/new.dng", QFile::encodeName(Path("dangling.dng")).constData()), 0);

    for (const QString& name : {QStringLiteral("link2.dng"), QStringLiteral("dangling.dng")}) {
        SCOPED_TRACE(name.toStdString());
        const CliRun run =
            RunCli({QStringLiteral("read"), QStringLiteral("--yes"), QStringLiteral("--port"),
                    QStringLiteral("sim:ostrabox"), Path(name)},
                   kBoundSeconds);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(Kind(Path(name), false), static_cast<mode_t>(S_IFLNK)) << "the link was replaced";
    }
    EXPECT_EQ(ReadFileBytes(file), SampleDongleBytes());
    EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("files/new.dng"))), SampleDongleBytes());
    EXPECT_EQ(Kind(Path(QStringLiteral("link.dng")), false), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(FilesIn(Path(QStringLiteral("files"))),
              QStringList({QStringLiteral("backup.dng"), QStringLiteral("new.dng")}));
}

// --- A folder that takes no new files ----------------------------------------------------------

struct ClosedFolderCase {
    const char* name;
    int limitBlocks;  // a file size limit in 512-byte blocks while the program runs; 0: none
    bool saved;       // the dongle's bytes end up in the file
};

void PrintTo(const ClosedFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestClosedFolder : public BreakTest,
                              public testing::WithParamInterface<ClosedFolderCase> {};

// The folder of an existing, writable dongle file takes no new files: for a user, a folder without
// write permission; for root, whom permissions do not stop, a file system without a free inode (a
// tmpfs in a mount namespace). The save falls back to overwriting the file, and says so; a lack of
// room (here a file size limit smaller than the new file) shows before the old content is touched.
TEST_P(BreakTestClosedFolder, ExistingFileIsOverwrittenInPlace) {
    const ClosedFolderCase& c = GetParam();
    const QByteArray old = Pattern(50000, 2);
    const QString shelf = Path(QStringLiteral("shelf"));
    const QString out = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(shelf));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString oldCopy = Path(QStringLiteral("old.dng"));
    ASSERT_TRUE(WriteFileBytes(oldCopy, old));

    // $1 shelf, $2 the old file, $3 the limit, $4 where the results are copied to.
    const QString run = QStringLiteral(
        "( if [ \"$3\" -gt 0 ]; then ulimit -f \"$3\"; fi\n"
        "  exec \"$CLI\" read --yes --port sim:ostrabox \"$1/target.dng\" )\n"
        "status=$?\n"
        "ls -A \"$1\" > \"$4/listing\"\n"
        "cp \"$1/target.dng\" \"$4/target.dng\"\n"
        "exit $status\n");
    CliRun result;
    if (IsRoot()) {
        if (!CanUnshareMounts()) {
            GTEST_SKIP() << "root may create files anywhere, and no mount namespace is allowed";
        }
        const QString script = QStringLiteral(
                                   "mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs \"$1\" || exit 97\n"
                                   "cp \"$2\" \"$1/target.dng\" || exit 98\n"
                                   "touch \"$1/probe\" 2>/dev/null && exit 96\n") +
                               run;
        result = Script(script, {shelf, oldCopy, QString::number(c.limitBlocks), out},
                        kBoundSeconds, {QStringLiteral("unshare"), QStringLiteral("-m")});
        ASSERT_NE(result.exitCode, 97) << "tmpfs cannot be mounted here";
        ASSERT_NE(result.exitCode, 96) << "the file system still took a new file";
    } else {
        ASSERT_TRUE(QFile::copy(oldCopy, shelf + QStringLiteral("/target.dng")));
        ASSERT_EQ(::chmod(QFile::encodeName(shelf).constData(), 0555), 0);
        result = Script(run, {shelf, oldCopy, QString::number(c.limitBlocks), out}, kBoundSeconds);
        ::chmod(QFile::encodeName(shelf).constData(), 0755);
    }
    ASSERT_TRUE(result.finished) << result.err.toStdString();

    if (c.saved) {
        EXPECT_TRUE(
            result.err.contains(QStringLiteral("The folder takes no new files: the file is "
                                               "overwritten in place, which is not atomic")))
            << result.err.toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(kReady));
        EXPECT_EQ(ReadFileBytes(out + QStringLiteral("/target.dng")), SampleDongleBytes());
    } else {
        EXPECT_EQ(result.exitCode, 130) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(kCannotWrite)) << result.err.toStdString();
        EXPECT_EQ(ReadFileBytes(out + QStringLiteral("/target.dng")), old);
    }
    EXPECT_EQ(QString::fromUtf8(ReadFileBytes(out + QStringLiteral("/listing"))),
              QStringLiteral("target.dng\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakTestClosedFolder,
    testing::Values(ClosedFolderCase{"Saved", 0, true},
                    // 64 KiB: room for the old 50000 bytes, not for the dongle's 192 KiB.
                    ClosedFolderCase{"NoRoomForTheNewFile", 128, false}),
    [](const testing::TestParamInfo<ClosedFolderCase>& info) {
        return std::string(info.param.name);
    });

// --- A dongle without a valid header ----------------------------------------------------------

struct BlankReadCase {
    const char* name;
    QStringList options;
    int exitCode;
    const char* message;
    qsizetype savedBytes;  // -1: the user's file stays as it was
};

void PrintTo(const BlankReadCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestBlankRead : public BreakTest, public testing::WithParamInterface<BlankReadCase> {};

// The dongle's header is erased, but the dongle may hold data behind it: without a chosen size
// nothing is known to read, and the user's backup must not be replaced by an empty file.
TEST_P(BreakTestBlankRead, NothingReplacesTheBackup) {
    const BlankReadCase& c = GetParam();
    const QString image = Path(QStringLiteral("erased-header.dng"));
    QByteArray dongle = SampleDongleBytes();
    dongle.replace(0, 4096, QByteArray(4096, char(0xFF)));
    ASSERT_TRUE(WriteFileBytes(image, dongle));
    const QString target = Path(QStringLiteral("backup.dng"));
    const QByteArray backup = Pattern(5000, 3);
    ASSERT_TRUE(WriteFileBytes(target, backup));

    const CliRun run = RunCli(
        QStringList{QStringLiteral("read"), QStringLiteral("--yes"), QStringLiteral("--port"),
                    QStringLiteral("sim:ostrabox?image=") + image} +
            c.options + QStringList{target},
        kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    if (c.savedBytes < 0) {
        EXPECT_FALSE(run.err.contains(kReady));
        EXPECT_EQ(ReadFileBytes(target), backup);
    } else {
        EXPECT_EQ(ReadFileBytes(target), dongle.left(c.savedBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakTestBlankRead,
    testing::Values(BlankReadCase{"WithoutSize",
                                  {},
                                  133,
                                  "Error: The dongle holds no valid header, so the amount to read "
                                  "is unknown; nothing was saved.",
                                  -1},
                    BlankReadCase{"WithSize", {"--size", "8"}, 0, "File is ready.", 8192}),
    [](const testing::TestParamInfo<BlankReadCase>& info) { return std::string(info.param.name); });

// --- Files that cannot go into the dongle ----------------------------------------------------

struct UnfitFileCase {
    const char* name;
    int size;  // the file: the sample's start, then a pattern up to this size
    int exitCode;
    QStringList messages;
};

void PrintTo(const UnfitFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestUnfitFile : public BreakTest, public testing::WithParamInterface<UnfitFileCase> {};

// Refused before the first erase: the dongle keeps what it held.
TEST_P(BreakTestUnfitFile, RefusedBeforeTheDongleIsErased) {
    const UnfitFileCase& c = GetParam();
    const QString file = Path(QStringLiteral("in.dng"));
    QByteArray bytes = SampleDongleBytes().left(c.size);
    bytes += Pattern(c.size - bytes.size(), 4);
    ASSERT_TRUE(WriteFileBytes(file, bytes));

    const CliRun run = RunCli({QStringLiteral("write"), QStringLiteral("--yes"),
                               QStringLiteral("--port"), DongleSavingTo(), file},
                              kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    for (const QString& message : c.messages) {
        EXPECT_TRUE(run.err.contains(message)) << message.toStdString() << "\n"
                                               << run.err.toStdString();
    }
    EXPECT_FALSE(run.err.contains(QStringLiteral("Erasing dongle memory")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("Dongle is ready.")));
    EXPECT_EQ(DongleAfter().left(SampleDongleBytes().size()), SampleDongleBytes())
        << "the dongle changed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BreakTestUnfitFile,
    testing::Values(
        UnfitFileCase{"Empty",
                      0,
                      129,
                      {"The file is empty: nothing is written to the dongle.",
                       "Error: Cannot read dongle file!"}},
        UnfitFileCase{"OneByteMoreThanTheDongle",
                      1024 * 1024 + 1,
                      26,
                      {"The file does not fit into the dongle (file size / dongle size): "
                       "100001 / 100000",
                       "Error: Wrong command parameters called!"}},
        UnfitFileCase{"AsLargeAsTheImage",
                      4 * 1024 * 1024,
                      26,
                      {"The file does not fit into the dongle (file size / dongle size): "
                       "400000 / 100000"}}),
    [](const testing::TestParamInfo<UnfitFileCase>& info) { return std::string(info.param.name); });

TEST_F(BreakTest, EmptyActionListIsAUsageError) {
    for (const QString& list : {QString(), QStringLiteral(","), QStringLiteral(" , ")}) {
        SCOPED_TRACE(list.toStdString());
        const CliRun run =
            RunCli({QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--actions"),
                    list, QStringLiteral("--port"), DongleSavingTo(), kSample},
                   kBoundSeconds);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("--actions"))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Dongle is ready.")));
    }
}

// --- Control files whose machine range cannot be programmed -----------------------------------

struct RangeCase {
    const char* name;
    quint32 start;
    quint32 end;
    int size;  // bytes of the sample file taken
    const char* message;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestControlRange : public BreakTest, public testing::WithParamInterface<RangeCase> {};

// The sample file with another machine range: refused with what is wrong with it, before the
// control is even asked for, so it is never erased.
TEST_P(BreakTestControlRange, RefusedBeforeTheControlIsErased) {
    const RangeCase& c = GetParam();
    QByteArray bytes = SampleDongleBytes().left(c.size);
    HeaderBuilder::Of(bytes).MachineRange(c.start, c.end).Into(bytes);
    const QString file = Path(QStringLiteral("program.dng"));
    ASSERT_TRUE(WriteFileBytes(file, bytes));

    const CliRun run =
        RunCli({QStringLiteral("control-write"), QStringLiteral("--yes"), QStringLiteral("--port"),
                QStringLiteral("sim:zrc3?erase-ms=50"), file},
               kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 129) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Wrong control type")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("Please plug in Control")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("Erasing control memory")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("Control is ready!")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BreakTestControlRange,
    testing::Values(
        RangeCase{"Empty", 0x1000, 0x1000, 0x30000,
                  "Error: The machine range of the file is empty: 001000 .. 001000"},
        RangeCase{"StartAboveEnd", 0x2000, 0x1000, 0x30000,
                  "Error: The machine range of the file starts above its end: 002000 .. 001000"},
        RangeCase{"EndBeyondTheFile", 0x1000, 0x40000, 0x30000,
                  "Error: The machine range of the file ends beyond the end of the file (range "
                  "end / file size): 040000 / 030000"},
        RangeCase{"OnlyAHeader", 0x1000, 0x2FFFF, 4096,
                  "Error: The file holds only a header and no machine program."}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// --- Dongle files that are not regular files ---------------------------------------------------

struct SourceCase {
    const char* name;
    QStringList command;  // "FILE" stands for the source, "PORT" for the dongle
    const char* script;   // run with $1 = the source, $2 = the sample; "" for no feeder
    int exitCode;
    QStringList messages;
    bool dongleIsTheSample;  // the dongle ends with the sample's bytes (or kept them)
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestSource : public BreakTest, public testing::WithParamInterface<SourceCase> {};

// `source` in each case: a FIFO (made here), a folder, or what the script names.
TEST_P(BreakTestSource, EndsByItselfWithTheFileOrItsError) {
    const SourceCase& c = GetParam();
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeFifo(fifo));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.dng"))));
    // An erased dongle, so that a successful write shows.
    const QString erased = Path(QStringLiteral("erased.dng"));
    ASSERT_TRUE(WriteFileBytes(erased, {}));

    QStringList command;
    for (const QString& argument : c.command) {
        if (argument == QLatin1String("FIFO")) {
            command << fifo;
        } else if (argument == QLatin1String("FOLDER")) {
            command << Path(QStringLiteral("folder.dng"));
        } else if (argument == QLatin1String("PORT")) {
            command << DongleSavingTo() + QStringLiteral("&image=") + erased;
        } else {
            command << argument;
        }
    }
    QString script = QLatin1String(c.script);
    script += QStringLiteral("exec \"$CLI\" \"$@\"\n");
    const CliRun run = Script(QStringLiteral("fifo=\"$1\"; sample=\"$2\"; shift 2\n") + script,
                              QStringList{fifo, kSample} + command, kFifoBoundSeconds);
    ASSERT_TRUE(run.finished) << "no end by itself\n" << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    for (const QString& message : c.messages) {
        EXPECT_TRUE(run.err.contains(message)) << message.toStdString() << "\n"
                                               << run.err.toStdString();
    }
    if (c.dongleIsTheSample) {
        EXPECT_EQ(DongleAfter().left(SampleDongleBytes().size()), SampleDongleBytes());
    }
    EXPECT_EQ(Kind(fifo, false), static_cast<mode_t>(S_IFIFO));
}

const QString kNoData = QStringLiteral("No data came from the file for 10 seconds: ");

INSTANTIATE_TEST_SUITE_P(
    Sources, BreakTestSource,
    testing::Values(
        SourceCase{
            "InfoFromAFifoNobodyWrites", {"info", "FIFO"}, "", 128, {kNoData, kCannotOpen}, false},
        SourceCase{"WriteFromAFifoNobodyWrites",
                   {"write", "--yes", "--port", "PORT", "FIFO"},
                   "",
                   128,
                   {kNoData, kCannotOpen, kCannotRead},
                   false},
        SourceCase{"WriteFromAFifoItsWriterFeedsLate",
                   {"write", "--yes", "--port", "PORT", "FIFO"},
                   "(sleep 2; cat \"$sample\" > \"$fifo\") &\n",
                   0,
                   {"Dongle is ready."},
                   true},
        SourceCase{"WriteFromAPipe",
                   {"write", "--yes", "--port", "PORT", "/dev/stdin"},
                   "cat \"$sample\" | ",
                   0,
                   {"Dongle is ready."},
                   true},
        SourceCase{"InfoFromAPipe", {"info", "/dev/stdin"}, "cat \"$sample\" | ", 0, {}, false},
        SourceCase{
            "WriteFromADeviceThatNeverEnds",
            {"write", "--yes", "--port", "PORT", "/dev/zero"},
            "",
            129,
            {"The file is larger than a dongle image can be (4 MiB): /dev/zero", kCannotRead},
            false},
        SourceCase{"InfoOfAFolder",
                   {"info", "FOLDER"},
                   "",
                   128,
                   {"This is a folder, not a dongle file: ", kCannotOpen},
                   false}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Whether process `pid` stands stopped (by a signal) within the bound.
bool WaitUntilStopped(qint64 pid) {
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    for (int i = 0; i < kBoundSeconds * 100; ++i) {
        const QByteArray line = ReadFileBytes(stat);
        // pid (name) state …: the state follows the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && line.mid(close + 2, 1) == "T") {
            return true;
        }
        ::usleep(10'000);
    }
    return false;
}

// --- A stop request during the save -----------------------------------------------------------

// Ctrl-C once the read is done and the file is being written: the save cannot be stopped and ends
// as it would have, so the log must not end in "Action stopped!" after the file was reported
// ready. A preloaded library (see tests/faults/StopInSave.cpp) holds the program at its third
// write to the file, where the interrupt is sent.
TEST_F(BreakTest, CtrlCDuringTheSaveChangesNothingAndIsNotReported) {
    const QString out = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString target = out + QStringLiteral("/target.dng");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MARQUELL_STOP_IN_SAVE));
    environment.insert(QStringLiteral("MARQUELL_STOP_UNDER"), QFileInfo(out).canonicalFilePath());
    environment.insert(QStringLiteral("MARQUELL_STOP_AT"), QStringLiteral("write:3"));
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    process.start(CliPath(), {QStringLiteral("read"), QStringLiteral("--yes"),
                              QStringLiteral("--port"), QStringLiteral("sim:ostrabox"), target});
    QByteArray err;
    while (!err.contains("stopped at write:3\n") &&
           process.waitForReadyRead(kBoundSeconds * 1000)) {
        err += process.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("stopped at write:3\n")) << err.toStdString();
    // The line comes just before the process stops itself; a SIGCONT sent before that would be
    // lost.
    ASSERT_TRUE(WaitUntilStopped(process.processId())) << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
    ASSERT_TRUE(process.waitForFinished(kBoundSeconds * 1000));
    err += process.readAllStandardError();
    const QString log = QString::fromUtf8(err);

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(kReady)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Action finished successfully.")));
    EXPECT_FALSE(log.contains(QStringLiteral("Action stopped!"))) << log.toStdString();
    EXPECT_EQ(ReadFileBytes(target), SampleDongleBytes());
}

// --- A line that corrupts bytes -----------------------------------------------------------------

struct VerifyCase {
    const char* name;
    const char* fault;
    bool verify;
    int exitCode;
    const char* message;
    bool copyIsTheDongle;
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestVerifiedRead : public BreakTest, public testing::WithParamInterface<VerifyCase> {};

// The Ostrabox's replies carry no check: a byte changed on the line is saved as the dongle's.
// With --verify every page is read twice, and a page whose copies differ is read again.
TEST_P(BreakTestVerifiedRead, CopyIsTheDongleOrTheReadFails) {
    const VerifyCase& c = GetParam();
    const QString target = Path(QStringLiteral("copy.dng"));
    const QByteArray old = Pattern(5000, 5);
    ASSERT_TRUE(WriteFileBytes(target, old));
    QStringList arguments = {
        QStringLiteral("read"),   QStringLiteral("--yes"),
        QStringLiteral("--size"), QStringLiteral("64"),
        QStringLiteral("--port"), QStringLiteral("sim:ostrabox?fault=") + QLatin1String(c.fault)};
    if (c.verify) {
        arguments << QStringLiteral("--verify");
    }
    const CliRun run = RunCli(arguments << target, kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    const QByteArray dongle = SampleDongleBytes().left(64 * 1024);
    if (c.exitCode != 0) {
        EXPECT_EQ(ReadFileBytes(target), old);
    } else if (c.copyIsTheDongle) {
        EXPECT_EQ(ReadFileBytes(target), dongle);
    } else {
        EXPECT_NE(ReadFileBytes(target), dongle) << "the fault changed nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, BreakTestVerifiedRead,
    testing::Values(
        // Every third page reply has a byte changed.
        VerifyCase{"NoisyLine", "noise:3", true, 0,
                   "Pages that needed more than two reads: ", true},
        VerifyCase{"NoisyLineUnverified", "noise:3", false, 0, "File is ready.", false},
        // Every reply of page 20 has a byte changed, a different one each time.
        VerifyCase{"PageNeverTheSame", "noise:1:20", true, 28,
                   "A page never read the same twice in a row, at address 001400", false},
        // A byte of page 20 reads wrong on every other read, the same way each time: the
        // first and the third copy agree, and are wrong. Only two reads in a row count.
        VerifyCase{"CellWrongOnEveryOtherRead", "flaky:20", true, 28,
                   "A page never read the same twice in a row, at address 001400", false},
        VerifyCase{"CellWrongOnEveryOtherReadUnverified", "flaky:20", false, 0, "File is ready.",
                   false},
        // A byte that reads wrong the same way every time is beyond what reading twice can
        // catch: the read passes, and only the checksum shows it.
        VerifyCase{"ByteWrongEveryTime", "wrongread:5:9", true, 0,
                   "Pages that needed more than two reads: 0", false}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// --- A file shorter than the data range its header names ---------------------------------------

struct ShortFileCase {
    const char* name;
    QStringList command;    // "FILE" stands for the file, "PORT" for the dongle
    qsizetype fileBytes;    // the sample's first bytes
    bool dongleHoldsOther;  // the dongle starts with another program, else with the sample
    int exitCode;
    QStringList messages;
};

void PrintTo(const ShortFileCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestShortFile : public BreakTest, public testing::WithParamInterface<ShortFileCase> {};

const QString kShorterThanRange = QStringLiteral(
    "The file is shorter than the data range its header names: the rest of the range counts as "
    "erased (file end / range end): ");

// The sample's header names data up to 02FFFF. The bytes a shorter file does not reach count as
// erased up to there, for the write (its erase and verify reach that far, so no old data stays
// inside the range) and for verify, as they always did for the checksums.
TEST_P(BreakTestShortFile, TheRestOfTheRangeCountsAsErased) {
    const ShortFileCase& c = GetParam();
    const QByteArray sample = SampleDongleBytes();
    const QString file = Path(QStringLiteral("short.dng"));
    ASSERT_TRUE(WriteFileBytes(file, sample.left(c.fileBytes)));
    const QString image = Path(QStringLiteral("dongle-before.dng"));
    ASSERT_TRUE(WriteFileBytes(image, c.dongleHoldsOther ? Pattern(0x40000, 9) : sample));

    QStringList command;
    for (const QString& argument : c.command) {
        command << (argument == QLatin1String("FILE") ? file
                    : argument == QLatin1String("PORT")
                        ? DongleSavingTo() + QStringLiteral("&image=") + image
                        : argument);
    }
    const CliRun run = RunCli(command, kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    for (const QString& message : c.messages) {
        EXPECT_TRUE(run.err.contains(message)) << message.toStdString() << "\n"
                                               << run.err.toStdString();
    }
    if (c.command.first() != QLatin1String("write")) {
        return;
    }
    // The dongle holds the file, and erased bytes from its end to the end of the range.
    const QByteArray after = DongleAfter();
    ASSERT_GE(after.size(), 0x30000);
    EXPECT_EQ(after.left(c.fileBytes), sample.left(c.fileBytes));
    EXPECT_EQ(after.mid(c.fileBytes, 0x30000 - c.fileBytes),
              QByteArray(0x30000 - c.fileBytes, char(0xFF)))
        << "old data stayed inside the header's range";
    // So the dongle's checksum is the one the write reported.
    const CliRun info =
        RunCli({QStringLiteral("dongle-info"), QStringLiteral("--yes"), QStringLiteral("--port"),
                QStringLiteral("sim:ostrabox?image=") + Path(QStringLiteral("dongle-after.dng"))},
               kBoundSeconds);
    const QRegularExpression crc(QStringLiteral("CRC-32  = ([0-9A-F]{8})"));
    const QString written = crc.match(run.err).captured(1);
    EXPECT_FALSE(written.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(crc.match(info.err).captured(1), written) << info.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BreakTestShortFile,
    testing::Values(ShortFileCase{"WriteOverAnotherProgram",
                                  {"write", "--yes", "--port", "PORT", "FILE"},
                                  8192,
                                  true,
                                  0,
                                  {"File loaded:  max. address = 001FFF",
                                   kShorterThanRange + "001FFF / 02FFFF", "Dongle is ready."}},
                    ShortFileCase{"WriteWithItsOwnVerify",
                                  {"write", "--yes", "--actions", "erase,program,verify", "--port",
                                   "PORT", "FILE"},
                                  8192,
                                  true,
                                  0,
                                  {kShorterThanRange + "001FFF / 02FFFF", "Dongle is ready."}},
                    // The header alone against a dongle full of data: the data is what differs.
                    ShortFileCase{
                        "VerifyOfTheHeaderAlone",
                        {"verify", "--yes", "--port", "PORT", "FILE"},
                        4096,
                        false,
                        132,
                        {kShorterThanRange + "000FFF / 02FFFF", "Wrong byte: 001000  ->  \"FF\"",
                         "Error: Dongle data is wrong!"}}),
    [](const testing::TestParamInfo<ShortFileCase>& info) { return std::string(info.param.name); });

// --- One meaning per code ------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    QStringList command;  // "FILE" stands for the file of the case
    const char* file;     // "missing", "folder", "huge" (over 4 MiB) or "empty"
    int exitCode;
    const char* message;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestCodes : public BreakTest, public testing::WithParamInterface<CodeCase> {};

// The same trouble with the file gives the same code and message in every command: 128 a file
// that cannot be opened, 129 one that opened and cannot be used.
TEST_P(BreakTestCodes, TheSameTroubleGivesTheSameCodeInEveryCommand) {
    const CodeCase& c = GetParam();
    const QString kind = QLatin1String(c.file);
    const QString file = Path(QStringLiteral("the-file.dng"));
    if (kind == QLatin1String("folder")) {
        ASSERT_TRUE(QDir().mkpath(file));
    } else if (kind == QLatin1String("huge")) {
        ASSERT_TRUE(WriteFileBytes(file, SampleDongleBytes() + Pattern(4 * 1024 * 1024, 6)));
    } else if (kind == QLatin1String("empty")) {
        ASSERT_TRUE(WriteFileBytes(file, {}));
    }
    QStringList command;
    for (const QString& argument : c.command) {
        command << (argument == QLatin1String("FILE") ? file : argument);
    }
    const CliRun run = RunCli(command, kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, BreakTestCodes,
    testing::Values(
        CodeCase{"InfoMissing",
                 {"info", "FILE"},
                 "missing",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"WriteMissing",
                 {"write", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "missing",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"VerifyMissing",
                 {"verify", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "missing",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"ControlWriteMissing",
                 {"control-write", "--yes", "--port", "sim:zrc3", "FILE"},
                 "missing",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"DiffMissing",
                 {"diff", "FILE", MARQUELL_SOURCE_DIR "/resources/sample.dng"},
                 "missing",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{
            "InfoFolder", {"info", "FILE"}, "folder", 128, "Error: Dongle file cannot be opened!"},
        CodeCase{"WriteFolder",
                 {"write", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "folder",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"VerifyFolder",
                 {"verify", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "folder",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"ControlWriteFolder",
                 {"control-write", "--yes", "--port", "sim:zrc3", "FILE"},
                 "folder",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"DiffFolder",
                 {"diff", "FILE", MARQUELL_SOURCE_DIR "/resources/sample.dng"},
                 "folder",
                 128,
                 "Error: Dongle file cannot be opened!"},
        CodeCase{"WriteHuge",
                 {"write", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "huge",
                 129,
                 "Error: Cannot read dongle file!"},
        CodeCase{"VerifyHuge",
                 {"verify", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "huge",
                 129,
                 "Error: Cannot read dongle file!"},
        CodeCase{"ControlWriteHuge",
                 {"control-write", "--yes", "--port", "sim:zrc3", "FILE"},
                 "huge",
                 129,
                 "Error: Cannot read dongle file!"},
        CodeCase{"DiffHuge",
                 {"diff", "FILE", MARQUELL_SOURCE_DIR "/resources/sample.dng"},
                 "huge",
                 129,
                 "Error: Cannot read dongle file!"},
        // Nothing to write, and nothing to compare: not a dongle that "holds" the file.
        CodeCase{"WriteEmpty",
                 {"write", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "empty",
                 129,
                 "The file is empty: nothing is written to the dongle."},
        CodeCase{"VerifyEmpty",
                 {"verify", "--yes", "--port", "sim:ostrabox", "FILE"},
                 "empty",
                 129,
                 "The file is empty: there is nothing to compare."},
        // An Ostrabox without a dongle answers 19, and 19 it is, with its own message; 21 is for
        // a port where nothing answers at all.
        CodeCase{"EmptySlot",
                 {"write", "--yes", "--port", "sim:ostrabox?fault=nodongle",
                  MARQUELL_SOURCE_DIR "/resources/sample.dng"},
                 "",
                 19,
                 "Error: No dongle plugged in Ostrabox!"},
        // A worn cell fails the write's own read-back: 28, as the default write (program and
        // verify) reports it, not 132 of a separate verify.
        CodeCase{"WornCellInTheDefaultWrite",
                 {"write", "--yes", "--port", "sim:ostrabox?dongles=blank&worn=1:0x1100&gap=0",
                  MARQUELL_SOURCE_DIR "/resources/sample.dng"},
                 "",
                 28,
                 "Error: Dongle data is wrong!"}),
    [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// --- Names that are no valid text
// -----------------------------------------------------------------

struct BadNameCase {
    const char* name;
    const char* command;  // shell words after "$CLI"; "$bad" is the name
    bool fileExists;      // the file with the bad name is there before the run
};

void PrintTo(const BadNameCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestBadName : public BreakTest, public testing::WithParamInterface<BadNameCase> {};

// A name with bytes that are no UTF-8 would be read as another name (the bytes replaced): a read
// would save under that other name and exit 0, info and write would look for a file that is not
// there. It is refused before anything runs, and no other file is made.
TEST_P(BreakTestBadName, IsRefusedNeverTakenForAnotherName) {
    const BadNameCase& c = GetParam();
    // The folder's entries are counted by the shell: a name that is no text cannot be listed
    // exactly from here.
    const QString script = QStringLiteral(
                               "cd \"$1\" || exit 99\n"
                               "bad=$(printf 'r-bad\\377\\376.dng')\n"
                               "if [ \"$2\" = yes ]; then cp \"$3\" \"$bad\" || exit 98; fi\n"
                               "\"$CLI\" ") +
                           QLatin1String(c.command) +
                           QStringLiteral(
                               "\nstatus=$?\n"
                               "echo \"entries: $(ls -A | wc -l)\" >&2\n"
                               "rm -f -- \"$bad\"\n"
                               "exit $status\n");
    const CliRun run = Script(
        script,
        {m_folder.path(), c.fileExists ? QStringLiteral("yes") : QStringLiteral("no"), kSample},
        kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("a name that is not valid text in the system's encoding (UTF-8) cannot be "
                       "used, as it would be read as another name: r-bad\\xFF\\xFE.dng")))
        << run.err.toStdString();
    // Nothing was made beside the file that was there.
    EXPECT_TRUE(run.err.contains(QStringLiteral("entries: %1\n").arg(c.fileExists ? 1 : 0)))
        << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, BreakTestBadName,
    testing::Values(BadNameCase{"Read", "read --yes --port sim:ostrabox \"$bad\"", false},
                    BadNameCase{"Info", "info \"$bad\"", true},
                    BadNameCase{"Write", "write --yes --port sim:ostrabox \"$bad\"", true},
                    BadNameCase{"LogFile", "dongle-info --yes --port sim:ostrabox --log \"$bad\"",
                                false}),
    [](const testing::TestParamInfo<BadNameCase>& info) { return std::string(info.param.name); });

// --- Control characters in what is logged ----------------------------------------------------

struct LoggedNameCase {
    const char* name;
    const char* printf;  // printf's format for the file name
    bool exists;         // the sample is there under that name
    int exitCode;
    const char* shown;  // how the log shows the name
    bool onTerminal;    // the terminal shows it so too
};

void PrintTo(const LoggedNameCase& c, std::ostream* os) {
    *os << c.name;
}

class BreakTestLoggedName : public BreakTest, public testing::WithParamInterface<LoggedNameCase> {};

// A file name with a tab, an escape sequence or a line separator reaches the log (the record's
// file, the line that says why the file cannot be opened): every line of --log keeps its three
// columns, and neither the log nor the terminal gets a control character of the name's.
TEST_P(BreakTestLoggedName, ControlCharactersAreShownAsCodes) {
    const LoggedNameCase& c = GetParam();
    const QString script = QStringLiteral(
        "cd \"$1\" || exit 99\n"
        "name=$(printf \"$4\")\n"
        "if [ \"$3\" = yes ]; then cp \"$2\" \"$name\" || exit 98; fi\n"
        "\"$CLI\" write --yes --port sim:ostrabox --log line.log \"$name\"\n"
        "status=$?\n"
        "rm -f -- \"$name\"\n"
        "exit $status\n");
    const CliRun run =
        Script(script,
               {m_folder.path(), kSample, c.exists ? QStringLiteral("yes") : QStringLiteral("no"),
                QLatin1String(c.printf)},
               kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();

    const QString lines = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("line.log"))));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.contains(QLatin1String(c.shown))) << lines.toStdString();
    if (c.onTerminal) {
        EXPECT_TRUE(run.err.contains(QLatin1String(c.shown))) << run.err.toStdString();
    }
    const auto acts = [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x2028; };
    for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts)) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(line.count(u'\t'), 2);
        EXPECT_EQ(std::count_if(line.begin(), line.end(), acts), line.count(u'\t'));
    }
    EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(), acts), run.err.count(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Names, BreakTestLoggedName,
    testing::Values(
        // Only in the RESULT record, where a name without blanks used to stand as it was.
        LoggedNameCase{"InTheRecord", "a\\033[31m\\342\\200\\250c.dng", true, 0,
                       "file=a\\x1B[31m\\u2028c.dng ", false},
        // In the line that says why the file cannot be opened, where a tab made a column.
        LoggedNameCase{"InTheProblem", "missing\\tb\\033[2J.dng", false, 128,
                       "missing\\x09b\\x1B[2J.dng: ", true}),
    [](const testing::TestParamInfo<LoggedNameCase>& info) {
        return std::string(info.param.name);
    });

// --- Links of other users ------------------------------------------------------------------------

// In a folder everybody may write to and that keeps each user's files to that user (as /tmp),
// another user's link is not followed: the save does not end in a file of this user's that the
// link's owner picked. The program follows links itself, so it keeps the kernel's rule itself.
TEST_F(BreakTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (!IsRoot()) {
        GTEST_SKIP() << "only root may give a link to another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "no user nobody";
    }
    const QString shared = Path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = Path(QStringLiteral("victim.dng"));
    const QByteArray old = Pattern(5000, 7);
    ASSERT_TRUE(WriteFileBytes(victim, old));
    const QByteArray link = QFile::encodeName(shared + QStringLiteral("/backup.dng"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), link.constData()), 0);
    ASSERT_EQ(::lchown(link.constData(), nobody->pw_uid, nobody->pw_gid), 0);

    const CliRun run =
        RunCli({QStringLiteral("read"), QStringLiteral("--yes"), QStringLiteral("--port"),
                QStringLiteral("sim:ostrabox"), shared + QStringLiteral("/backup.dng")},
               kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(kCannotWrite)) << run.err.toStdString();
    EXPECT_EQ(ReadFileBytes(victim), old);
}

}  // namespace
