// SPDX-License-Identifier: GPL-3.0-or-later
// A save that cannot finish never costs the user a file: a full file system, a file size limit,
// or the program killed in the middle of writing leave the target either as it was or complete.
// And a dongle file the user may only read is as good as any other for showing and writing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "CliProcess.h"

namespace {

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
constexpr int kBoundSeconds = 60;
// Exit status of marquell-cli read when the dongle was read but the file could not be written.
constexpr int kFileNotWriteable = 130;
const QString kCannotWrite = QStringLiteral("Error: Cannot write dongle file!");
// What a script run by `unshare` answers when the namespace or the mount is not allowed here, and
// when the folder it made read-only can still be written to.
constexpr int kNoNamespace = 97;
constexpr int kStillWritable = 96;

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

bool IsRoot() {
    return ::geteuid() == 0;
}

// Whether this process may make a mount namespace of its own (root, and no container rule
// against it).
bool CanUnshareMounts() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

// --- A save that runs out of room ------------------------------------------------------------

// The sample dongle (192 KiB) is read into a target where there is no room for all of it. The file
// goes out in 16 KiB pieces of buffered writes; a save that fails early fails in a write, one
// that fails in the last piece only when the buffer is written out at the end.
struct FullCase {
    const char* name;
    bool targetExists;
    const char* tmpfsSize;  // a tmpfs this large; the old target's 52 KiB count against it
    int limitBlocks;        // the file size limit instead, in 512-byte blocks
};

void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.name;
}

class DataSafetyFullDiskTest : public testing::TestWithParam<FullCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString Path(const QString& name) const { return m_folder.filePath(name); }

    void ExpectFailedSave(const CliRun& run) const {
        EXPECT_EQ(run.exitCode, kFileNotWriteable) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(kCannotWrite)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("File is ready.")));
    }

    // The old target (when the case has one), 50000 bytes.
    QByteArray m_old = Pattern(50000, 7);
    QTemporaryDir m_folder;
};

TEST_P(DataSafetyFullDiskTest, FullTmpfsLeavesTheTargetAsItWas) {
    if (!CanUnshareMounts()) {
        GTEST_SKIP() << "no mount namespace here; FileSizeLimit covers the failing write";
    }
    const QString mountPoint = Path(QStringLiteral("small"));
    const QString copies = Path(QStringLiteral("copies"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_TRUE(QDir().mkpath(copies));
    const QString old = Path(QStringLiteral("old.dng"));
    ASSERT_TRUE(WriteFileBytes(old, m_old));

    // The small file system exists only inside the namespace, so what the run left there is
    // copied out before the namespace ends.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=\"$6\" tmpfs \"$1\" || exit 97\n"
        "if [ \"$5\" = yes ]; then cp \"$2\" \"$1/target.dng\" || exit 98; fi\n"
        "\"$3\" read --yes --port sim:ostrabox \"$1/target.dng\"\n"
        "status=$?\n"
        "ls -A \"$1\" > \"$4/listing\"\n"
        "if [ -e \"$1/target.dng\" ]; then cp \"$1/target.dng\" \"$4/target.dng\"; fi\n"
        "exit $status\n");
    const CliRun run = RunProgram(QStringLiteral("unshare"),
                                  {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                   script, QStringLiteral("sh"), mountPoint, old, CliPath(), copies,
                                   QLatin1String(GetParam().targetExists ? "yes" : "no"),
                                   QLatin1String(GetParam().tmpfsSize)},
                                  kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    if (run.exitCode == kNoNamespace) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }

    ExpectFailedSave(run);
    const QString listing = QString::fromUtf8(ReadFileBytes(copies + QStringLiteral("/listing")));
    if (GetParam().targetExists) {
        EXPECT_EQ(ReadFileBytes(copies + QStringLiteral("/target.dng")), m_old);
        EXPECT_EQ(listing, QStringLiteral("target.dng\n"));
    } else {
        EXPECT_EQ(listing, QString()) << "a partial file was left";
    }
}

// The same failure where no namespace is allowed: the file size limit makes the write fail with
// EFBIG. The program ignores the signal that the limit raises, so that it reports the failed save
// instead of dying without a word.
TEST_P(DataSafetyFullDiskTest, FileSizeLimitLeavesTheTargetAsItWas) {
    const QString target = Path(QStringLiteral("target.dng"));
    if (GetParam().targetExists) {
        ASSERT_TRUE(WriteFileBytes(target, m_old));
    }
    const CliRun run = RunProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("ulimit -f %1 && exec \"$@\"").arg(GetParam().limitBlocks),
         QStringLiteral("sh"), CliPath(), QStringLiteral("read"), QStringLiteral("--yes"),
         QStringLiteral("--port"), QStringLiteral("sim:ostrabox"), target},
        kBoundSeconds);
    ASSERT_TRUE(run.finished) << run.err.toStdString();

    ExpectFailedSave(run);
    if (GetParam().targetExists) {
        EXPECT_EQ(ReadFileBytes(target), m_old);
        EXPECT_EQ(FilesIn(m_folder.path()), QStringList{QStringLiteral("target.dng")});
    } else {
        EXPECT_EQ(FilesIn(m_folder.path()), QStringList{}) << "a partial file was left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DataSafetyFullDiskTest,
    testing::Values(FullCase{"ExistingTargetEarly", true, "128k", 100},
                    FullCase{"NewTargetEarly", false, "128k", 100},
                    // Room for all but the last 8 KiB.
                    FullCase{"ExistingTargetInTheLastPiece", true, "236k", 368},
                    FullCase{"NewTargetInTheLastPiece", false, "184k", 368}),
    [](const testing::TestParamInfo<FullCase>& info) { return std::string(info.param.name); });

// --- A save killed half-way --------------------------------------------------------------------

// The process is killed while it stands at one step of the save: a preloaded library
// (StopInSave.cpp) stops it there. The 256 KiB file goes out in 16 writes of 16 KiB into an unnamed
// file in the target's folder, which is then given a temporary name beside the target and renamed
// over it.
enum class Left { OldFile, NewFile, NoFile };

struct KilledCase {
    const char* name;
    const char* stopAt;
    bool targetExists;
    Left target;
    bool copyBeside;  // a complete copy of the new file under a temporary name beside the target
};

void PrintTo(const KilledCase& c, std::ostream* os) {
    *os << c.name;
}

class DataSafetyKilledSaveTest : public testing::TestWithParam<KilledCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(Out()));
        ASSERT_TRUE(WriteFileBytes(Image(), m_new));
    }
    QString Image() const { return m_folder.filePath(QStringLiteral("dongle.dng")); }
    QString Out() const { return m_folder.filePath(QStringLiteral("out")); }
    QString Target() const { return Out() + QStringLiteral("/target.dng"); }

    QByteArray m_old = Pattern(100000, 11);
    QByteArray m_new = Pattern(256 * 1024, 12);
    QTemporaryDir m_folder;
};

TEST_P(DataSafetyKilledSaveTest, TargetIsTheOldFileOrTheCompleteNewOne) {
    const KilledCase& c = GetParam();
    if (c.targetExists) {
        ASSERT_TRUE(WriteFileBytes(Target(), m_old));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MARQUELL_STOP_IN_SAVE));
    environment.insert(QStringLiteral("MARQUELL_STOP_UNDER"), QFileInfo(Out()).canonicalFilePath());
    environment.insert(QStringLiteral("MARQUELL_STOP_AT"), QLatin1String(c.stopAt));
    // A sanitizer build wants its runtime first among the libraries; the preloaded one comes
    // before it.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    process.start(CliPath(),
                  {QStringLiteral("read"), QStringLiteral("--yes"), QStringLiteral("--size"),
                   QStringLiteral("256"), QStringLiteral("--port"),
                   QStringLiteral("sim:ostrabox?image=") + Image(), Target()});
    // The preloaded library says where it stopped the process, then stops it.
    const QByteArray stopped = QByteArray("stopped at ") + c.stopAt + '\n';
    QByteArray err;
    while (!err.contains(stopped) && process.waitForReadyRead(kBoundSeconds * 1000)) {
        err += process.readAllStandardError();
    }
    process.kill();
    process.waitForFinished();
    ASSERT_TRUE(err.contains(stopped))
        << "the save never reached " << c.stopAt << "; " << err.toStdString();

    switch (c.target) {
        case Left::OldFile:
            EXPECT_EQ(ReadFileBytes(Target()), m_old);
            break;
        case Left::NewFile:
            EXPECT_EQ(ReadFileBytes(Target()), m_new);
            break;
        case Left::NoFile:
            EXPECT_FALSE(QFile::exists(Target()));
            break;
    }
    QStringList beside = FilesIn(Out());
    beside.removeOne(QStringLiteral("target.dng"));
    if (c.copyBeside) {
        ASSERT_EQ(beside.size(), 1);
        EXPECT_EQ(ReadFileBytes(Out() + u'/' + beside.front()), m_new);
    } else {
        EXPECT_EQ(beside, QStringList{}) << "files left beside the target";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DataSafetyKilledSaveTest,
    testing::Values(
        KilledCase{"BeforeTheFirstWrite", "write:1", true, Left::OldFile, false},
        KilledCase{"HalfWritten", "write:9", true, Left::OldFile, false},
        KilledCase{"BeforeTheLastWrite", "write:16", true, Left::OldFile, false},
        KilledCase{"AllWrittenNotNamed", "link", true, Left::OldFile, false},
        // The one step that leaves something behind: the new file under its temporary name.
        KilledCase{"NamedNotRenamed", "rename", true, Left::OldFile, true},
        KilledCase{"Renamed", "renamed", true, Left::NewFile, false},
        KilledCase{"NewTargetHalfWritten", "write:9", false, Left::NoFile, false},
        KilledCase{"NewTargetAllWritten", "link", false, Left::NoFile, false}),
    [](const testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

// --- A dongle file the user may only read -----------------------------------------------------

class DataSafetyReadOnlyFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(Shelf()));
        ASSERT_TRUE(QFile::copy(kSample, File()));
        ASSERT_TRUE(QFile::setPermissions(
            File(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        m_sample = ReadFileBytes(kSample);
    }
    void TearDown() override {
        QFile::setPermissions(File(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString Shelf() const { return m_folder.filePath(QStringLiteral("shelf")); }
    QString File() const { return Shelf() + QStringLiteral("/sample.dng"); }

    // Runs marquell-cli where the file cannot be opened for writing: its permissions say so, and
    // for root, whom permissions do not stop, the folder is mounted read-only in a namespace.
    CliRun RunOnReadOnlyShelf(const QStringList& arguments) {
        if (!IsRoot()) {
            return RunCli(arguments, kBoundSeconds);
        }
        const QString script = QStringLiteral(
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 97\n"
            "touch \"$1/sample.dng\" 2>/dev/null && exit 96\n"
            "shift\n"
            "exec \"$@\"\n");
        return RunProgram(
            QStringLiteral("unshare"),
            QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                        QStringLiteral("sh"), Shelf(), CliPath()} +
                arguments,
            kBoundSeconds);
    }
    void SkipWithoutReadOnlyShelf() {
        if (IsRoot() && !CanUnshareMounts()) {
            GTEST_SKIP() << "root may write any file, and no read-only mount can be made here";
        }
    }

    QTemporaryDir m_folder;
    QByteArray m_sample;
};

TEST_F(DataSafetyReadOnlyFileTest, InfoShowsTheHeader) {
    SkipWithoutReadOnlyShelf();
    const CliRun run = RunOnReadOnlyShelf({QStringLiteral("info"), File()});
    ASSERT_TRUE(run.finished);
    ASSERT_NE(run.exitCode, kNoNamespace) << "the read-only mount failed";
    EXPECT_NE(run.exitCode, kStillWritable) << "the file was writable after all";

    const CliRun writable = RunCli({QStringLiteral("info"), kSample}, kBoundSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.isEmpty());
    EXPECT_EQ(run.out, writable.out);
}

TEST_F(DataSafetyReadOnlyFileTest, WriteProgramsTheDongle) {
    SkipWithoutReadOnlyShelf();
    const QString erased = m_folder.filePath(QStringLiteral("erased.dng"));
    const QString dongle = m_folder.filePath(QStringLiteral("dongle-after.dng"));
    ASSERT_TRUE(WriteFileBytes(erased, {}));

    const CliRun run = RunOnReadOnlyShelf(
        {QStringLiteral("write"), QStringLiteral("--yes"), QStringLiteral("--port"),
         QStringLiteral("sim:ostrabox?image=%1&save=%2").arg(erased, dongle), File()});
    ASSERT_TRUE(run.finished);
    ASSERT_NE(run.exitCode, kNoNamespace) << "the read-only mount failed";
    EXPECT_NE(run.exitCode, kStillWritable) << "the file was writable after all";

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Dongle is ready."))) << run.err.toStdString();
    EXPECT_EQ(ReadFileBytes(dongle).left(m_sample.size()), m_sample);
    EXPECT_EQ(ReadFileBytes(File()), m_sample);
}

}  // namespace
