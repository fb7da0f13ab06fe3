// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ActionFrame.h"
#include "ProgramState.h"
#include "RecordingShell.h"

namespace {

class ActionFrameTest : public ::testing::Test {
protected:
    ProgramState state;
    RecordingShell shell;
};

TEST_F(ActionFrameTest, SetIdleWithoutStopOnlyReturnsToIdle) {
    SetBusy(state, shell);
    EXPECT_TRUE(shell.busy);
    SetIdle(state, shell);
    EXPECT_FALSE(shell.busy);
    EXPECT_EQ(shell.transcript, (QStringList{"busy", "idle"}));
}

TEST_F(ActionFrameTest, SetIdleLowersTheStopFlagAndLogsItOnce) {
    state.stopRequested = true;
    SetIdle(state, shell);
    SetIdle(state, shell);
    EXPECT_FALSE(state.stopRequested);
    EXPECT_EQ(shell.transcript, (QStringList{"idle", "log: Action stopped!", "idle"}));
}

TEST_F(ActionFrameTest, StopLineFollowsTheLanguage) {
    state.messageLanguage = 2;
    state.stopRequested = true;
    SetIdle(state, shell);
    EXPECT_EQ(shell.logLines, QStringList{QStringLiteral("Aktion abgebrochen!")});
}

TEST_F(ActionFrameTest, RunActionFramesTheActionAndClearsProgress) {
    RunAction(state, shell, [&] {
        shell.ProgressStart(0x10000, true);
        shell.ProgressStep(0x8000, true);
        shell.Log(QStringLiteral("working"));
    });
    EXPECT_EQ(shell.transcript, (QStringList{"busy", "log: working", "idle"}));
    ASSERT_FALSE(shell.progress.isEmpty());
    EXPECT_EQ(shell.progress.last().kind, RecordingShell::ProgressEvent::Kind::Clear);
    EXPECT_TRUE(shell.progressLabel.isEmpty());
    EXPECT_EQ(shell.progressPosition, 0);
}

// Cancel seen by several loops of one action still gives one line, at the very end.
TEST_F(ActionFrameTest, ActionStoppedInTheMiddleEndsWithOneStopLine) {
    shell.onLog = [&](const QString& line) {
        if (line == QStringLiteral("step 1")) {
            state.stopRequested = true;
        }
    };
    RunAction(state, shell, [&] {
        shell.Log(QStringLiteral("step 1"));
        shell.Log(QStringLiteral("step 2"));
    });
    EXPECT_EQ(shell.transcript,
              (QStringList{"busy", "log: step 1", "log: step 2", "idle", "log: Action stopped!"}));
    EXPECT_FALSE(state.stopRequested);
}

}  // namespace
