// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ProgramState.h"
#include "RecordingShell.h"
#include "Reporting.h"

namespace {

class ReportingTest : public ::testing::Test {
protected:
    ProgramState state;
    RecordingShell shell;
};

TEST_F(ReportingTest, SuccessNoPortAndStopReportNothing) {
    for (ResultCode code : {rcNoPortTried, rcOk, rcStopped}) {
        SCOPED_TRACE(int(code));
        ReportError(state, shell, code);
        EXPECT_TRUE(ResultMessageKey(code).isEmpty());
    }
    EXPECT_TRUE(shell.transcript.isEmpty()) << shell.transcript.join('\n').toStdString();
}

// A code without a message of its own can only be a status byte the adapter sent where the
// protocol has none; the action ends on it, so the user is told which byte it was.
TEST_F(ReportingTest, AnyOtherCodeIsReportedAsTheAdaptersUnexpectedReply) {
    struct Case {
        ResultCode code;
        const char* hex;
    };
    const Case cases[] = {{rcSearching, "0x12"}, {rcBusy, "0x18"}, {20, "0x14"},  {22, "0x16"},
                          {23, "0x17"},          {127, "0x7F"},    {137, "0x89"}, {200, "0xC8"},
                          {255, "0xFF"},         {1, "0x01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_TRUE(ResultMessageKey(c.code).isEmpty());
        RecordingShell caseShell;
        ReportError(state, caseShell, c.code);
        const QString text =
            QStringLiteral("Error: Unexpected reply from the adapter: ") + QLatin1String(c.hex);
        EXPECT_EQ(caseShell.transcript,
                  (QStringList{"log: " + text, "box: Error | " + text + " | Error | Ok -> Ok"}));
    }
    state.messageLanguage = 2;
    ReportError(state, shell, 200);
    EXPECT_EQ(shell.logLines,
              QStringList{QStringLiteral("Fehler: Unerwartete Antwort der Ostrabox: 0xC8")});
}

TEST_F(ReportingTest, FailingCodesAreLoggedAndBoxedAsErrors) {
    struct Case {
        ResultCode code;
        const char* text;
    };
    const Case cases[] = {
        {rcDongleNotValid, "Error: Unknown dongle type!"},
        {rcDongleNotConnected, "Error: No dongle plugged in Ostrabox!"},
        {rcDongleNotFound, "Error: No dongle or Ostrabox found!"},
        {rcCommandNotSupported, "Error: Unsupported command called!"},
        {rcCommandOutOfRange, "Error: Wrong command parameters called!"},
        {rcCommandOutOfTime, "Error: Timeout occured!"},
        {rcVerifyNotOK, "Error: Dongle data is wrong!"},
        {rcFileNotOpenable, "Error: Dongle file cannot be opened!"},
        {rcFileNotReadable, "Error: Cannot read dongle file!"},
        {rcFileNotWriteable, "Error: Cannot write dongle file!"},
        {rcBlankCheckNotOK, "Error: Memory cell has invalid content!"},
        {rcCompareNotOK, "Error: Dongle data is wrong!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        RecordingShell caseShell;
        ReportError(state, caseShell, c.code);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(caseShell.transcript,
                  (QStringList{"log: " + text, "box: Error | " + text + " | Error | Ok -> Ok"}));
    }
}

TEST_F(ReportingTest, CompareAndReadBackFailuresShowTheSameText) {
    ReportError(state, shell, rcCompareNotOK);
    ReportError(state, shell, rcVerifyNotOK);
    ASSERT_EQ(shell.boxes.size(), 2);
    EXPECT_EQ(shell.boxes[0].text, shell.boxes[1].text);
    EXPECT_EQ(shell.logLines[0], shell.logLines[1]);
}

TEST_F(ReportingTest, ReportsInTheCurrentLanguage) {
    state.messageLanguage = 2;
    ReportError(state, shell, rcCommandOutOfTime);
    ASSERT_EQ(shell.boxes.size(), 1);
    EXPECT_EQ(shell.logLines,
              QStringList{QStringLiteral("Fehler: Zeitüberschreitung aufgetreten!")});
    EXPECT_EQ(shell.boxes[0].text, QStringLiteral("Fehler: Zeitüberschreitung aufgetreten!"));
    EXPECT_EQ(shell.boxes[0].caption, QStringLiteral("Fehler"));
    EXPECT_EQ(shell.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(shell.boxes[0].buttons, MessageButtons::Ok);
}

TEST_F(ReportingTest, EmptyTextReportsNothing) {
    state.messageLanguage = 0;  // no column: every text is empty
    ReportError(state, shell, rcDongleNotFound);
    EXPECT_TRUE(shell.transcript.isEmpty());
}

TEST_F(ReportingTest, SearchProgressLogsEachStateOfThePortSearch) {
    struct Case {
        int language;
        qint32 port;
        ResultCode searchState;
        const char* line;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {1, 7, rcSearching, "Looking for dongle at COM7 ..."},
        {1, 12, rcSearching, "Looking for dongle at COM12 ..."},
        {2, 1, rcSearching, "Suche Dongle an COM1 ..."},
        {3, 20, rcSearching, "正在查找程序盒于 COM20 ..."},
        {1, 4, rcOk, "Dongle found."},
        {1, 4, rcDongleNotValid, "Error: Unknown dongle type!"},
        {1, 3, rcDongleNotFound, nullptr},
        {1, 3, rcDongleNotConnected, nullptr},
        {1, 3, rcStopped, nullptr},
        {0, 3, rcSearching, nullptr},  // empty text: not even the port number is logged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.searchState));
        ProgramState caseState;
        caseState.messageLanguage = c.language;
        RecordingShell caseShell;
        EXPECT_FALSE(SearchProgress(caseState, caseShell, c.port, c.searchState));
        const QStringList expected =
            c.line == nullptr ? QStringList() : QStringList{QString::fromUtf8(c.line)};
        EXPECT_EQ(caseShell.logLines, expected);
        EXPECT_TRUE(caseShell.boxes.isEmpty());
    }
}

TEST_F(ReportingTest, SearchProgressHandsBackTheStopFlagAsItIsNow) {
    const TDongleDriverOpenInfos callback = MakeSearchProgress(state, shell);
    EXPECT_FALSE(callback(1, rcSearching));
    state.stopRequested = true;  // Cancel pressed while the search pumps events
    EXPECT_TRUE(callback(2, rcSearching));
    EXPECT_TRUE(callback(2, rcDongleNotFound));
    EXPECT_TRUE(state.stopRequested) << "only SetIdle lowers the flag";
    EXPECT_EQ(shell.logLines,
              (QStringList{"Looking for dongle at COM1 ...", "Looking for dongle at COM2 ..."}));
}

}  // namespace
