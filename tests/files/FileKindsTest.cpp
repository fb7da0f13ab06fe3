// SPDX-License-Identifier: GPL-3.0-or-later
// The file routines on every kind of file a name can stand for: pipes and FIFOs (with and without
// their other end), devices, links, folders, a folder that takes no new files, files far too
// large. Dongle files are loaded and saved through them, and so is Marquell.ini.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "DongleFile.h"
#include "DongleHeader.h"
#include "EventPump.h"
#include "HeaderWorkflows.h"
#include "ProgramState.h"
#include "RecordingShell.h"
#include "SettingsFile.h"
#include "TargetFile.h"
#include "TestBytes.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t Kind(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT)
                                                                      : 0;
}

// Counts the events handled; raises the stop flag at the n-th, as a click on Cancel would.
class StoppingPump : public EventPump {
public:
    quint64 NowMs() override { return 0; }
    void ProcessEvents() override {
        if (++processed == stopAt && stopFlag != nullptr) {
            *stopFlag = true;
        }
    }
    void WaitUntil(quint64, SerialPort*) override {}
    void SpinUs(quint32) override {}

    int processed = 0;
    int stopAt = -1;
    bool* stopFlag = nullptr;
};

// A pipe whose write end a thread feeds with `bytes` and then closes; the program opens its read
// end by name, as it opens /dev/stdin.
class FedPipe {
public:
    explicit FedPipe(QByteArray bytes) {
        // A reader that stops early (a header read) leaves the writer with EPIPE, not a signal
        // that ends the test.
        ::signal(SIGPIPE, SIG_IGN);
        if (::pipe(m_fds) != 0) {
            m_fds[0] = m_fds[1] = -1;
            return;
        }
        m_writer = std::thread([this, bytes = std::move(bytes)]() {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(m_fds[1], bytes.constData() + done,
                                          static_cast<size_t>(bytes.size() - done));
                if (n <= 0) {
                    break;  // the reader gave up
                }
                done += n;
            }
            ::close(m_fds[1]);
        });
    }
    ~FedPipe() {
        if (m_fds[0] >= 0) {
            ::close(m_fds[0]);  // a writer still blocked gets EPIPE
        }
        if (m_writer.joinable()) {
            m_writer.join();
        }
    }
    bool Valid() const { return m_fds[0] >= 0; }
    QString Name() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fds[0]); }

private:
    int m_fds[2] = {-1, -1};
    std::thread m_writer;
};

// Reads a FIFO to its end on a thread, as the user's reader at the other end would.
class FifoReader {
public:
    explicit FifoReader(const QString& path) {
        m_reader = std::thread([this, path]() {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                m_bytes = file.readAll();
            }
        });
    }
    QByteArray Join() {
        m_reader.join();
        return m_bytes;
    }

private:
    std::thread m_reader;
    QByteArray m_bytes;
};

class FileKindsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_state.pump = &m_pump;
        m_pump.stopFlag = &m_state.stopRequested;
    }
    QString Path(const QString& name) const { return m_folder.filePath(name); }
    bool MakeFifo(const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    void Link(const char* target, const QString& link) {
        ASSERT_EQ(::symlink(target, QFile::encodeName(link).constData()), 0);
    }
    QByteArray Image(int size) const {
        return QByteArray(reinterpret_cast<const char*>(m_state.memoryImage.Data()), size);
    }
    QStringList Entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_folder;
    StoppingPump m_pump;
    ProgramState m_state;
    RecordingShell m_shell;
};

// --- Loading ---------------------------------------------------------------------------------

TEST_F(FileKindsTest, LoadReadsAPipeOnceToItsEnd) {
    // Larger than a pipe holds, so the load must wait for the writer again and again.
    const QByteArray bytes = Pattern(200'000, 1);
    FedPipe pipe(bytes);
    ASSERT_TRUE(pipe.Valid());
    m_state.memoryImage.Fill();
    ASSERT_TRUE(LoadImageFile(m_state, m_shell, pipe.Name()));
    EXPECT_EQ(m_state.memoryImage.imageMaxAddress, bytes.size() - 1);
    EXPECT_EQ(Image(bytes.size()), bytes);
    EXPECT_EQ(m_shell.logLines.last(), QStringLiteral("File loaded:  max. address = 030D3F"));
    EXPECT_TRUE(m_shell.boxes.isEmpty());
}

TEST_F(FileKindsTest, LoadRefusesAPipeThatGivesMoreThanTheImage) {
    FedPipe pipe(Pattern(MemoryImage::kSize + 300, 2));
    ASSERT_TRUE(pipe.Valid());
    m_state.memoryImage.imageMaxAddress = 12345;
    EXPECT_EQ(LoadDongleFile(m_state, m_shell, pipe.Name()), rcFileNotReadable);
    EXPECT_EQ(m_state.memoryImage.imageMaxAddress, 12345);
    EXPECT_TRUE(m_shell.logLines.contains(
        QStringLiteral("The file is larger than a dongle image can be (4 MiB): ") + pipe.Name()));
    EXPECT_TRUE(m_shell.boxes.isEmpty());  // the caller reports that the file cannot be loaded
}

TEST_F(FileKindsTest, LoadOfAFifoNobodyWritesEndsOnCancel) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeFifo(fifo));
    m_pump.stopAt = 5;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(LoadDongleFile(m_state, m_shell, fifo), rcStopped);
    // Five slices of a wait, nowhere near the 10 s a silent FIFO is given.
    EXPECT_LT(clock.elapsed(), kStreamSilenceMs / 2);
    EXPECT_GE(m_pump.processed, 5);
    EXPECT_TRUE(m_shell.boxes.isEmpty()) << "a stop is no error";
    EXPECT_EQ(Kind(fifo), static_cast<mode_t>(S_IFIFO));
}

TEST_F(FileKindsTest, HeaderOfAPipeComesFromItsFirstBytes) {
    const QByteArray bytes = Pattern(100'000, 3);
    FedPipe pipe(bytes);
    ASSERT_TRUE(pipe.Valid());
    ASSERT_TRUE(ReadHeaderFromFile(m_state, m_shell, pipe.Name()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(m_state.headerBuffer.data()), 4096),
              bytes.left(4096));
}

TEST_F(FileKindsTest, FolderIsNoDongleFile) {
    EXPECT_EQ(LoadDongleFile(m_state, m_shell, m_folder.path()), rcFileNotOpenable);
    EXPECT_FALSE(ReadHeaderFromFile(m_state, m_shell, m_folder.path()));
    EXPECT_EQ(m_shell.logLines.count(QStringLiteral("This is a folder, not a dongle file: ") +
                                     m_folder.path()),
              2);
    ASSERT_EQ(m_shell.boxes.size(), 2);
    EXPECT_EQ(m_shell.boxes[0].text, QStringLiteral("Error: Dongle file cannot be opened!"));
}

// --- Saving --------------------------------------------------------------------------------------

TEST_F(FileKindsTest, SaveWritesIntoAFifoAndKeepsIt) {
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeFifo(fifo));
    const QByteArray bytes = Pattern(100'000, 4);
    std::copy(bytes.begin(), bytes.end(), m_state.memoryImage.Data());
    m_state.memoryImage.imageMaxAddress = bytes.size();
    FifoReader reader(fifo);
    ASSERT_TRUE(SaveImageFile(m_state, m_shell, fifo));
    // Whole blocks of 256 bytes: the last one is filled from the image.
    EXPECT_EQ(reader.Join(), Image(100'096));
    EXPECT_EQ(Kind(fifo), static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(Entries(m_folder.path()), QStringList{QStringLiteral("fifo")});
}

TEST_F(FileKindsTest, SaveFollowsLinksAndKeepsThem) {
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("real"))));
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("real/old.dng")), Pattern(9000, 5)));
    Link("real/old.dng", Path(QStringLiteral("old-link.dng")));
    Link("real/new.dng", Path(QStringLiteral("new-link.dng")));
    const QByteArray bytes = Pattern(4096, 6);
    std::copy(bytes.begin(), bytes.end(), m_state.memoryImage.Data());
    m_state.memoryImage.imageMaxAddress = bytes.size();

    for (const char* name : {"old-link.dng", "new-link.dng"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SaveImageFile(m_state, m_shell, Path(QLatin1String(name))));
        EXPECT_EQ(Kind(Path(QLatin1String(name))), static_cast<mode_t>(S_IFLNK));
    }
    EXPECT_EQ(ReadAll(Path(QStringLiteral("real/old.dng"))), bytes);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("real/new.dng"))), bytes);
    EXPECT_EQ(Entries(Path(QStringLiteral("real"))),
              QStringList({QStringLiteral("new.dng"), QStringLiteral("old.dng")}));
}

TEST_F(FileKindsTest, SaveIntoAFolderFails) {
    m_state.memoryImage.imageMaxAddress = 256;
    EXPECT_FALSE(SaveImageFile(m_state, m_shell, m_folder.path()));
    ASSERT_EQ(m_shell.boxes.size(), 1);
    EXPECT_EQ(m_shell.boxes[0].text, QStringLiteral("Error: Cannot write dongle file!"));
    EXPECT_TRUE(Entries(m_folder.path()).isEmpty());
}

// Runs `act` where `folder` holds the file `name` with `content` and takes no new file: in a child
// process, on a tmpfs without a free inode for root (whom permissions do not stop), behind a folder
// without write permission for anyone else. What `act` leaves in the folder is copied to `out`.
// The child's exit status comes back: 0 when `act` returned true; 90 and up when the folder
// could not be made so.
int InClosedFolder(const QString& folder, const QString& name, const QByteArray& content,
                   const QString& out, const std::function<bool(const QString& file)>& act) {
    const pid_t child = ::fork();
    if (child < 0) {
        return 99;
    }
    if (child == 0) {
        const QByteArray native = QFile::encodeName(folder);
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", native.constData(), "tmpfs", 0, "size=1m,nr_inodes=2") != 0) {
                ::_exit(97);
            }
        }
        const QString file = folder + u'/' + name;
        if (!WriteFileBytes(file, content)) {
            ::_exit(98);
        }
        if (::geteuid() != 0 && ::chmod(native.constData(), 0555) != 0) {
            ::_exit(98);
        }
        if (WriteFileBytes(folder + QStringLiteral("/probe"), {})) {
            ::_exit(96);
        }
        const bool done = act(file);
        for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            WriteFileBytes(out + u'/' + entry, ReadAll(folder + u'/' + entry));
        }
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 95;
}

TEST_F(FileKindsTest, SaveOverwritesInPlaceWhereTheFolderTakesNoNewFiles) {
    const QString shelf = Path(QStringLiteral("shelf"));
    const QString out = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(shelf));
    ASSERT_TRUE(QDir().mkpath(out));
    // The old file is longer than the new one: nothing of its tail may stay.
    const QByteArray old = Pattern(30'000, 7);
    const QByteArray bytes = Pattern(10'240, 8);
    std::copy(bytes.begin(), bytes.end(), m_state.memoryImage.Data());
    m_state.memoryImage.imageMaxAddress = bytes.size();

    const int status =
        InClosedFolder(shelf, QStringLiteral("in.dng"), old, out, [&](const QString& file) {
            return SaveImageFile(m_state, m_shell, file) &&
                   m_shell.logLines.value(0).startsWith("The folder takes no new files");
        });
    if (status == 97) {
        GTEST_SKIP() << "no mount namespace here for root";
    }
    ASSERT_EQ(status, 0) << "90 and up: the folder could not be closed; 1: the save failed";
    EXPECT_EQ(ReadAll(out + QStringLiteral("/in.dng")), bytes);
    EXPECT_EQ(Entries(out), QStringList{QStringLiteral("in.dng")});
}

// The new file needs more room than a file size limit leaves: the limit shows before the old
// content is touched.
TEST_F(FileKindsTest, InPlaceSaveWithoutRoomKeepsTheOldFile) {
    const QString shelf = Path(QStringLiteral("shelf"));
    const QString out = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(shelf));
    ASSERT_TRUE(QDir().mkpath(out));
    const QByteArray old = Pattern(20'000, 9);
    const int status =
        InClosedFolder(shelf, QStringLiteral("in.dng"), old, out, [&](const QString& file) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 32'768;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return false;
            }
            TargetFile target(file, StreamWait{});
            const QByteArray bytes = Pattern(65'536, 10);
            // Refused at the open, or at the latest when committed; never a file that is half new.
            return !(target.Open(bytes.size()) && target.Write(bytes.constData(), bytes.size()) &&
                     target.Commit()) &&
                   target.mode() == TargetFile::Mode::InPlace;
        });
    if (status == 97) {
        GTEST_SKIP() << "no mount namespace here for root";
    }
    ASSERT_EQ(status, 0) << "90 and up: the folder could not be closed; 1: the save succeeded";
    EXPECT_EQ(ReadAll(out + QStringLiteral("/in.dng")), old);
}

// --- Marquell.ini ------------------------------------------------------------------------------

const QByteArray kSettings("/read.dng\r\n/write.dng\r\n2\r\n4\r\n195\r\n\r\n\r\n\r\n\r\n");

struct SettingsReadCase {
    const char* name;
    // Makes the settings file at `path` (in `folder`); the settings it must give.
    std::function<bool(const QString& path, const QString& folder)> make;
    bool parsed;  // the file's settings; otherwise the defaults
};

void PrintTo(const SettingsReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsReadTest : public FileKindsTest,
                         public testing::WithParamInterface<SettingsReadCase> {};

TEST_P(SettingsReadTest, AnythingButASmallRegularFileIsNoSettingsFile) {
    const QString path = Path(QStringLiteral("Marquell.ini"));
    ASSERT_TRUE(GetParam().make(path, m_folder.path()));
    QElapsedTimer clock;
    clock.start();
    const Settings settings = ReadSettingsFile(path);
    EXPECT_LT(clock.elapsed(), 5000) << "the start waited for the settings file";
    const Settings expected = GetParam().parsed ? ParseSettings(kSettings) : DefaultSettings();
    EXPECT_EQ(settings.lastSaveFileName, expected.lastSaveFileName);
    EXPECT_EQ(settings.activeLanguage, expected.activeLanguage);
    EXPECT_EQ(settings.savedComPort, expected.savedComPort);
    EXPECT_EQ(settings.optionBits, expected.optionBits);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    testing::Values(
        SettingsReadCase{
            "RegularFile",
            [](const QString& path, const QString&) { return WriteFileBytes(path, kSettings); },
            true},
        SettingsReadCase{"LinkToARegularFile",
                         [](const QString& path, const QString& folder) {
                             return WriteFileBytes(folder + QStringLiteral("/real.ini"),
                                                   kSettings) &&
                                    ::symlink("real.ini", QFile::encodeName(path).constData()) == 0;
                         },
                         true},
        SettingsReadCase{"FifoNobodyWrites",
                         [](const QString& path, const QString&) {
                             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                         },
                         false},
        // Endless zeros; the system's /dev/zero is only read.
        SettingsReadCase{"LinkToEndlessZeros",
                         [](const QString& path, const QString&) {
                             return ::symlink("/dev/zero", QFile::encodeName(path).constData()) ==
                                    0;
                         },
                         false},
        SettingsReadCase{"Folder",
                         [](const QString& path, const QString&) { return QDir().mkpath(path); },
                         false},
        SettingsReadCase{"LargerThanAnySettingsFile",
                         [](const QString& path, const QString&) {
                             return WriteFileBytes(
                                 path, kSettings + QByteArray(kMaxSettingsFileSize, 'x'));
                         },
                         false}),
    [](const testing::TestParamInfo<SettingsReadCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(FileKindsTest, SettingsIntoAFifoNobodyReadsFailAtOnce) {
    const QString fifo = Path(QStringLiteral("Marquell.ini"));
    ASSERT_TRUE(MakeFifo(fifo));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(WriteSettingsFile(fifo, ParseSettings(kSettings)));
    EXPECT_LT(clock.elapsed(), 5000) << "closing waited for a reader";
    EXPECT_EQ(Kind(fifo), static_cast<mode_t>(S_IFIFO));
}

TEST_F(FileKindsTest, SettingsIntoAFifoReachItsReader) {
    const QString fifo = Path(QStringLiteral("Marquell.ini"));
    ASSERT_TRUE(MakeFifo(fifo));
    FifoReader reader(fifo);
    // The reader opens a moment later; the write may not wait, so it is tried until it is there.
    bool written = false;
    for (int i = 0; i < 500 && !written; ++i) {
        written = WriteSettingsFile(fifo, ParseSettings(kSettings));
        if (!written) {
            ::usleep(10'000);
        }
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(reader.Join(), kSettings);
    EXPECT_EQ(Kind(fifo), static_cast<mode_t>(S_IFIFO));
}

TEST_F(FileKindsTest, SettingsThroughALinkReplaceItsTarget) {
    ASSERT_TRUE(WriteFileBytes(Path(QStringLiteral("real.ini")), "old\r\n"));
    Link("real.ini", Path(QStringLiteral("Marquell.ini")));
    ASSERT_TRUE(WriteSettingsFile(Path(QStringLiteral("Marquell.ini")), ParseSettings(kSettings)));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("real.ini"))), kSettings);
    EXPECT_EQ(Kind(Path(QStringLiteral("Marquell.ini"))), static_cast<mode_t>(S_IFLNK));
}

TEST_F(FileKindsTest, SettingsOverwriteInPlaceWhereTheFolderTakesNoNewFiles) {
    const QString shelf = Path(QStringLiteral("shelf"));
    const QString out = Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(shelf));
    ASSERT_TRUE(QDir().mkpath(out));
    const int status = InClosedFolder(
        shelf, QStringLiteral("Marquell.ini"), QByteArray(500, 'o') + "\r\n", out,
        [&](const QString& file) { return WriteSettingsFile(file, ParseSettings(kSettings)); });
    if (status == 97) {
        GTEST_SKIP() << "no mount namespace here for root";
    }
    ASSERT_EQ(status, 0) << "90 and up: the folder could not be closed; 1: the write failed";
    EXPECT_EQ(ReadAll(out + QStringLiteral("/Marquell.ini")), kSettings);
}

}  // namespace
