// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "RecordingShell.h"

namespace {

TEST(RecordingShell, AnswersFromTheQueueThenFromTheDefault) {
    RecordingShell shell;
    shell.QueueAnswer(MessageAnswer::No);
    shell.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_EQ(shell.Ask("C", "first", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::No);
    EXPECT_EQ(shell.Ask("C", "second", MessageIcon::Warning, MessageButtons::OkCancel),
              MessageAnswer::Cancel);
    EXPECT_EQ(shell.Ask("C", "third", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::Yes);
    EXPECT_EQ(shell.Ask("C", "fourth", MessageIcon::Information, MessageButtons::OkCancel),
              MessageAnswer::Ok);

    shell.defaultAnswer = MessageAnswer::No;
    EXPECT_EQ(shell.Ask("C", "fifth", MessageIcon::Warning, MessageButtons::OkCancel),
              MessageAnswer::Cancel);
    EXPECT_EQ(shell.Ask("C", "sixth", MessageIcon::Error, MessageButtons::Ok), MessageAnswer::Ok);

    EXPECT_EQ(shell.transcript, (QStringList{
                                    "box: C | first | Question | YesNo -> No",
                                    "box: C | second | Warning | OkCancel -> Cancel",
                                    "box: C | third | Question | YesNo -> Yes",
                                    "box: C | fourth | Information | OkCancel -> Ok",
                                    "box: C | fifth | Warning | OkCancel -> Cancel",
                                    "box: C | sixth | Error | Ok -> Ok",
                                }));
}

TEST(RecordingShell, ProgressLabelAsTheWindowShowsIt) {
    RecordingShell shell;
    shell.ProgressStart(0x400000, true);
    EXPECT_EQ(shell.progressLabel, QStringLiteral("000000"));
    shell.ProgressStep(65536, true);
    EXPECT_EQ(shell.progressLabel, QStringLiteral("010000"));
    shell.ProgressStep(0xABCDEF1, true);
    EXPECT_EQ(shell.progressLabel, QStringLiteral("ABCDEF1"));
    shell.ProgressStep(17, false);
    EXPECT_EQ(shell.progressLabel, QStringLiteral("17"));
    shell.ProgressClear();
    EXPECT_TRUE(shell.progressLabel.isEmpty());
}

TEST(RecordingShell, DialogsAnswerFromTheScriptAndAreRecorded) {
    RecordingShell shell;
    shell.saveFileAnswer = QStringLiteral("/tmp/out.dng");
    shell.onWriteActions = [](WriteActions& actions) { actions.erase = false; };
    FileDialogRequest request;
    request.title = QStringLiteral("Select file to open");

    EXPECT_FALSE(shell.ChooseOpenFile(request).has_value());
    request.title = QStringLiteral("Select file to save");
    EXPECT_EQ(shell.ChooseSaveFile(request),
              std::optional<QString>(QStringLiteral("/tmp/out.dng")));
    WriteActions actions;
    shell.ChooseWriteActions(actions);
    EXPECT_FALSE(actions.erase);
    EXPECT_EQ(shell.ChooseMemorySize(), QStringLiteral("64"));
    shell.ShowHeaderDialog(QStringLiteral("Current dongle content"), HeaderLines{});

    EXPECT_EQ(shell.transcript,
              (QStringList{"open-dialog: Select file to open", "save-dialog: Select file to save",
                           "write-actions", "memory-size", "header: Current dongle content"}));
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_EQ(shell.openRequests.size(), 1);
    EXPECT_EQ(shell.saveRequests.size(), 1);
}

}  // namespace
