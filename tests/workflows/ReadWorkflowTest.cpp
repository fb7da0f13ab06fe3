// SPDX-License-Identifier: GPL-3.0-or-later
// "Dongle -> PC": the read workflow and its read loop on the real drivers.

#include <QFileInfo>

#include "DongleWorkflows.h"
#include "WorkflowFixture.h"

namespace {

constexpr qint32 kMiB = 1 << 20;

class ReadWorkflowTest : public WorkflowTest {
public:
    // The file to read into, chosen in the save dialog.
    QString ChooseTarget(const QString& name = QStringLiteral("target.dng")) {
        shell.saveFileAnswer = Path(name);
        return Path(name);
    }
    QStringList Tail(qsizetype count) const {
        const QStringList transcript = Transcript();
        return transcript.mid(std::max<qsizetype>(transcript.size() - count, 0));
    }
};

TEST_F(ReadWorkflowTest, FormattedDongleIsShownAskedForAndSaved) {
    state.lastSaveFileName = QStringLiteral("/srv/dongles/last.dng");
    QByteArray dongle = Pattern(0x10000);
    dongle.replace(0, 4096, DongleHeader(0xFFFF));
    Chip().SetMemory(0, dongle);
    const QString target = ChooseTarget();

    Read();

    EXPECT_EQ(Transcript(),
              QStringList({
                  "busy",
                  "save-dialog: Select file to save",
                  "box: Confirm | Please plug in dongle | Question | OkCancel -> Ok",
                  "log: Ports: COM1 = sim:dongle",
                  "log: Looking for dongle at COM1 ...",
                  "log: Dongle found.",
                  "log: Reading header from dongle ...",
                  "header: Current dongle content",
                  "box: Confirm | Upload this content from dongle? | Question | YesNo -> Yes",
                  "log: max. address = 00FFFF",
                  "log: Reading dongle ...",
                  "log: Writing file ...",
                  "log: File saved:  max. address = 00FFFF",
                  "log: Required Time = N sec",
                  "log: File is ready.",
                  "log: Action finished successfully.",
                  "idle",
              }));
    EXPECT_EQ(ReadFile(target), dongle);
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(state.lastSaveFileName, target);

    ASSERT_EQ(shell.saveRequests.size(), 1);
    const FileDialogRequest& request = shell.saveRequests.first();
    EXPECT_EQ(request.title, "Select file to save");
    EXPECT_EQ(request.defaultSuffix, "dng");
    EXPECT_EQ(request.filter, "Dongle files (*.dng)|*.dng|All|*.*");
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_EQ(request.directory, "/srv/dongles/");
    EXPECT_TRUE(request.fileName.isEmpty());
}

TEST_F(ReadWorkflowTest, DirectlyWiredDongleIsReadToo) {
    UseDirect();
    QByteArray dongle = Pattern(0x2000);
    dongle.replace(0, 4096, DongleHeader(0x1FFF));
    Chip().SetMemory(0, dongle);
    const QString target = ChooseTarget();

    Read();

    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(ReadFile(target), dongle);
}

// A dongle without a valid header (blank, or its header erased) may still hold data behind it;
// without a chosen amount nothing is read or saved, and the user is told how to read an amount.
TEST_F(ReadWorkflowTest, DongleWithoutValidHeaderSavesNothingWithoutAChosenSize) {
    const QString target = ChooseTarget();
    const QString error = QStringLiteral(
        "Error: The dongle holds no valid header, so the amount to read is unknown; nothing was "
        "saved. To read a chosen amount, use MaxAddressWin.txt (marquell-cli: --size KB).");

    Read();

    EXPECT_EQ(Tail(4), QStringList({"log: Reading header from dongle ...", "log: " + error,
                                    "box: Error | " + error + " | Error | Ok -> Ok", "idle"}));
    EXPECT_EQ(Count("header: Current dongle content"), 0);
    EXPECT_EQ(box->CommandCount(kReadPageCommand), 16);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(state.exitCode, rcOk);
}

// The amount chosen either way: typed in the dialog, or given before the read started.
class ChosenSizeTest : public ReadWorkflowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChosenSizeTest, DongleWithoutValidHeaderIsReadForIt) {
    Chip().SetMemory(4096, Pattern(4096));
    const bool given = GetParam();
    ReadRequest request;
    if (given) {
        request.memorySizeKb = 8;
    } else {
        Marker(QStringLiteral("MaxAddressWin.txt"));
        shell.memorySizeText = QStringLiteral("8");
    }
    const QString target = ChooseTarget();

    Read(request);

    EXPECT_EQ(Count("header: Current dongle content"), 0);
    EXPECT_EQ(Count("log: File is ready."), 1);
    EXPECT_EQ(ReadFile(target), Chip().Read(0, 8192));
    EXPECT_EQ(Count("memory-size"), given ? 0 : 1);
    EXPECT_EQ(state.exitCode, rcOk);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChosenSizeTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Given" : "Typed");
                         });

TEST_F(ReadWorkflowTest, UnevenLengthReadsWholePages) {
    Chip().SetMemory(0, DongleHeader(1000));
    const QString target = ChooseTarget();

    Read();

    // 16 header pages, then pages 0 to 3.
    EXPECT_EQ(box->CommandCount(kReadPageCommand), 16 + 4);
    EXPECT_EQ(Count("log: max. address = 0003E8"), 1);
    EXPECT_EQ(ReadFile(target), Chip().Read(0, 1024));
}

// The amount to read: given before the read started, typed in the memory size dialog
// (MaxAddressWin.txt) or taken from the header, always within the memory image and the dongle.
struct AmountCase {
    const char* name;
    std::optional<QString> typedSize;  // nullopt: no MaxAddressWin.txt
    quint32 headerEnd;
    OstraboxDevice::Geometry geometry;
    qint64 fileSize;
    std::optional<qint64> givenKb = std::nullopt;  // outweighs the dialog
};
void PrintTo(const AmountCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadAmountTest : public ReadWorkflowTest, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(ReadAmountTest, ReadsAndSavesThatMuch) {
    const AmountCase& c = GetParam();
    UseOstrabox(c.geometry);
    Chip().SetMemory(0, DongleHeader(c.headerEnd));
    if (c.typedSize) {
        Marker(QStringLiteral("MaxAddressWin.txt"));
        shell.memorySizeText = *c.typedSize;
    }
    const QString target = ChooseTarget();

    Read({.memorySizeKb = c.givenKb});

    EXPECT_EQ(Count("memory-size"), c.typedSize && !c.givenKb ? 1 : 0);
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(QFileInfo(target).size(), c.fileSize);
}

constexpr OstraboxDevice::Geometry k4MiB = {8, 4, 8, 14, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAmountTest,
    ::testing::Values(
        AmountCase{"Typed256", QStringLiteral("256"), 0xFFFF, OstraboxDevice::kDefaultGeometry,
                   262144},
        AmountCase{"TypedNotANumber", QStringLiteral("abc"), 0xFFFF,
                   OstraboxDevice::kDefaultGeometry, 65536},
        AmountCase{"TypedAboveTheDongle", QStringLiteral("4096"), 0xFFFF,
                   OstraboxDevice::kDefaultGeometry, kMiB},
        AmountCase{"TypedAboveTheImage", QStringLiteral("8192"), 0xFFFF, k4MiB, 4 * kMiB},
        AmountCase{"HeaderEndBeyondTheDongle", std::nullopt, 0x00200000,
                   OstraboxDevice::kDefaultGeometry, kMiB},
        AmountCase{"HeaderEndOf2GiBAndMore", std::nullopt, 0x80000000,
                   OstraboxDevice::kDefaultGeometry, kMiB},
        AmountCase{"Given256", std::nullopt, 0xFFFF, OstraboxDevice::kDefaultGeometry, 262144, 256},
        AmountCase{"GivenAboveTheImage", std::nullopt, 0xFFFF, k4MiB, 4 * kMiB, 8192},
        AmountCase{"GivenOutweighsTheDialog", QStringLiteral("8"), 0xFFFF,
                   OstraboxDevice::kDefaultGeometry, 262144, 256}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadEndCase {
    const char* name;
    std::function<void(ReadWorkflowTest&)> arrange;
    QStringList tail;
    ResultCode exitCode;
    bool fileWritten;
};
void PrintTo(const ReadEndCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadEndTest : public ReadWorkflowTest, public ::testing::WithParamInterface<ReadEndCase> {};

TEST_P(ReadEndTest, EndsAsTheUserIsTold) {
    Chip().SetMemory(0, DongleHeader(0x7FFF));
    ChooseTarget();
    GetParam().arrange(*this);

    Read();

    EXPECT_EQ(Tail(GetParam().tail.size()), GetParam().tail);
    EXPECT_EQ(state.exitCode, GetParam().exitCode);
    EXPECT_EQ(Count("log: Action stopped!"),
              GetParam().tail.contains("log: Action stopped!") ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(Path(QStringLiteral("target.dng"))), GetParam().fileWritten);
    EXPECT_FALSE(state.stopRequested);
}

const QString kNotFound = QStringLiteral("Error: No dongle or Ostrabox found!");
const QString kNotWritable = QStringLiteral("Error: Cannot write dongle file!");

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadEndTest,
    ::testing::Values(
        ReadEndCase{"SaveDialogCancelled",
                    [](ReadWorkflowTest& t) { t.shell.saveFileAnswer.reset(); },
                    {"busy", "save-dialog: Select file to save", "idle"},
                    rcStopped,
                    false},
        ReadEndCase{
            "PlugInCancelled",
            [](ReadWorkflowTest& t) { t.shell.QueueAnswer(MessageAnswer::Cancel); },
            {"box: Confirm | Please plug in dongle | Question | OkCancel -> Cancel", "idle"},
            rcStopped,
            false},
        ReadEndCase{"NothingAnswers",
                    [](ReadWorkflowTest& t) { t.box->faults.silent = true; },
                    {"log: Looking for dongle at COM1 ...", "log: " + kNotFound,
                     "box: Error | " + kNotFound + " | Error | Ok -> Ok", "idle"},
                    rcDongleNotFound,
                    false},
        ReadEndCase{"UploadDeclined",
                    [](ReadWorkflowTest& t) {
                        t.shell.QueueAnswer(MessageAnswer::Ok);
                        t.shell.QueueAnswer(MessageAnswer::No);
                    },
                    {"box: Confirm | Upload this content from dongle? | Question | YesNo -> No",
                     "idle", "log: Action stopped!"},
                    rcOk,
                    false},
        ReadEndCase{
            "CancelWhileReading",
            [](ReadWorkflowTest& t) { t.CancelAfter(QStringLiteral("Reading dongle ...")); },
            {"log: Reading dongle ...", "idle", "log: Action stopped!"},
            rcStopped,
            false},
        ReadEndCase{"DongleVanishesWhileReading",
                    [](ReadWorkflowTest& t) { t.box->faults.unplugAtPage = 20; },
                    {"log: Reading dongle ...", "log: " + kNotFound,
                     "box: Error | " + kNotFound + " | Error | Ok -> Ok", "idle"},
                    rcDongleNotFound,
                    false},
        ReadEndCase{"FileCannotBeCreated",
                    [](ReadWorkflowTest& t) {
                        t.shell.saveFileAnswer = t.Path(QStringLiteral("no/such/folder.dng"));
                    },
                    {"log: " + kNotWritable, "box: Error | " + kNotWritable + " | Error | Ok -> Ok",
                     "log: Required Time = N sec", "log: " + kNotWritable,
                     "box: Error | " + kNotWritable + " | Error | Ok -> Ok", "idle"},
                    rcOk,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadWorkflowTest, DeclinedOverwriteKeepsTheFileAndSaysSoOnce) {
    const QString target = WriteFile(QStringLiteral("target.dng"), "keep");
    shell.saveFileAnswer = target;
    shell.QueueAnswer(MessageAnswer::Ok);
    shell.QueueAnswer(MessageAnswer::Cancel);

    Read();

    EXPECT_EQ(Tail(3), QStringList({"box: Warning | The selected file ist already existing, do you "
                                    "want to overwrite it?\r" +
                                        target + " | Warning | OkCancel -> Cancel",
                                    "log: Action stopped!", "idle"}));
    EXPECT_EQ(Count("log: Action stopped!"), 1);
    EXPECT_EQ(ReadFile(target), "keep");
    EXPECT_EQ(state.exitCode, rcStopped);
    EXPECT_EQ(box->CommandCount(kReadPageCommand), 0);
}

TEST_F(ReadWorkflowTest, GivenFileReplacesTheDialogAndOverwriteIsAsked) {
    const QString given = WriteFile(QStringLiteral("given.dng"), "old");
    Chip().SetMemory(0, DongleHeader(0x3FF));

    Read({.fileName = given});

    EXPECT_TRUE(shell.saveRequests.isEmpty());
    EXPECT_EQ(state.lastSaveFileName, given);
    EXPECT_EQ(shell.boxes.at(1).caption, "Warning");
    EXPECT_EQ(ReadFile(given), Chip().Read(0, 1024));
    EXPECT_EQ(state.exitCode, rcOk);
}

}  // namespace
