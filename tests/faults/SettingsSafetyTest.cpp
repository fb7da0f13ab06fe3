// Marquell.ini is written when the main window closes. A write that fails half-way (a full disk,
// here a file size limit) must leave the settings of the last run as they were, not half a file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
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

}  // namespace
