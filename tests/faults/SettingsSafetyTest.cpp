// SPDX-License-Identifier: GPL-3.0-or-later
// Marquell.ini is written when the main window closes. A write that fails half-way (a full disk,
// here a file size limit) must leave the settings of the last run as they were, not half a file.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "TForm1.h"

namespace {

const QByteArray kOldSettings(
    "/old/read.dng\r\n/old/write.dng\r\n2\r\n3\r\n67\r\n\r\n\r\n\r\n\r\n");
const QString kNewSaveName = QStringLiteral("/a/folder/with/a/long/name/for/the/next/read.dng");

// Files larger than a few bytes cannot be written while it lives; the signal that such a write
// raises is ignored, so the write fails with EFBIG as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_armed = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &m_savedAction);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_armed = m_armed && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    bool Armed() const { return m_armed; }

private:
    rlimit m_saved{};
    struct sigaction m_savedAction {};
    bool m_armed = false;
};

class DataSafetySettingsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldSettings);
    }

    QString Folder() const { return m_dir.path() + u'/'; }
    QString SettingsPath() const { return Folder() + QStringLiteral("Marquell.ini"); }
    QByteArray SettingsBytes() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Opens the window on the old settings, gives it a new file name to remember and closes it,
    // with `limitBytes` as the file size limit while it closes (0: none).
    void RunWindow(rlim_t limitBytes) {
        TForm1 form({QStringLiteral("marquell")}, Folder());
        ASSERT_EQ(form.State().lastSaveFileName, QStringLiteral("/old/read.dng"));
        form.State().lastSaveFileName = kNewSaveName;
        if (limitBytes == 0) {
            form.close();
            return;
        }
        const FileSizeLimit limit(limitBytes);
        ASSERT_TRUE(limit.Armed());
        form.close();
    }

    QTemporaryDir m_dir;
};

TEST_F(DataSafetySettingsTest, ClosingWritesTheNewSettings) {
    RunWindow(0);
    EXPECT_TRUE(SettingsBytes().startsWith(kNewSaveName.toUtf8() + "\r\n"))
        << SettingsBytes().constData();
}

TEST_F(DataSafetySettingsTest, FailedWriteLeavesTheOldFile) {
    RunWindow(16);
    EXPECT_EQ(SettingsBytes(), kOldSettings);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Marquell.ini")});
}

// What Marquell.ini stands for when it is no regular file. The tests make their own device
// nodes (root only) instead of pointing the program at the system's.
class SettingsFileKindTest : public DataSafetySettingsTest {
protected:
    void SetUp() override {
        DataSafetySettingsTest::SetUp();
        ASSERT_TRUE(QFile::remove(SettingsPath()));
    }
    mode_t Kind(const QString& path) const {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0
                   ? (status.st_mode & S_IFMT)
                   : 0;
    }
    bool Device(const QString& path, unsigned major, unsigned minor) const {
        return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600,
                       makedev(major, minor)) == 0;
    }
    void LinkSettingsTo(const QString& target) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(SettingsPath()).constData()),
                  0);
    }
    // Opens the window (which reads the settings) and closes it (which writes them).
    void OpenAndClose() {
        TForm1 form({QStringLiteral("marquell")}, Folder());
        m_started = form.State().lastSaveFileName;
        form.State().lastSaveFileName = kNewSaveName;
        form.close();
    }
    QString m_started = QStringLiteral("<not started>");
};

TEST_F(SettingsFileKindTest, FifoNobodyWritesIsNoSettingsFileAndStaysAFifo) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(SettingsPath()).constData(), 0600), 0);
    OpenAndClose();
    EXPECT_EQ(m_started, QString());
    EXPECT_EQ(Kind(SettingsPath()), static_cast<mode_t>(S_IFIFO));
}

TEST_F(SettingsFileKindTest, LinkToEndlessZerosIsNoSettingsFile) {
    // For root a copy of /dev/zero: closing writes through the link.
    QString zeros = QStringLiteral("/dev/zero");
    if (::geteuid() == 0) {
        zeros = Folder() + QStringLiteral("zero");
        ASSERT_TRUE(Device(zeros, 1, 5));
    }
    LinkSettingsTo(zeros);
    OpenAndClose();
    EXPECT_EQ(m_started, QString());
    EXPECT_EQ(Kind(SettingsPath()), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(Kind(zeros), static_cast<mode_t>(S_IFCHR));
}

TEST_F(SettingsFileKindTest, LinkToANullDeviceIsWrittenIntoAndKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may make a device node";
    }
    const QString null = Folder() + QStringLiteral("null");
    ASSERT_TRUE(Device(null, 1, 3));
    LinkSettingsTo(null);
    OpenAndClose();
    EXPECT_EQ(Kind(SettingsPath()), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(Kind(null), static_cast<mode_t>(S_IFCHR)) << "the device was replaced";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({QStringLiteral("Marquell.ini"), QStringLiteral("null")}));
}

// A settings folder others may write to (a shared MARQUELL_CONFIG_DIR): another user plants a
// Marquell.ini link to a file of this user's. The window must neither read nor overwrite that file,
// and says why at start; this user's own link is followed as before.
TEST_F(SettingsFileKindTest, AnotherUsersLinkIsNeitherReadNorWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a link to another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "no user nobody";
    }
    const QString victim = Folder() + QStringLiteral("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOldSettings);
    }
    LinkSettingsTo(victim);
    const QByteArray link = QFile::encodeName(SettingsPath());
    ASSERT_EQ(::lchown(link.constData(), nobody->pw_uid, nobody->pw_gid), 0);

    QString log;
    {
        TForm1 form({QStringLiteral("marquell")}, Folder());
        m_started = form.State().lastSaveFileName;
        log = form.Memo1->toPlainText();
        form.State().lastSaveFileName = kNewSaveName;
        form.close();
    }
    const auto victimBytes = [&victim] {
        QFile file(victim);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(m_started, QString()) << "the other user's link was read";
    EXPECT_EQ(victimBytes(), kOldSettings) << "the other user's link was written through";
    EXPECT_EQ(Kind(SettingsPath()), static_cast<mode_t>(S_IFLNK));
    EXPECT_TRUE(log.contains(QStringLiteral("Marquell.ini is a link that belongs to another user, "
                                            "so it is neither read nor written (the defaults are "
                                            "used): ") +
                             SettingsPath() + QStringLiteral(" (uid %1)").arg(nobody->pw_uid)))
        << log.toStdString();

    // The same link as this user's own is followed, both ways.
    ASSERT_EQ(::lchown(link.constData(), ::geteuid(), ::getegid()), 0);
    OpenAndClose();
    EXPECT_EQ(m_started, QStringLiteral("/old/read.dng"));
    EXPECT_TRUE(victimBytes().startsWith(kNewSaveName.toUtf8()));
}

}  // namespace
