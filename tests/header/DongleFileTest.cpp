// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "DongleFile.h"
#include "EventPump.h"
#include "ProgramState.h"
#include "RecordingShell.h"
#include "TestBytes.h"

namespace {

// Counts how often the file routines let the window handle its events.
class CountingPump : public EventPump {
public:
    quint64 NowMs() override { return 0; }
    void ProcessEvents() override { ++processed; }
    void WaitUntil(quint64, SerialPort*) override {}
    void SpinUs(quint32) override {}

    int processed = 0;
};

class DongleFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.pump = &pump;
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    QByteArray Image(int size) const {
        return QByteArray(reinterpret_cast<const char*>(state.memoryImage.Data()), size);
    }
    bool ImageErasedFrom(int address) const {
        const quint8* data = state.memoryImage.Data();
        return std::all_of(data + address, data + MemoryImage::kSize,
                           [](quint8 b) { return b == 0xFF; });
    }
    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    CountingPump pump;
    ProgramState state;
    RecordingShell shell;
};

struct LoadCase {
    const char* name;
    int size;
    qint32 maxAddress;
    const char* logged;
};

class LoadImageFileTest : public DongleFileTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadImageFileTest, CopiesTheFileToAddressZero) {
    const LoadCase& c = GetParam();
    const QByteArray bytes = Pattern(c.size);
    const QString path = Write(QStringLiteral("in.dng"), bytes);
    state.memoryImage.imageMaxAddress = 12345;

    ASSERT_TRUE(LoadImageFile(state, shell, path));
    EXPECT_EQ(state.memoryImage.imageMaxAddress, c.maxAddress);
    EXPECT_EQ(shell.logLines,
              QStringList({"Reading file ... ", QStringLiteral("File loaded:  max. address = ") +
                                                    QLatin1String(c.logged)}));
    EXPECT_EQ(Image(c.size), bytes);
    EXPECT_TRUE(ImageErasedFrom(c.size));
    EXPECT_TRUE(shell.boxes.isEmpty());

    // One pump before the first block and one after each block of 256 bytes.
    const int blocks = (c.size + 255) / 256;
    EXPECT_EQ(pump.processed, 1 + blocks);
    ASSERT_GE(shell.progress.size(), 2);
    EXPECT_EQ(shell.progress.front().kind, RecordingShell::ProgressEvent::Kind::Start);
    EXPECT_EQ(shell.progress.front().value, c.size);
    EXPECT_EQ(shell.progress.back().kind, RecordingShell::ProgressEvent::Kind::Clear);
    if (c.size >= 256) {
        EXPECT_EQ(RecordingShell::FormatProgress(shell.progress[1].value, shell.progress[1].hex),
                  QStringLiteral("000100"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadImageFileTest,
    testing::Values(LoadCase{"Empty", 0, -1, "FFFFFFFF"}, LoadCase{"OneByte", 1, 0, "000000"},
                    LoadCase{"ThousandBytes", 1000, 999, "0003E7"},
                    LoadCase{"SixtyFourKiB", 65536, 0xFFFF, "00FFFF"},
                    LoadCase{"WholeImage", MemoryImage::kSize, MemoryImage::kSize - 1, "3FFFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DongleFileTest, LoadRefusesAFileLargerThanTheImage) {
    const QString path = Write(QStringLiteral("big.dng"), Pattern(MemoryImage::kSize + 1));
    state.memoryImage.imageMaxAddress = 12345;
    EXPECT_FALSE(LoadImageFile(state, shell, path));
    // The caller reports that the file cannot be loaded; nothing was copied.
    EXPECT_TRUE(shell.boxes.isEmpty());
    EXPECT_TRUE(ImageErasedFrom(0));
    EXPECT_EQ(state.memoryImage.imageMaxAddress, 12345);
    ASSERT_FALSE(shell.progress.isEmpty());
    EXPECT_EQ(shell.progress.back().kind, RecordingShell::ProgressEvent::Kind::Clear);
}

TEST_F(DongleFileTest, LoadReportsAFileThatCannotBeOpenedOrRead) {
    // /proc/self/mem opens, but reading at address 0 fails: an error after the open.
    for (const QString& path :
         {dir.filePath(QStringLiteral("missing.dng")), QStringLiteral("/proc/self/mem")}) {
        SCOPED_TRACE(path.toStdString());
        RecordingShell shell;
        EXPECT_FALSE(LoadImageFile(state, shell, path));
        ASSERT_EQ(shell.boxes.size(), 1);
        EXPECT_EQ(shell.boxes[0].text, QStringLiteral("Error: Dongle file cannot be opened!"));
        EXPECT_EQ(shell.boxes[0].icon, MessageIcon::Error);
        EXPECT_FALSE(shell.logLines.join(u'\n').contains(QStringLiteral("File loaded")));
        ASSERT_FALSE(shell.progress.isEmpty());
        EXPECT_EQ(shell.progress.back().kind, RecordingShell::ProgressEvent::Kind::Clear);
    }
}

TEST_F(DongleFileTest, LoadTakesAReadOnlyFile) {
    const QString path = Write(QStringLiteral("ro.dng"), Pattern(300));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    ASSERT_TRUE(LoadImageFile(state, shell, path));
    EXPECT_EQ(state.memoryImage.imageMaxAddress, 299);
}

struct SaveCase {
    const char* name;
    qint32 maxAddress;
    int fileSize;
    const char* logged;
};

class SaveImageFileTest : public DongleFileTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveImageFileTest, WritesWholeBlocksUpToTheMaxAddress) {
    const SaveCase& c = GetParam();
    const QByteArray pattern = Pattern(70000);
    std::copy(pattern.begin(), pattern.end(), state.memoryImage.Data());
    state.memoryImage.imageMaxAddress = c.maxAddress;
    // An existing, longer file is replaced as a whole.
    const QString path = Write(QStringLiteral("out.dng"), QByteArray(80000, 'x'));

    ASSERT_TRUE(SaveImageFile(state, shell, path));
    EXPECT_EQ(Read(path), pattern.left(c.fileSize));
    EXPECT_EQ(shell.logLines,
              QStringList({"Writing file ...", QStringLiteral("File saved:  max. address = ") +
                                                   QLatin1String(c.logged)}));
    EXPECT_EQ(pump.processed, 1 + c.fileSize / 256);
    EXPECT_EQ(Entries(), QStringList{"out.dng"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaveImageFileTest,
                         testing::Values(SaveCase{"ThousandBytes", 1000, 1024, "0003E8"},
                                         SaveCase{"Nothing", 0, 0, "000000"},
                                         SaveCase{"AfterEmptyLoad", -1, 0, "FFFFFFFF"},
                                         SaveCase{"OneByte", 1, 256, "000001"},
                                         SaveCase{"SixtyFourKiB", 65536, 65536, "010000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DongleFileTest, SavedFileLoadsBackWithItsHighestAddress) {
    state.memoryImage.imageMaxAddress = 65536;
    const QString path = dir.filePath(QStringLiteral("round.dng"));
    ASSERT_TRUE(SaveImageFile(state, shell, path));
    ASSERT_TRUE(LoadImageFile(state, shell, path));
    EXPECT_EQ(state.memoryImage.imageMaxAddress, 0xFFFF);
    EXPECT_EQ(shell.logLines.last(), QStringLiteral("File loaded:  max. address = 00FFFF"));
}

class SaveFailureTest : public DongleFileTest {
protected:
    void ExpectReportedFailure(const QString& path) {
        state.memoryImage.imageMaxAddress = 65536;
        EXPECT_FALSE(SaveImageFile(state, shell, path));
        ASSERT_EQ(shell.boxes.size(), 1);
        EXPECT_EQ(shell.boxes[0].text, QStringLiteral("Error: Cannot write dongle file!"));
        EXPECT_FALSE(shell.logLines.join(u'\n').contains(QStringLiteral("File saved")));
        ASSERT_FALSE(shell.progress.isEmpty());
        EXPECT_EQ(shell.progress.back().kind, RecordingShell::ProgressEvent::Kind::Clear);
    }
};

TEST_F(SaveFailureTest, TargetIsAFolder) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.dng")));
    ExpectReportedFailure(dir.filePath(QStringLiteral("folder.dng")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.dng"))).isDir());
}

TEST_F(SaveFailureTest, FolderDoesNotExist) {
    ExpectReportedFailure(dir.filePath(QStringLiteral("nowhere/out.dng")));
}

// A folder that takes no new files: a file that may be written is overwritten in place (and the
// log says so); one that may not keeps its content.
TEST_F(SaveFailureTest, ReadOnlyFolderAndReadOnlyFileKeepTheOldFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    }
    const QString path = Write(QStringLiteral("old.dng"), QByteArray("old content"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    ExpectReportedFailure(path);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Read(path), QByteArray("old content"));
}

TEST_F(DongleFileTest, ReadOnlyFolderWithAWritableFileIsOverwrittenInPlace) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    }
    const QByteArray pattern = Pattern(1024);
    std::copy(pattern.begin(), pattern.end(), state.memoryImage.Data());
    state.memoryImage.imageMaxAddress = pattern.size();
    const QString path = Write(QStringLiteral("old.dng"), QByteArray(3000, 'o'));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool saved = SaveImageFile(state, shell, path);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Read(path), pattern);
    ASSERT_FALSE(shell.logLines.isEmpty());
    EXPECT_EQ(shell.logLines.first(),
              QStringLiteral("The folder takes no new files: the file is overwritten in place, "
                             "which is not atomic (a save that fails part-way leaves it "
                             "damaged): ") +
                  path);
    EXPECT_EQ(Entries(), QStringList{"old.dng"});
}

TEST_F(SaveFailureTest, DiskFullHalfwayKeepsTheOldFile) {
    const QString path = Write(QStringLiteral("old.dng"), QByteArray("old content"));
    // The file size limit makes every write beyond 8 KiB fail, as a full disk would; it binds the
    // superuser too. The signal the kernel sends for it is ignored for the duration.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 8192;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ExpectReportedFailure(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(Read(path), QByteArray("old content"));
    EXPECT_EQ(Entries(), QStringList{"old.dng"});  // no temporary file left behind
}

}  // namespace
