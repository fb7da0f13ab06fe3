// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a user gets them: installed (stripped) into a folder outside the source and
// build trees, and run with both trees out of sight (a mount namespace lays empty folders over
// them). Everything a program needs at run time must then come from inside the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <iostream>

#include "TestBytes.h"

namespace {

struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun RunProgram(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QString kVersionLine = QStringLiteral(MARQUELL_VERSION " (" MARQUELL_DATE ")\n");

class InstalledCopyTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/marquell-install-XXXXXX"));
        const ProgramRun install =
            RunProgram(QStringLiteral(MARQUELL_CMAKE),
                       {QStringLiteral("--install"), QStringLiteral(MARQUELL_BINARY_DIR),
                        QStringLiteral("--prefix"), s_prefix->path(), QStringLiteral("--strip")});
        s_installed = install.finished && install.exitCode == 0;
        if (!s_installed) {
            std::cerr << install.out.toStdString() << install.err.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete s_prefix;
        s_prefix = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_installed); }

    static QString Bin(const char* program) {
        return s_prefix->path() + QStringLiteral("/bin/") + QString::fromLatin1(program);
    }

    // Runs a shell script with the source and build trees hidden; $1 is the installed bin folder,
    // $2 a folder for its files. Exits 97 when this machine allows no mount namespace.
    ProgramRun Hidden(const QString& script, const QProcessEnvironment& environment) const {
        const QString hide = QStringLiteral(
            "mount -t tmpfs marquell-hidden \"$3\" 2>/dev/null || exit 97\n"
            "mount -t tmpfs marquell-hidden \"$4\" 2>/dev/null || exit 97\n"
            "[ -e \"$4/CMakeLists.txt\" ] && exit 98\n"
            "set -- \"$1\" \"$2\"\n");
        return RunProgram(
            QStringLiteral("unshare"),
            {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("sh"),
             QStringLiteral("-c"), hide + script, QStringLiteral("sh"),
             s_prefix->path() + QStringLiteral("/bin"), m_work.path(),
             QStringLiteral(MARQUELL_BINARY_DIR), QStringLiteral(MARQUELL_SOURCE_DIR)},
            environment);
    }

    QTemporaryDir m_work;
    static QTemporaryDir* s_prefix;
    static bool s_installed;
};

QTemporaryDir* InstalledCopyTest::s_prefix = nullptr;
bool InstalledCopyTest::s_installed = false;

// No installed program names a file of the trees it was built from.
TEST_F(InstalledCopyTest, ProgramsCarryNoPathIntoTheTrees) {
#ifdef MARQUELL_SANITIZED
    GTEST_SKIP() << "the sanitizers keep source file names in the programs for their reports";
#endif
    for (const char* program : {"marquell", "marquell-cli", "marquell-devsim"}) {
        const QByteArray bytes = ReadFileBytes(Bin(program));
        ASSERT_FALSE(bytes.isEmpty()) << program;
        EXPECT_FALSE(bytes.contains(MARQUELL_SOURCE_DIR "/")) << program;
        EXPECT_FALSE(bytes.contains(MARQUELL_BINARY_DIR "/")) << program;
    }
}

// Read, show and version work with the trees out of sight: the sample dongle and the catalogue
// are inside the programs.
TEST_F(InstalledCopyTest, RunsWithTheTreesOutOfSight) {
    const QByteArray sample =
        ReadFileBytes(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
    ASSERT_FALSE(sample.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("MARQUELL_PORTS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const ProgramRun run =
        Hidden(QStringLiteral(
                   "\"$1/marquell-cli\" --version > \"$2/cli-version\" || exit 10\n"
                   "\"$1/marquell-devsim\" --version > \"$2/devsim-version\" || exit 11\n"
                   "\"$1/marquell\" --version > \"$2/version\" || exit 12\n"
                   "LANG=de_DE.UTF-8 \"$1/marquell\" --help > \"$2/help\" || exit 13\n"
                   "\"$1/marquell-cli\" read --port sim:ostrabox --yes \"$2/read.dng\" "
                   "2> \"$2/read-log\" || exit 14\n"
                   "\"$1/marquell-cli\" info --lang de \"$2/read.dng\" > \"$2/info\" || exit 15\n"
                   "QT_QPA_PLATFORM=offscreen \"$1/marquell\" -x 2> \"$2/unknown\"\n"
                   "echo $? > \"$2/unknown-status\"\n"),
               environment);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    if (run.exitCode == 97 || run.err.startsWith(QStringLiteral("unshare: "))) {
        GTEST_SKIP() << "no mount namespace here; ProgramsCarryNoPathIntoTheTrees still holds";
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString work = m_work.path() + QChar('/');
    EXPECT_EQ(ReadFileBytes(work + QStringLiteral("cli-version")),
              (QStringLiteral("marquell-cli ") + kVersionLine).toUtf8());
    EXPECT_EQ(ReadFileBytes(work + QStringLiteral("devsim-version")),
              (QStringLiteral("marquell-devsim ") + kVersionLine).toUtf8());
    EXPECT_EQ(ReadFileBytes(work + QStringLiteral("version")),
              (QStringLiteral("marquell ") + kVersionLine).toUtf8());
    EXPECT_TRUE(
        QString::fromUtf8(ReadFileBytes(work + QStringLiteral("help")))
            .startsWith(QStringLiteral("Aufruf: marquell            öffnet das Fenster\n")));

    // The virtual Ostrabox holds the sample dongle; the read copies its used part.
    const QByteArray read = ReadFileBytes(work + QStringLiteral("read.dng"));
    ASSERT_GT(read.size(), 4096) << ReadFileBytes(work + QStringLiteral("read-log")).toStdString();
    EXPECT_EQ(read, sample.left(read.size()));
    EXPECT_TRUE(ReadFileBytes(work + QStringLiteral("read-log")).contains("File is ready."));
    EXPECT_TRUE(ReadFileBytes(work + QStringLiteral("info"))
                    .contains("Programm-Datum         =  2013-08-08\n"));

    EXPECT_EQ(ReadFileBytes(work + QStringLiteral("unknown-status")), QByteArray("2\n"));
    EXPECT_TRUE(ReadFileBytes(work + QStringLiteral("unknown"))
                    .contains("marquell: unknown option '-x'\n"));
}

// What the installation puts where a Debian system looks for it.
TEST_F(InstalledCopyTest, InstallsEveryFileInItsPlace) {
    const QStringList expected = {
        QStringLiteral("bin/marquell"),
        QStringLiteral("bin/marquell-cli"),
        QStringLiteral("bin/marquell-devsim"),
        QStringLiteral("lib/systemd/system/marquell-station@.service"),
        QStringLiteral("lib/udev/rules.d/70-marquell-ostrabox.rules"),
        QStringLiteral("share/applications/marquell.desktop"),
        QStringLiteral("share/bash-completion/completions/marquell-cli"),
        QStringLiteral("share/bash-completion/completions/marquell-devsim"),
        QStringLiteral("share/doc/marquell/changelog.gz"),
        QStringLiteral("share/doc/marquell/copyright"),
        QStringLiteral("share/icons/hicolor/scalable/apps/marquell.svg"),
        QStringLiteral("share/metainfo/io.github.marquell.Marquell.metainfo.xml"),
        QStringLiteral("share/mime/packages/marquell.xml"),
#ifdef MARQUELL_MAN_PAGES
        QStringLiteral("share/man/man1/marquell-cli.1.gz"),
        QStringLiteral("share/man/man1/marquell-devsim.1.gz"),
        QStringLiteral("share/man/man1/marquell.1.gz"),
#endif
    };
    const QDir prefix(s_prefix->path());
    QStringList found;
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (entry.isDir()) {
                walk(entry.filePath());
            } else {
                found << prefix.relativeFilePath(entry.filePath());
            }
        }
    };
    walk(s_prefix->path());
    found.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(found, sorted);
    for (const char* program : {"marquell", "marquell-cli", "marquell-devsim"}) {
        EXPECT_TRUE(QFileInfo(Bin(program)).isExecutable()) << program;
    }
}

}  // namespace
