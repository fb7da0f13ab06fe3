// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program started where there is no display (over ssh, from cron, in a container): it
// says so in one line, points to marquell-cli, and ends with its documented status instead of
// Qt's abort.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "Catalogue.h"
#include "ProgramRun.h"

namespace {

constexpr int kExitNoDisplay = 3;

struct NoDisplayCase {
    const char* name;
    // Variables set on top of an environment without DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM.
    QStringList variables;
    bool readFile;  // "marquell -r FILE" rather than "marquell"
    const char* key;
    int language;
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, OneLineAndTheDocumentedStatus) {
    const NoDisplayCase& c = GetParam();
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("MARQUELL_CONFIG_DIR"), dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    for (const QString& variable : c.variables) {
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    const QString target = dir.filePath(QStringLiteral("read.dng"));
    const QStringList arguments =
        c.readFile ? QStringList{QStringLiteral("-r"), target} : QStringList{};

    const CliRun run = RunProgram(QStringLiteral(MARQUELL_PROGRAM), arguments, 60, environment);
    ASSERT_TRUE(run.finished) << "crashed or hung: " << run.err.toStdString();
    EXPECT_EQ(run.exitCode, kExitNoDisplay) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    const QString line = QStringLiteral("marquell: ") +
                         Catalogue::Builtin().Text(QString::fromLatin1(c.key), c.language) + u'\n';
    EXPECT_TRUE(line.contains(QStringLiteral("marquell-cli")));
    // Without any display named the line is all there is; with one that cannot be opened, Qt's
    // own words on why come first.
    if (c.variables.filter(QStringLiteral("DISPLAY=")).isEmpty()) {
        EXPECT_EQ(run.err, line);
    } else {
        EXPECT_TRUE(run.err.endsWith(line)) << run.err.toStdString();
    }
    EXPECT_FALSE(run.err.contains(QStringLiteral("einstall"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, NoDisplayTest,
    testing::Values(
        NoDisplayCase{"Window", {}, false, "ProgramNoDisplay", 1},
        NoDisplayCase{"ReadCommand", {}, true, "ProgramNoDisplay", 1},
        NoDisplayCase{"ReadCommandDeutsch", {"LANG=de_DE.UTF-8"}, true, "ProgramNoDisplay", 2},
        NoDisplayCase{"WindowChinese", {"LANG=zh_CN.UTF-8"}, false, "ProgramNoDisplay", 3},
        // An X display whose server is not there, and a Wayland socket without a compositor.
        NoDisplayCase{"X11ServerGone", {"DISPLAY=:59999"}, true, "ProgramDisplayFailed", 1},
        NoDisplayCase{"NoCompositor",
                      {"WAYLAND_DISPLAY=marquell-no-compositor", "QT_QPA_PLATFORM=wayland"},
                      true,
                      "ProgramDisplayFailed",
                      1}),
    [](const testing::TestParamInfo<NoDisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
