// SPDX-License-Identifier: GPL-3.0-or-later
// "PC -> Dongle": the write workflow and its transfer loops on the real drivers.

#include "DongleWorkflows.h"
#include "WorkflowFixture.h"

namespace {

constexpr qint32 kSector = 0x10000;
const QString kDoNotUse =
    QStringLiteral("box: Error | Do NOT use this dongle to boot a machine! | Error | Ok -> Ok");
const QString kReady =
    QStringLiteral("box: Informations | Dongle is ready. | Information | Ok -> Ok");

class WriteWorkflowTest : public WorkflowTest {
public:
    // The file to write, chosen in the open dialog.
    QString ChooseFile(const QByteArray& bytes) {
        const QString path = WriteFile(QStringLiteral("source.dng"), bytes);
        shell.openFileAnswer = path;
        return path;
    }
    // The "Write-Actions" dialog is asked and answers with exactly these actions.
    void Actions(const ActionBoxes& chosen) {
        Marker(QStringLiteral("ActionWin.txt"));
        shell.onWriteActions = [=](WriteActions& actions) { actions = chosen; };
    }
    QByteArray Dongle(qint32 address, qint32 count) { return Chip().Read(address, count); }
    QStringList Tail(qsizetype count) const {
        const QStringList transcript = Transcript();
        return transcript.mid(std::max<qsizetype>(transcript.size() - count, 0));
    }
};

TEST_F(WriteWorkflowTest, BlankDongleIsErasedProgrammedAndVerified) {
    state.lastOpenFileName = QStringLiteral("/media/stick/old.dng");
    const QByteArray file = Pattern(kSector);
    const QString path = ChooseFile(file);

    Write();

    EXPECT_EQ(Transcript(), QStringList({
                                "busy",
                                "open-dialog: Select file to open",
                                "box: Confirm | Please plug in dongle | Question | OkCancel -> Ok",
                                "log: Ports: COM1 = sim:dongle",
                                "log: Looking for dongle at COM1 ...",
                                "log: Dongle found.",
                                "log: Reading header from dongle ...",
                                "log: Reading file ... ",
                                "log: File loaded:  max. address = 00FFFF",
                                "log: Erasing dongle memory ...",
                                "log: Programming and verifying dongle memory ...",
                                "log: Required Time = N sec",
                                "log: Action finished successfully.",
                                kReady,
                                "idle",
                            }));
    EXPECT_EQ(Dongle(0, kSector), file);
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(state.lastOpenFileName, path);
    EXPECT_EQ(state.savedComPort, 1);

    ASSERT_EQ(shell.openRequests.size(), 1);
    const FileDialogRequest& request = shell.openRequests.first();
    EXPECT_EQ(request.title, "Select file to open");
    EXPECT_EQ(request.defaultSuffix, "dng");
    EXPECT_EQ(request.filter, "Dongle files (*.dng)|*.dng|All|*.*");
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_EQ(request.directory, "/media/stick/");
    EXPECT_EQ(request.fileName, "old.dng");
}

TEST_F(WriteWorkflowTest, WithoutProgramAndVerifyPresetTheTwoActionsRunApart) {
    state.defaultProgramAndVerify = false;
    ChooseFile(Pattern(600));

    Write();

    const QStringList transcript = Transcript();
    const qsizetype erasing = transcript.indexOf("log: Erasing dongle memory ...");
    ASSERT_GE(erasing, 0);
    EXPECT_EQ(transcript.mid(erasing, 3),
              QStringList({"log: Erasing dongle memory ...", "log: Programming dongle memory ...",
                           "log: Verifying dongle content ... "}));
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(WriteWorkflowTest, DirectlyWiredDongleIsWrittenToo) {
    UseDirect();
    const QByteArray file = Pattern(3 * 256 + 17);
    ChooseFile(file);

    Write();

    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(Count("log: Dongle found."), 1);
    EXPECT_EQ(Count(kReady), 1);
    EXPECT_EQ(Dongle(0, file.size()), file);
}

TEST_F(WriteWorkflowTest, GivenFileReplacesTheDialog) {
    const QByteArray file = Pattern(300);
    const QString given = WriteFile(QStringLiteral("given.dng"), file);

    Write({.fileName = given});

    EXPECT_TRUE(shell.openRequests.isEmpty());
    EXPECT_EQ(state.lastOpenFileName, given);
    EXPECT_EQ(Dongle(0, file.size()), file);
    EXPECT_EQ(state.exitCode, rcOk);
}

// Actions chosen before the write started run as they are: the dialog is not asked (not even
// with ActionWin.txt), and the shell hears them where it would have come up.
TEST_F(WriteWorkflowTest, GivenActionsRunWithoutTheDialog) {
    const QByteArray file = Pattern(600);
    ChooseFile(file);
    Actions({.erase = true, .programAndVerify = true});

    Write({.actions = ActionBoxes{.erase = true, .program = true, .verify = true}});

    EXPECT_EQ(Count("write-actions"), 0);
    const QStringList transcript = Transcript();
    const qsizetype given = transcript.indexOf("given-actions: erase,program,verify");
    ASSERT_GE(given, 0) << transcript.join(u'\n').toStdString();
    EXPECT_EQ(transcript.mid(given + 1, 5),
              QStringList({"log: Reading file ... ", "log: File loaded:  max. address = 000257",
                           "log: Erasing dongle memory ...", "log: Programming dongle memory ...",
                           "log: Verifying dongle content ... "}));
    EXPECT_EQ(Count("log: Programming and verifying dongle memory ..."), 0);
    EXPECT_EQ(Dongle(0, file.size()), file);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(WriteWorkflowTest, FormattedDongleShowsItsHeaderAndAsksBeforeErasing) {
    Chip().SetMemory(0, DongleHeader(0xFFFF));
    const QByteArray file = Pattern(1000);
    ChooseFile(file);

    Write();

    const QStringList transcript = Transcript();
    const qsizetype header = transcript.indexOf("header: Current dongle content");
    ASSERT_GE(header, 1);
    EXPECT_EQ(transcript.at(header - 1), "log: Reading header from dongle ...");
    EXPECT_EQ(transcript.at(header + 1),
              "box: Confirm | Erase this content from dongle? | Question | YesNo -> Yes");
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(Dongle(0, file.size()), file);
}

TEST_F(WriteWorkflowTest, DeclinedEraseLeavesTheDongleAndEndsWithOneStopLine) {
    const QByteArray header = DongleHeader(0xFFFF);
    Chip().SetMemory(0, header);
    ChooseFile(Pattern(1000));
    shell.QueueAnswer(MessageAnswer::Ok);  // plug in
    shell.QueueAnswer(MessageAnswer::No);  // erase?

    Write();

    EXPECT_EQ(Tail(3), QStringList({"box: Confirm | Erase this content from dongle? | Question | "
                                    "YesNo -> No",
                                    "idle", "log: Action stopped!"}));
    EXPECT_EQ(Count("log: Action stopped!"), 1);
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_FALSE(state.stopRequested);
    EXPECT_EQ(Dongle(0, header.size()), header);
}

// How the workflow ends when it cannot or may not write: the end of the transcript and the exit
// code. The dongle keeps what it held.
struct EarlyEndCase {
    const char* name;
    std::function<void(WriteWorkflowTest&)> arrange;
    QStringList tail;
    ResultCode exitCode;
};
void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteEarlyEndTest : public WriteWorkflowTest,
                          public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(WriteEarlyEndTest, EndsAsTheUserIsTold) {
    const QByteArray before = Pattern(kSector, 9);
    Chip().SetMemory(0, before);
    ChooseFile(Pattern(1000));
    GetParam().arrange(*this);

    Write();

    EXPECT_EQ(Tail(GetParam().tail.size()), GetParam().tail);
    EXPECT_EQ(state.exitCode, GetParam().exitCode);
    EXPECT_EQ(Dongle(0, kSector), before);
    EXPECT_FALSE(state.stopRequested);
}

const QString kNotFound = QStringLiteral("Error: No dongle or Ostrabox found!");

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteEarlyEndTest,
    ::testing::Values(
        EarlyEndCase{"OpenDialogCancelled",
                     [](WriteWorkflowTest& t) { t.shell.openFileAnswer.reset(); },
                     {"busy", "open-dialog: Select file to open", "idle"},
                     rcStopped},
        EarlyEndCase{
            "PlugInCancelled",
            [](WriteWorkflowTest& t) { t.shell.QueueAnswer(MessageAnswer::Cancel); },
            {"box: Confirm | Please plug in dongle | Question | OkCancel -> Cancel", "idle"},
            rcStopped},
        EarlyEndCase{"NothingAnswers",
                     [](WriteWorkflowTest& t) { t.box->faults.silent = true; },
                     {"log: Looking for dongle at COM1 ...", "log: " + kNotFound,
                      "box: Error | " + kNotFound + " | Error | Ok -> Ok", "idle"},
                     rcDongleNotFound},
        EarlyEndCase{
            "OstraboxWithoutDongle",
            [](WriteWorkflowTest& t) { t.box->faults.noDongle = true; },
            {"log: Looking for dongle at COM1 ...", "log: Error: No dongle plugged in Ostrabox!",
             "box: Error | Error: No dongle plugged in Ostrabox! | Error | Ok -> Ok", "idle"},
            rcDongleNotConnected},
        EarlyEndCase{"SearchCancelled",
                     [](WriteWorkflowTest& t) {
                         t.box->faults.silent = true;
                         t.pump.onEvents = [&t]() { t.state.stopRequested = true; };
                     },
                     {"log: Looking for dongle at COM1 ...", "idle", "log: Action stopped!"},
                     rcStopped},
        EarlyEndCase{"FileCannotBeOpened",
                     [](WriteWorkflowTest& t) {
                         t.shell.openFileAnswer = t.Path(QStringLiteral("missing.dng"));
                     },
                     {"log: Error: Dongle file cannot be opened!",
                      "box: Error | Error: Dongle file cannot be opened! | Error | Ok -> Ok",
                      "log: Error: Cannot read dongle file!",
                      "box: Error | Error: Cannot read dongle file! | Error | Ok -> Ok", "idle"},
                     rcOk}),
    [](const auto& info) { return std::string(info.param.name); });

// An action that fails: its error, then the warning not to boot from the dongle.
struct ActionFailureCase {
    const char* name;
    std::function<void(WriteWorkflowTest&)> arrange;
    QStringList tail;
    ResultCode exitCode;
};
void PrintTo(const ActionFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteActionFailureTest : public WriteWorkflowTest,
                               public ::testing::WithParamInterface<ActionFailureCase> {};

TEST_P(WriteActionFailureTest, WarnsNotToUseTheDongle) {
    QByteArray file = Pattern(2 * kSector);
    file[0x1234] = char(0x5A);
    ChooseFile(file);
    GetParam().arrange(*this);

    Write();

    EXPECT_EQ(Tail(GetParam().tail.size()), GetParam().tail);
    EXPECT_EQ(Count(kDoNotUse), 1);
    EXPECT_EQ(Count(kReady), 0);
    EXPECT_EQ(Count("log: Action finished successfully."), 0);
    EXPECT_EQ(state.exitCode, GetParam().exitCode);
}

const QString kWrongData = QStringLiteral("Error: Dongle data is wrong!");

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteActionFailureTest,
    ::testing::Values(
        ActionFailureCase{
            "AdapterRefusesTheWrite",
            [](WriteWorkflowTest& t) { t.box->faults.writeStatus = rcCommandOutOfRange; },
            {"log: Programming and verifying dongle memory ...",
             "log: Error: Wrong command parameters called!",
             "box: Error | Error: Wrong command parameters called! | Error | Ok -> Ok", kDoNotUse,
             "idle"},
            rcCommandOutOfRange},
        ActionFailureCase{
            "BlankCheckFindsData",
            [](WriteWorkflowTest& t) {
                t.Chip().SetMemory(5, QByteArray(1, char(0x00)));
                t.Actions({.blankCheck = true});
            },
            {"log: Checking erased memory ...", "log: Error: Memory cell has invalid content!",
             "box: Error | Error: Memory cell has invalid content! | Error | Ok -> Ok", kDoNotUse,
             "idle"},
            rcBlankCheckNotOK},
        ActionFailureCase{"OneWrongByte",
                          [](WriteWorkflowTest& t) {
                              t.Actions({.erase = true, .program = true, .verify = true});
                              t.shell.onLog = [&t](const QString& line) {
                                  if (line == "Verifying dongle content ... ") {
                                      t.Chip().SetMemory(0x1234, QByteArray(1, char(0xFF)));
                                  }
                              };
                          },
                          {"log: Verifying dongle content ... ",
                           "log: Wrong byte: 001234  ->  \"5A\" <> \"FF\"", "log: " + kWrongData,
                           "box: Error | " + kWrongData + " | Error | Ok -> Ok", kDoNotUse, "idle"},
                          rcCompareNotOK},
        ActionFailureCase{
            "PageNeverReachedTheDongle",
            [](WriteWorkflowTest& t) {
                t.Actions({.erase = true, .program = true, .verify = true});
                t.shell.onLog = [&t](const QString& line) {
                    if (line == "Verifying dongle content ... ") {
                        t.Chip().SetMemory(0x1200, QByteArray(256, char(0xFF)));
                    }
                };
            },
            {"log: Verifying dongle content ... ", "log: Page empty: 001200", "log: " + kWrongData,
             "box: Error | " + kWrongData + " | Error | Ok -> Ok", kDoNotUse, "idle"},
            rcCompareNotOK},
        ActionFailureCase{"CancelWhileProgramming",
                          [](WriteWorkflowTest& t) {
                              t.CancelAfter(
                                  QStringLiteral("Programming and verifying dongle memory ..."));
                          },
                          {"log: Programming and verifying dongle memory ...", kDoNotUse, "idle",
                           "log: Action stopped!"},
                          rcStopped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteWorkflowTest, CancelEndsTheLoopAfterThePageInHand) {
    const QByteArray file = Pattern(kSector);
    ChooseFile(file);
    CancelAfter(QStringLiteral("Programming and verifying dongle memory ..."));

    Write();

    EXPECT_EQ(Count("log: Action stopped!"), 1);
    EXPECT_EQ(Dongle(0, 256), file.left(256));
    EXPECT_EQ(Dongle(kSector - 256, 256), QByteArray(256, char(0xFF)));
    EXPECT_EQ(state.exitCode, rcStopped);
}

// An adapter that never stops saying busy: the wait has no limit of its own, but Cancel ends it
// when the driver next looks, not when the adapter's own watchdog gives up a minute later.
TEST_F(WriteWorkflowTest, CancelEndsTheWaitOfAnAdapterThatKeepsSayingBusy) {
    ChooseFile(Pattern(kSector));
    box->faults.busyForever = true;
    CancelAfter(QStringLiteral("Erasing dongle memory ..."));
    const quint64 start = pump.NowMs();

    Write();

    EXPECT_EQ(Tail(4), QStringList({"log: Erasing dongle memory ...", kDoNotUse, "idle",
                                    "log: Action stopped!"}));
    EXPECT_EQ(state.exitCode, rcStopped);
    EXPECT_LT(pump.NowMs() - start, 1'000u) << "virtual time until the action ended";
    EXPECT_EQ(box->CommandCount(kEraseSectorCommand), 1);
}

TEST_F(WriteWorkflowTest, FileOfOneSectorErasesSectorZeroOnly) {
    const QByteArray secondSector = Pattern(kSector, 5);
    Chip().SetMemory(kSector, secondSector);
    ChooseFile(Pattern(kSector));

    Write();

    EXPECT_EQ(box->CommandCount(kEraseSectorCommand), 1);
    using Event = RecordingShell::ProgressEvent;
    const auto erase = ProgressRun(false);
    ASSERT_EQ(erase.size(), 3);
    EXPECT_EQ(erase[0].kind, Event::Kind::Start);
    EXPECT_EQ(erase[0].value, 1);
    EXPECT_EQ(erase[1].value, 0);
    EXPECT_EQ(Dongle(kSector, kSector), secondSector);
}

TEST_F(WriteWorkflowTest, OneByteIntoTheNextSectorErasesItToo) {
    Chip().SetMemory(kSector, Pattern(kSector, 5));
    const QByteArray file = Pattern(kSector + 1);
    ChooseFile(file);

    Write();

    EXPECT_EQ(box->CommandCount(kEraseSectorCommand), 2);
    EXPECT_EQ(Dongle(0, file.size()), file);
    EXPECT_EQ(Dongle(kSector + 1, kSector - 1), QByteArray(kSector - 1, char(0xFF)));
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(WriteWorkflowTest, FileOf257BytesCoversTwoPages) {
    const QByteArray file = Pattern(257);
    ChooseFile(file);
    Actions({.erase = true, .program = true, .verify = true});

    Write();

    EXPECT_EQ(box->CommandCount(kWritePageCommand), 2);
    // Hex progress runs: loading the file, then program, then verify.
    for (int run = 1; run <= 2; ++run) {
        QList<qint32> values;
        for (const auto& event : ProgressRun(true, run)) {
            values << event.value;
        }
        EXPECT_EQ(values, QList<qint32>({257, 256, 512, 0})) << "hex run " << run;
    }
    EXPECT_EQ(Dongle(0, 257), file);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(WriteWorkflowTest, PagesOfErasedBytesAreNotSent) {
    QByteArray file = Pattern(4 * 256);
    file.replace(256, 512, QByteArray(512, char(0xFF)));
    ChooseFile(file);

    Write();

    EXPECT_EQ(box->CommandCount(kWritePageCommand), 2);
    EXPECT_EQ(Dongle(0, file.size()), file);
}

// A file that cannot go into the dongle is refused before the first erase: an empty one would
// cost the dongle its header, one larger than the dongle the whole dongle.
struct UnfitCase {
    const char* name;
    qint32 size;
    QStringList lines;  // logged in this order, after "File loaded"
    ResultCode exitCode;
};

class UnfitFileTest : public WriteWorkflowTest, public testing::WithParamInterface<UnfitCase> {};

TEST_P(UnfitFileTest, RefusedBeforeTheDongleIsTouched) {
    const QByteArray before = Pattern(512, 5);
    Chip().SetMemory(0, before);
    ChooseFile(Pattern(GetParam().size));

    Write();

    EXPECT_EQ(Tail(GetParam().lines.size() + 1), GetParam().lines + QStringList{"idle"});
    EXPECT_EQ(box->CommandCount(kEraseSectorCommand), 0);
    EXPECT_EQ(box->CommandCount(kWritePageCommand), 0);
    EXPECT_EQ(Dongle(0, 512), before);
    EXPECT_EQ(Count(kReady), 0);
    EXPECT_EQ(Count(kDoNotUse), 0) << "the dongle was not touched";
    EXPECT_EQ(state.exitCode, GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnfitFileTest,
    testing::Values(
        UnfitCase{"Empty",
                  0,
                  {"log: File loaded:  max. address = FFFFFFFF",
                   "log: The file is empty: nothing is written to the dongle.",
                   "log: Error: Cannot read dongle file!",
                   "box: Error | Error: Cannot read dongle file! | Error | Ok -> Ok"},
                  // The window keeps 16 for a file it could not use, as for one it could not load.
                  rcOk},
        UnfitCase{"OneByteLargerThanTheDongle",
                  16 * kSector + 1,
                  {"log: File loaded:  max. address = 100000",
                   "log: The file does not fit into the dongle (file size / dongle size): "
                   "100001 / 100000",
                   "log: Error: Wrong command parameters called!",
                   "box: Error | Error: Wrong command parameters called! | Error | Ok -> Ok"},
                  rcCommandOutOfRange}),
    [](const testing::TestParamInfo<UnfitCase>& info) { return std::string(info.param.name); });

TEST_F(WriteWorkflowTest, FileAsLargeAsTheDongleIsWritten) {
    ChooseFile(Pattern(16 * kSector));
    Write();
    EXPECT_EQ(Count(kReady), 1);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(WriteWorkflowTest, EraseAllCoversEverySectorOfTheDongle) {
    state.eraseAll = true;
    ChooseFile(Pattern(100));

    Write();

    EXPECT_EQ(box->CommandCount(kEraseSectorCommand), 16);
}

TEST_F(WriteWorkflowTest, NoActionChosenOnlyLoadsTheFile) {
    const QByteArray before = Pattern(512, 3);
    Chip().SetMemory(0, before);
    ChooseFile(Pattern(512));
    Actions({});

    Write();

    EXPECT_EQ(Tail(7),
              QStringList({"write-actions", "log: Reading file ... ",
                           "log: File loaded:  max. address = 0001FF", "log: Required Time = N sec",
                           "log: Action finished successfully.", kReady, "idle"}));
    EXPECT_EQ(Dongle(0, 512), before);
}

}  // namespace
