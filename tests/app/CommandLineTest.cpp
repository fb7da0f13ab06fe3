// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "Catalogue.h"
#include "DisplayWidth.h"
#include "ProgramHelp.h"
#include "TForm1.h"
#include "TForm2.h"

namespace {

// The window in command line mode, on a virtual Ostrabox holding the sample dongle.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedPorts = qgetenv("MARQUELL_PORTS");
        qputenv("MARQUELL_PORTS", "sim:ostrabox");
    }
    void TearDown() override { qputenv("MARQUELL_PORTS", m_savedPorts); }

    QString Folder() const { return m_dir.path() + QChar('/'); }

    std::unique_ptr<TForm1> Start(const QStringList& parameters) {
        auto form = std::make_unique<TForm1>(QStringList{QStringLiteral("marquell")} + parameters,
                                             Folder());
        m_closed = std::make_unique<QSignalSpy>(form.get(), &TForm1::closed);
        form->show();
        return form;
    }

    // Runs the event loop until the window has closed itself.
    bool WaitForClose() {
        return QTest::qWaitFor([&] { return m_closed->count() > 0; }, 60000);
    }

    static QStringList Log(const TForm1& form) {
        return form.Memo1->toPlainText().split(QChar('\n'));
    }

    QByteArray SettingsFile() const {
        QFile file(Folder() + QStringLiteral("Marquell.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray Sample() {
        QFile file(QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPorts;
    std::unique_ptr<QSignalSpy> m_closed;
};

TEST_F(CommandLineTest, ReadIntoANewFileThenCloseWithTheResult) {
    const QString target = Folder() + QStringLiteral("read.dng");
    ModalAnswerer answerer;
    auto form = Start({QStringLiteral("-r"), target});
    ASSERT_TRUE(WaitForClose()) << Log(*form).join('\n').toStdString();

    EXPECT_EQ(form->State().exitCode, 16);
    const QStringList log = Log(*form);
    EXPECT_TRUE(log.contains(QStringLiteral("Working in command line mode ...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Command    =  Read dongle")));
    EXPECT_TRUE(log.contains(QStringLiteral("File name  =  ") + target));
    EXPECT_EQ(log.last(), QStringLiteral("Return value = 16"));
    EXPECT_TRUE(log.contains(QStringLiteral("File is ready.")));

    // No save dialog and no overwrite question: plug-in box, header dialog, upload question.
    ASSERT_EQ(answerer.seen.size(), 3) << answerer.seen.join('\n').toStdString();
    EXPECT_TRUE(answerer.seen[0].contains(QStringLiteral("Please plug in dongle")));
    EXPECT_TRUE(answerer.seen[1].startsWith(QStringLiteral("Current dongle content")));
    EXPECT_TRUE(answerer.seen[2].contains(QStringLiteral("Upload this content from dongle?")));

    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_GT(bytes.size(), 4096);
    EXPECT_EQ(bytes, Sample().left(bytes.size()));
    EXPECT_TRUE(SettingsFile().startsWith(target.toUtf8() + "\r\n"));
}

struct EndCase {
    const char* name;
    const char* command;  // -r or -w
    const char* file;     // in the test's folder; "/dev/full" as it is
    const char* setup;    // "folder": the file is a folder; "empty": an empty file; "" nothing
    const char* decline;  // "<text of the box>|<button pressed>"; nullptr: every box is accepted
    int exitCode;
    const char* message;  // a box or log line that says why
    int questions;        // boxes and dialogs seen, the error box included
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineEndTest : public CommandLineTest, public testing::WithParamInterface<EndCase> {};

// A script reads the exit status: an action that did not run to its end exits with the code of
// what ended it, the code marquell-cli gives for the same outcome, never with the 16 of success.
// The log and the boxes stay as they are.
TEST_P(CommandLineEndTest, ExitsWithTheCodeOfWhatEndedTheAction) {
    const EndCase& c = GetParam();
    const QString file = QString::fromUtf8(c.file).startsWith(u'/')
                             ? QString::fromUtf8(c.file)
                             : Folder() + QString::fromUtf8(c.file);
    if (QLatin1String(c.setup) == QLatin1String("folder")) {
        ASSERT_TRUE(QDir().mkpath(file));
    } else if (QLatin1String(c.setup) == QLatin1String("empty")) {
        QFile empty(file);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    if (QString::fromUtf8(c.file).startsWith(u'/') && !QFileInfo::exists(file)) {
        GTEST_SKIP() << c.file << " is not there";
    }
    const QStringList decline = QString::fromUtf8(c.decline).split(u'|');
    ModalAnswerer answerer([&](QWidget* modal) {
        return c.decline != nullptr && ModalText(modal).contains(decline.first()) ? decline.last()
                                                                                  : QString();
    });
    auto form = Start({QLatin1String(c.command), file});
    ASSERT_TRUE(WaitForClose()) << Log(*form).join('\n').toStdString();
    const QString all = Log(*form).join('\n') + u'\n' + answerer.seen.join('\n');
    EXPECT_EQ(form->State().exitCode, c.exitCode) << all.toStdString();
    EXPECT_EQ(Log(*form).last(), QStringLiteral("Return value = %1").arg(c.exitCode));
    EXPECT_TRUE(all.contains(QLatin1String(c.message))) << all.toStdString();
    EXPECT_EQ(answerer.seen.size(), c.questions) << answerer.seen.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CommandLineEndTest,
    testing::Values(
        // Plug-in box, header, erase question, then the two error boxes of the load.
        EndCase{"WriteOfAMissingFile", "-w", "missing.dng", "", nullptr, 128,
                "Dongle file cannot be opened", 5},
        EndCase{"WriteOfAnEmptyFile", "-w", "empty.dng", "empty", nullptr, 129,
                "The file is empty: nothing is written to the dongle.", 4},
        // Refused before any question: no plug-in box, no offer to overwrite the folder.
        EndCase{"ReadOntoAFolder", "-r", "folder.dng", "folder", nullptr, 130,
                "This is a folder, not a dongle file: ", 1},
        // Plug-in box, header, upload question, and the save's error (reported twice, as ever).
        EndCase{"ReadIntoAMissingFolder", "-r", "no/read.dng", "", nullptr, 130,
                "Cannot write dongle file!", 5},
        // The same, with the question whether to overwrite the device.
        EndCase{"ReadOntoAFullDevice", "-r", "/dev/full", "", nullptr, 130,
                "Cannot write dongle file!", 6},
        EndCase{"PlugInDeclined", "-r", "read.dng", "", "Please plug in dongle|Cancel", 29,
                "Please plug in dongle", 1},
        EndCase{"UploadDeclined", "-r", "read.dng", "", "Upload this content|No", 29,
                "Action stopped!", 3}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// With ActionWin.txt the write asks for its actions; verifying alone leaves the dongle as it is.
TEST_F(CommandLineTest, WriteAsksForTheActionsWhenTheMarkerFileIsThere) {
    QFile marker(Folder() + QStringLiteral("ActionWin.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QString source = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
    QString preset;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* actions = qobject_cast<TForm2*>(modal);
        if (actions == nullptr) {
            return QString();
        }
        preset = QStringLiteral("%1%2%3%4%5")
                     .arg(actions->CheckBox1->isChecked())
                     .arg(actions->CheckBox2->isChecked())
                     .arg(actions->CheckBox3->isChecked())
                     .arg(actions->CheckBox4->isChecked())
                     .arg(actions->CheckBox5->isChecked());
        actions->CheckBox1->setChecked(false);
        actions->CheckBox4->setChecked(true);  // unticks "Program and verify"
        return QStringLiteral("OK");
    });
    auto form = Start({QStringLiteral("-w"), source});
    ASSERT_TRUE(WaitForClose()) << Log(*form).join('\n').toStdString();
    EXPECT_EQ(preset, QStringLiteral("10001"));  // no settings file: erase, program and verify
    const QStringList log = Log(*form);
    EXPECT_EQ(form->State().exitCode, 16) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Verifying dongle content ... ")));
    EXPECT_FALSE(log.contains(QStringLiteral("Erasing dongle memory ...")));
    EXPECT_FALSE(log.contains(QStringLiteral("Programming and verifying dongle memory ...")));
    EXPECT_TRUE(answerer.seen.last().contains(QStringLiteral("Dongle is ready.")));
    EXPECT_EQ(log.last(), QStringLiteral("Return value = 16"));
}

struct CommandCase {
    const char* name;
    QStringList parameters;
    const char* commandLine;  // nullptr: not command line mode at all
};

class UnstartedCommandTest : public CommandLineTest,
                             public testing::WithParamInterface<CommandCase> {};

// Only "-r" and "-w" start an action; anything else is at most named, and the window stays open.
TEST_P(UnstartedCommandTest, NothingRunsAndTheWindowStaysOpen) {
    ModalAnswerer answerer;
    auto form = Start(GetParam().parameters);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->TimerCmdLine->isActive(); }, 5000));
    QTest::qWait(0);
    const QStringList log = Log(*form);
    if (GetParam().commandLine == nullptr) {
        EXPECT_EQ(log.size(), 3) << log.join('\n').toStdString();
    } else {
        ASSERT_EQ(log.size(), 6) << log.join('\n').toStdString();
        EXPECT_EQ(log[4],
                  QStringLiteral("Command    =  ") + QString::fromUtf8(GetParam().commandLine));
        EXPECT_EQ(form->CmdLineFileName(), QStringLiteral("f.dng"));
    }
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(m_closed->count(), 0);
    EXPECT_FALSE(form->TimerCmdLine->isActive());
    EXPECT_EQ(form->State().exitCode, 0);
    form->close();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnstartedCommandTest,
    testing::Values(CommandCase{"NoParameters", {}, nullptr},
                    CommandCase{"OneParameter", {"-r"}, nullptr},
                    CommandCase{"ThreeParameters", {"-r", "f.dng", "x"}, nullptr},
                    CommandCase{"CapitalR", {"-R", "f.dng"}, "unknown command"},
                    CommandCase{"MinusAlone", {"-", "f.dng"}, "unknown command"},
                    CommandCase{"WriteWithMoreLetters", {"-write", "f.dng"}, "Write dongle"},
                    CommandCase{"NoMinus", {"x", "f.dng"}, "no command"},
                    CommandCase{"EmptyCommand", {"", "f.dng"}, "no command"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Two parameters set the file for the rest of the run, also when the command runs nothing: the
// write, the read and the control programming take it in place of their file dialogs, while the
// file information still asks.
TEST_F(CommandLineTest, TheFileOfACommandThatRanNothingStandsInForTheFileDialogs) {
    const QString file = Folder() + QStringLiteral("f.dng");  // not there: the control refuses it
    auto form = Start({QStringLiteral("-R"), file});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->TimerCmdLine->isActive(); }, 5000));
    QTest::qWait(0);

    const struct {
        QPushButton* button;
        const char* firstModal;
    } kButtons[] = {{form->BtnWrite, "Please plug in dongle"},
                    {form->BtnRead, "Please plug in dongle"},
                    {form->BtnWriteControl, "Dongle file cannot be opened"},
                    {form->BtnReadFileInfo, "Select file to open"}};
    for (const auto& [button, firstModal] : kButtons) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Declined at the first question; a file dialog, had it come, is cancelled.
        ModalAnswerer answerer([](QWidget* modal) {
            return qobject_cast<QFileDialog*>(modal) != nullptr ||
                           ModalText(modal).contains(QStringLiteral("Please plug in"))
                       ? QStringLiteral("Cancel")
                       : QString();
        });
        button->click();
        ASSERT_FALSE(answerer.seen.isEmpty());
        EXPECT_TRUE(answerer.seen[0].contains(QLatin1String(firstModal)))
            << answerer.seen.join('\n').toStdString();
    }
    EXPECT_EQ(form->State().lastOpenFileName, file);
    EXPECT_EQ(form->State().lastSaveFileName, file);
    form->close();
}

// Closing the window while an action runs stops the action and closes once it has returned,
// instead of pulling the port and the settings from under it.
TEST_F(CommandLineTest, CloseWhileBusyWaitsForTheAction) {
    auto form = Start({});
    bool closeIgnored = false;
    ModalAnswerer answerer([&](QWidget*) {
        if (answerer.seen.size() == 1) {
            form->close();  // the plug-in question is up: the action is still on the stack
            closeIgnored = form->isVisible() && m_closed->count() == 0;
        }
        return QString();  // then answer OK
    });
    form->BtnReadDongleInfo->click();
    ASSERT_TRUE(WaitForClose()) << Log(*form).join('\n').toStdString();
    EXPECT_TRUE(closeIgnored);
    // The dongle on the port being searched wins over the stop flag: its header is still shown,
    // and the window closes after the action's own end.
    ASSERT_EQ(answerer.seen.size(), 2) << answerer.seen.join('\n').toStdString();
    EXPECT_TRUE(answerer.seen[1].startsWith(QStringLiteral("Header information from dongle")));
    EXPECT_EQ(form->State().exitCode, 16);
    const QStringList log = Log(*form);
    EXPECT_EQ(log.last(), QStringLiteral("Action stopped!"));
    EXPECT_EQ(log.count(QStringLiteral("Action stopped!")), 1);
    EXPECT_FALSE(SettingsFile().isEmpty());
    EXPECT_FALSE(form->isVisible());
}

// "marquell --help" in each language: the buttons by the names the window gives them there, and
// where the manual is, within a terminal's 80 columns.
TEST(ProgramHelpTest, NamesTheButtonsInTheLanguage) {
    const char* buttons[] = {"BtnWrite",          "BtnRead",
                             "BtnWriteControl",   "BtnReadFileInfo",
                             "BtnReadDongleInfo", "BtnReadControlInfo",
                             "BtnCancel",         "BtnQuit"};
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        SCOPED_TRACE(language);
        const QString help = ProgramHelpText(language);
        const QStringList lines = help.split(u'\n');
        for (const char* button : buttons) {
            const QString caption =
                Catalogue::Builtin()
                    .Caption(QStringLiteral("TForm1"), QLatin1String(button), language)
                    .remove(u'&');
            EXPECT_TRUE(lines.contains(QStringLiteral("  ") + caption)) << button;
        }
        for (const char* key : {"ProgramHelpButtons", "ProgramHelpManual", "ProgramHelpWrite"}) {
            const QString text = Catalogue::Builtin().Text(QLatin1String(key), language);
            EXPECT_TRUE(
                QString(help).remove(u' ').remove(u'\n').contains(QString(text).remove(u' ')))
                << key;
        }
        for (const QString& line : lines) {
            EXPECT_LE(DisplayWidth(line), 80) << line.toStdString();
        }
    }
    // The German and the Chinese help say that the manual is English.
    EXPECT_TRUE(ProgramHelpText(2).contains(QStringLiteral("Englisch")));
    EXPECT_TRUE(ProgramHelpText(3).contains(QStringLiteral("英文")));
}

}  // namespace
