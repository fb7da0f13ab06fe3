// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli on what a tester set on breaking it gave it: FIFOs, pipes and devices where a file
// was expected, links, folders that take no new files, files that cannot go where they were sent,
// a dongle without a header, a line that corrupts bytes, Ctrl-C at the wrong moment. Each case
// checks what the user is left with: the exit status, the words on stderr, the user's file, the
// dongle, and that the program ended by itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
                   129,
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
        VerifyCase{"NoisyLine", "noise:3", true, 0, "File is ready.", true},
        VerifyCase{"NoisyLineUnverified", "noise:3", false, 0, "File is ready.", false},
        // Every reply of page 20 has a byte changed, a different one each time.
        VerifyCase{"PageNeverTheSame", "noise:1:20", true, 28,
                   "A page never read the same twice, at address 001400", false}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

}  // namespace
