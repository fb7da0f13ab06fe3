// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "TForm1.h"

namespace {

// "marquell FILE", as a file manager starts the program for a dongle file: the window shows the
// file's header as "Read File Info" does, without a file dialog, and stays open for use.
struct OpenCase {
    const char* name;
    const char* file;  // inside the test's folder; copied there from the sample when it exists
    bool exists;
    const char* relativeTo;  // working folder for a relative name, "" for an absolute one
    const char* expectedModal;
    const char* expectedLastLine;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFileArgumentTest : public testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override {
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/files")));
    }
    void TearDown() override { QDir::setCurrent(m_previousFolder); }

    QString Path(const QString& name) const { return m_dir.path() + QChar('/') + name; }

    QTemporaryDir m_dir;
    QString m_previousFolder;
};

TEST_P(OpenFileArgumentTest, ShowsTheHeaderAndStaysOpen) {
    const OpenCase& c = GetParam();
    const QString file = Path(QString::fromUtf8(c.file));
    if (c.exists) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"), file));
    }
    QString argument = file;
    if (*c.relativeTo != '\0') {
        ASSERT_TRUE(QDir::setCurrent(Path(QString::fromUtf8(c.relativeTo))));
        argument = QDir::current().relativeFilePath(file);
        ASSERT_FALSE(QDir::isAbsolutePath(argument));
    }
    const QString settingsFolder = Path(QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(settingsFolder));

    ModalAnswerer answerer;
    auto form = std::make_unique<TForm1>(QStringList{QStringLiteral("marquell"), argument},
                                         settingsFolder + QChar('/'));
    QSignalSpy closed(form.get(), &TForm1::closed);
    form->show();
    const auto log = [&] { return form->Memo1->toPlainText().split(QChar('\n')); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().last() == c.expectedLastLine; }, 10000))
        << log().join('\n').toStdString();
    QTest::qWait(300);  // two ticks of the command line timer: nothing more may happen

    ASSERT_EQ(answerer.seen.size(), 1) << answerer.seen.join('\n').toStdString();
    EXPECT_TRUE(answerer.seen[0].startsWith(QString::fromUtf8(c.expectedModal)))
        << answerer.seen[0].toStdString();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TimerCmdLine->isActive());
    EXPECT_EQ(form->State().exitCode, 0);
    EXPECT_TRUE(form->CmdLineFileName().isEmpty());
    EXPECT_EQ(form->State().lastOpenFileName, QDir::cleanPath(file));
    EXPECT_FALSE(log().contains(QStringLiteral("Working in command line mode ...")));

    // The file is remembered like one chosen in the dialog.
    form->close();
    ASSERT_EQ(closed.count(), 1);
    QFile settings(settingsFolder + QStringLiteral("/Marquell.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll().split('\n').value(1), QDir::cleanPath(file).toUtf8() + '\r');
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFileArgumentTest,
    testing::Values(OpenCase{"DongleFile", "files/sample.dng", true, "",
                             "Header information from file", "Action finished successfully."},
                    OpenCase{"RelativeName", "files/sample.dng", true, "files",
                             "Header information from file", "Action finished successfully."},
                    OpenCase{"NameWithSpaces", "files/line 3 sample.dng", true, "",
                             "Header information from file", "Action finished successfully."},
                    OpenCase{"MissingFile", "files/missing.dng", false, "", "Error",
                             "Error: Dongle file cannot be opened!"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

}  // namespace
