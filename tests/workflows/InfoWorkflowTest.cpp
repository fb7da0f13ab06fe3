// SPDX-License-Identifier: GPL-3.0-or-later
// "Read File Info" and "Read Dongle Info".

#include "DongleWorkflows.h"
#include "WorkflowFixture.h"

namespace {

using InfoWorkflowTest = WorkflowTest;

TEST_F(InfoWorkflowTest, DongleHeaderIsShown) {
    Chip().SetMemory(0, DongleHeader(0xFFFF));
    state.memoryImage.Data()[7] = 0x00;

    ReadDongleInfo();

    EXPECT_EQ(Transcript(), QStringList({
                                "busy",
                                "box: Confirm | Please plug in dongle | Question | OkCancel -> Ok",
                                "log: Ports: COM1 = sim:dongle",
                                "log: Looking for dongle at COM1 ...",
                                "log: Dongle found.",
                                "log: Reading header from dongle ...",
                                "header: Header information from dongle",
                                "log: Action finished successfully.",
                                "idle",
                            }));
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_EQ(shell.headers.first().lines.format.value(1), "Type            =  Machine Program");
    EXPECT_EQ(state.memoryImage.Data()[7], 0xFF);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(InfoWorkflowTest, ErasedDongleShowsNoDialogButFinishes) {
    ReadDongleInfo();

    EXPECT_TRUE(shell.headers.isEmpty());
    EXPECT_EQ(Count("log: Reading header from dongle ..."), 1);
    EXPECT_EQ(Count("log: Action finished successfully."), 1);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(InfoWorkflowTest, DongleInfoCancelledBeforeTheSearch) {
    shell.QueueAnswer(MessageAnswer::Cancel);

    ReadDongleInfo();

    EXPECT_EQ(Transcript(), QStringList({
                                "busy",
                                "box: Confirm | Please plug in dongle | Question | OkCancel -> "
                                "Cancel",
                                "idle",
                            }));
    EXPECT_EQ(state.exitCode, rcStopped);
}

TEST_F(InfoWorkflowTest, DongleInfoWithoutDongleKeepsTheRememberedPort) {
    state.savedComPort = 7;
    box->faults.silent = true;

    ReadDongleInfo();

    EXPECT_EQ(shell.logLines.last(), "Error: No dongle or Ostrabox found!");
    EXPECT_EQ(state.exitCode, rcDongleNotFound);
    EXPECT_EQ(state.savedComPort, 7);
}

TEST_F(InfoWorkflowTest, DongleHeaderThatCannotBeReadIsReported) {
    box->faults.unplugAtPage = 3;

    ReadDongleInfo();

    EXPECT_TRUE(shell.headers.isEmpty());
    EXPECT_EQ(Count("log: Action finished successfully."), 0);
    EXPECT_NE(state.exitCode, rcOk);
    EXPECT_EQ(shell.boxes.last().caption, "Error");
}

TEST_F(InfoWorkflowTest, FileHeaderIsShown) {
    state.lastOpenFileName = QStringLiteral("/media/stick/old.dng");
    shell.openFileAnswer = WriteFile(QStringLiteral("info.dng"), DongleHeader(0x2FFFF, 2));

    RunReadFileInfo(state, shell, QString());

    EXPECT_EQ(Transcript(), QStringList({
                                "open-dialog: Select file to open",
                                "log: Reading header from file ...",
                                "header: Header information from file",
                                "log: Action finished successfully.",
                            }));
    const FileDialogRequest& request = shell.openRequests.first();
    EXPECT_EQ(request.defaultSuffix, "DNG");
    EXPECT_EQ(request.directory, "/media/stick/");
    EXPECT_EQ(request.fileName, "old.dng");
    EXPECT_EQ(state.lastOpenFileName, *shell.openFileAnswer);
}

TEST_F(InfoWorkflowTest, GivenFileIsShownWithoutTheDialog) {
    state.lastOpenFileName = QStringLiteral("/media/stick/old.dng");
    const QString given = WriteFile(QStringLiteral("given.dng"), DongleHeader(0x2FFFF, 2));

    RunReadFileInfo(state, shell, given);

    EXPECT_EQ(Transcript(), QStringList({
                                "log: Reading header from file ...",
                                "header: Header information from file",
                                "log: Action finished successfully.",
                            }));
    EXPECT_EQ(state.lastOpenFileName, given);
}

TEST_F(InfoWorkflowTest, FileInfoCancelledChangesNothing) {
    state.lastOpenFileName = QStringLiteral("/media/stick/old.dng");

    RunReadFileInfo(state, shell, QString());

    EXPECT_EQ(Transcript(), QStringList({"open-dialog: Select file to open"}));
    EXPECT_EQ(state.lastOpenFileName, "/media/stick/old.dng");
}

TEST_F(InfoWorkflowTest, FileThatCannotBeOpenedIsReportedOnce) {
    shell.openFileAnswer = Path(QStringLiteral("missing.dng"));
    state.exitCode = 55;

    RunReadFileInfo(state, shell, QString());

    EXPECT_EQ(Transcript(),
              QStringList({
                  "open-dialog: Select file to open",
                  "log: Error: Dongle file cannot be opened!",
                  "box: Error | Error: Dongle file cannot be opened! | Error | Ok -> Ok",
              }));
    EXPECT_EQ(state.lastOpenFileName, *shell.openFileAnswer);
    EXPECT_EQ(state.exitCode, 55);
}

}  // namespace
