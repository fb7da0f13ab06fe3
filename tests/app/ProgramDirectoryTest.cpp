// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "ProgramDirectory.h"

namespace {

// One start of the program: where its executable lies, which files exist, which folders this
// user may write to, and the environment.
struct DirectoryCase {
    const char* name;
    const char* executableFolder;
    QStringList files;
    QStringList writableFolders;
    const char* configDir;      // MARQUELL_CONFIG_DIR, "" when unset
    const char* xdgConfigHome;  // XDG_CONFIG_HOME, "" when unset
    const char* home;
    const char* expected;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramDirectoryTableTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(ProgramDirectoryTableTest, ChoosesTheFolder) {
    const DirectoryCase& c = GetParam();
    const QSet<QString> files(c.files.begin(), c.files.end());
    const QSet<QString> writable(c.writableFolders.begin(), c.writableFolders.end());
    ProgramDirectoryContext context;
    context.configDirVariable = QString::fromUtf8(c.configDir);
    context.xdgConfigHome = QString::fromUtf8(c.xdgConfigHome);
    context.home = QString::fromUtf8(c.home);
    context.executableFolder = QString::fromUtf8(c.executableFolder);
    context.exists = [&](const QString& path) { return files.contains(path); };
    context.writable = [&](const QString& folder) { return writable.contains(folder); };
    EXPECT_EQ(ChooseProgramDirectory(context).toStdString(), c.expected);
}

const QString kUserIni = QStringLiteral("/home/ana/marquell/Marquell.ini");

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramDirectoryTableTest,
    testing::Values(DirectoryCase{"EnvironmentWinsOverAPortableCopy",
                                  "/home/ana/marquell",
                                  {kUserIni},
                                  {"/home/ana/marquell"},
                                  "/srv/station-3",
                                  "",
                                  "/home/ana",
                                  "/srv/station-3/"},
                    DirectoryCase{"EnvironmentWinsOverAnInstalledProgram",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "/home/ana/line/",
                                  "/home/ana/xdg",
                                  "/home/ana",
                                  "/home/ana/line/"},
                    DirectoryCase{"PortableCopyWithItsMarquellIni",
                                  "/home/ana/marquell",
                                  {kUserIni},
                                  {"/home/ana/marquell"},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/marquell/"},
                    DirectoryCase{"WritableFolderWithoutMarquellIniIsNoPortableCopy",
                                  "/home/ana/marquell",
                                  {},
                                  {"/home/ana/marquell"},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"PortableCopyThatCannotBeWrittenTo",
                                  "/home/ana/marquell",
                                  {kUserIni},
                                  {},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"BuildTreeCacheAbove",
                                  "/home/ana/src/build/app",
                                  {"/home/ana/src/build/CMakeCache.txt"},
                                  {"/home/ana/src/build/app"},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/src/build/app/"},
                    DirectoryCase{"BuildTreeCacheBeside",
                                  "/home/ana/build",
                                  {"/home/ana/build/CMakeCache.txt"},
                                  {"/home/ana/build"},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/build/"},
                    DirectoryCase{"BuildTreeThatCannotBeWrittenTo",
                                  "/home/ana/src/build/app",
                                  {"/home/ana/src/build/CMakeCache.txt"},
                                  {},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"CacheBelowTheExecutableIsNoBuildTree",
                                  "/home/ana/tools",
                                  {"/home/ana/tools/build/CMakeCache.txt"},
                                  {"/home/ana/tools"},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"InstalledUnderUsr",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"InstalledUnderUsrRunAsRoot",
                                  "/usr/bin",
                                  {},
                                  {"/usr/bin"},
                                  "",
                                  "",
                                  "/root",
                                  "/root/.config/marquell/"},
                    DirectoryCase{"MarquellIniLeftInUsrBinByRoot",
                                  "/usr/bin",
                                  {"/usr/bin/Marquell.ini"},
                                  {"/usr/bin"},
                                  "",
                                  "",
                                  "/root",
                                  "/root/.config/marquell/"},
                    DirectoryCase{"InstalledUnderUsrLocalRunAsRoot",
                                  "/usr/local/bin",
                                  {"/usr/local/bin/Marquell.ini"},
                                  {"/usr/local/bin"},
                                  "",
                                  "",
                                  "/root",
                                  "/root/.config/marquell/"},
                    DirectoryCase{"InstalledInBinBeforeMergedUsr",
                                  "/bin",
                                  {"/bin/Marquell.ini"},
                                  {"/bin"},
                                  "",
                                  "",
                                  "/root",
                                  "/root/.config/marquell/"},
                    DirectoryCase{"NonWritableFolderOutsideUsr",
                                  "/opt/marquell",
                                  {"/opt/marquell/Marquell.ini"},
                                  {},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"PortableCopyUnpackedByRootInOpt",
                                  "/opt/marquell",
                                  {"/opt/marquell/Marquell.ini"},
                                  {"/opt/marquell"},
                                  "",
                                  "",
                                  "/root",
                                  "/opt/marquell/"},
                    DirectoryCase{"XdgConfigHomeSet",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "",
                                  "/home/ana/settings",
                                  "/home/ana",
                                  "/home/ana/settings/marquell/"},
                    DirectoryCase{"XdgConfigHomeWithTrailingSlash",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "",
                                  "/home/ana/settings/",
                                  "/home/ana",
                                  "/home/ana/settings/marquell/"},
                    DirectoryCase{"XdgConfigHomeRelativeIsIgnored",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "",
                                  "settings",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"},
                    DirectoryCase{"XdgConfigHomeUnset",
                                  "/usr/bin",
                                  {},
                                  {},
                                  "",
                                  "",
                                  "/home/ana",
                                  "/home/ana/.config/marquell/"}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(SystemFolderTest, TreesOfTheSystemAndOthers) {
    for (const char* folder : {"/", "/usr", "/usr/bin", "/usr/local/bin", "/bin", "/sbin",
                               "/lib/x86_64-linux-gnu", "/etc/marquell", "/usr/bin/"}) {
        EXPECT_TRUE(IsSystemFolder(QString::fromUtf8(folder))) << folder;
    }
    for (const char* folder : {"/home/ana", "/opt/marquell", "/tmp/x", "/usrdata", "/binaries",
                               "/srv/line", "/media/stick/marquell"}) {
        EXPECT_FALSE(IsSystemFolder(QString::fromUtf8(folder))) << folder;
    }
}

// The real process: this test program lies in the build tree, so its own folder is chosen; with
// the variable set, the variable's folder is made and chosen.
class ResolveProgramDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = qgetenv("MARQUELL_CONFIG_DIR");
        m_wasSet = qEnvironmentVariableIsSet("MARQUELL_CONFIG_DIR");
        qunsetenv("MARQUELL_CONFIG_DIR");
    }
    void TearDown() override {
        if (m_wasSet) {
            qputenv("MARQUELL_CONFIG_DIR", m_saved);
        } else {
            qunsetenv("MARQUELL_CONFIG_DIR");
        }
    }

    QByteArray m_saved;
    bool m_wasSet = false;
};

TEST_F(ResolveProgramDirectoryTest, TheBuildTreeKeepsItsSettingsBesideTheProgram) {
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(MARQUELL_BINARY_DIR "/CMakeCache.txt")));
    EXPECT_EQ(ResolveProgramDirectory(), QCoreApplication::applicationDirPath() + QChar('/'));
}

TEST_F(ResolveProgramDirectoryTest, ARelativeVariableIsTakenFromTheWorkingFolder) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qputenv("MARQUELL_CONFIG_DIR", "station/conf");
    const QString resolved = ResolveProgramDirectory();
    QDir::setCurrent(previous);
    EXPECT_EQ(resolved, QDir(dir.path()).canonicalPath() + QStringLiteral("/station/conf/"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/station/conf")).isDir());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
