// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>

#include "ActionFrame.h"
#include "ControlFixture.h"
#include "ControlWorkflows.h"
#include "DongleHeader.h"
#include "HeaderBuilder.h"
#include "TestBytes.h"

namespace {

const QString kSwitchOff =
    QStringLiteral("Please, switch off the control, before you disconnect the Ostrabox!");
const QString kWrongControl = QStringLiteral("Error: Wrong control type! Please use a VORIRI.");

// A dongle file: a header with the magic, `type`, the machine range at offsets 80 and 84 and
// `extra` bytes set, then the image up to `length`, erased except where `data` puts bytes.
struct DongleFile {
    quint32 type = 1;
    quint32 start = 0x10000;
    quint32 end = 0x10080;
    bool magic = true;
    QList<std::pair<int, quint8>> extra;
    QList<std::pair<quint32, QByteArray>> data;
    qint32 length = 0x10080;

    QByteArray Bytes() const {
        HeaderBuilder header;
        if (magic) {
            header.Magic();
        }
        header.Type(type)
            .Text(kDescriptionOffset, "QV01")
            .Text(kMachineClassOffset, "FM200")
            .MachineRange(start, end);
        QByteArray bytes = header.File(length);
        for (const auto& [offset, value] : extra) {
            bytes[offset] = char(value);
        }
        for (const auto& [address, content] : data) {
            bytes.replace(address, content.size(), content);
        }
        return bytes;
    }
};

DongleFile WithData(QList<std::pair<quint32, QByteArray>> data) {
    DongleFile file;
    file.data = std::move(data);
    return file;
}

// A header in the section layout with the control-type byte 118.
DongleFile SectionLayout(quint32 type, quint8 controlTypes) {
    DongleFile file;
    file.type = type;
    file.extra = {{118, controlTypes}};
    return file;
}

DongleFile Range(quint32 start, quint32 end) {
    DongleFile file;
    file.start = start;
    file.end = end;
    return file;
}

DongleFile WithoutMagic() {
    DongleFile file;
    file.magic = false;
    return file;
}

class ControlWorkflowTest : public testing::Test, public ControlFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        state.programDirectory = folder.path() + QLatin1Char('/');
        ports = {Port(3)};
        MakeDriver(1);
        device->eraseUs = 2'500'000;
    }

    QString Save(const DongleFile& file) {
        const QString name = folder.filePath(QStringLiteral("program.dng"));
        QFile out(name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.Bytes());
        return name;
    }

    ControlOutcome RunWrite(const DongleFile& file) {
        shell.openFileAnswer = Save(file);
        ControlOutcome outcome;
        RunAction(state, shell, [&] { outcome = RunWriteControl(state, shell, QString()); });
        return outcome;
    }

    ControlOutcome RunInfo() {
        ControlOutcome outcome;
        RunAction(state, shell, [&] { outcome = RunReadControlInfo(state, shell); });
        return outcome;
    }

    static QString Box(const QString& caption, const QString& text, const QString& icon,
                       const QString& buttons, const QString& answer) {
        return QStringLiteral("box: %1 | %2 | %3 | %4 -> %5")
            .arg(caption, text, icon, buttons, answer);
    }

    static QString ErrorBox(const QString& text) { return Box("Error", text, "Error", "Ok", "Ok"); }

    // Each of `expected` appears in the transcript, in this order (other lines may come between).
    void ExpectInOrder(const QStringList& expected) {
        qsizetype at = 0;
        for (const QString& line : expected) {
            const qsizetype found = shell.transcript.indexOf(line, at);
            ASSERT_GE(found, 0) << "missing in order: " << line.toStdString() << "\n"
                                << shell.transcript.join('\n').toStdString();
            at = found + 1;
        }
    }

    int Count(const QString& part) const {
        int n = 0;
        for (const QString& line : shell.transcript) {
            n += line.contains(part) ? 1 : 0;
        }
        return n;
    }

    QTemporaryDir folder;
    DongleFile file = WithData({{0x10000, Pattern(32, 1)}, {0x10040, Pattern(32, 7)}});
};

// Write control -----------------------------------------------------------------------------

TEST_F(ControlWorkflowTest, WriteProgramsTheMachineRangeFromControlAddressZero) {
    device->SetVersionBlock(QByteArray("FM100"));
    const ControlOutcome outcome = RunWrite(file);

    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(state.savedComPort, 3);
    ExpectInOrder({
        "open-dialog: Select file to open",
        "header: Header information from file",
        "log: Action finished successfully.",
        Box("Confirm", "Please plug in Control", "Question", "OkCancel", "Ok"),
        "log: Open Port: COM3 with Baudrate: 38400",
        Box("Informations", "Please reset the ZRC3 by turning the power off and on!", "Information",
            "OkCancel", "Ok"),
        "log: Connected with control!",
        "log: Sending Preloader...",
        "log: Sending Mainloader...",
        "log: Reading header from control ...",
        "header: Current control content",
        Box("Confirm", "Erase this content from control?", "Question", "YesNo", "Yes"),
        "log: Erasing control memory ...",
        "log: Programming control memory ...",
        "log: Required Time = 2 sec",
        "log: Action finished successfully.",
        Box("Informations", "Control is ready!\r\n" + kSwitchOff, "Information", "Ok", "Ok"),
        "idle",
    });
    EXPECT_EQ(Count(kSwitchOff), 1);

    // Blocks of 0xFF are skipped; the rest lands from control address 0 on.
    ASSERT_EQ(device->blocks.size(), 2);
    EXPECT_EQ(device->blocks[0].address, 0x00u);
    EXPECT_EQ(device->blocks[1].address, 0x40u);
    EXPECT_EQ(device->Memory().left(0x80), file.Bytes().mid(0x10000, 0x80));
    EXPECT_EQ(device->erases, 1);
    EXPECT_FALSE(port->IsOpen());
}

struct RefusalCase {
    const char* name;
    DongleFile file;
};

class FileRefusalTest : public ControlWorkflowTest,
                        public testing::WithParamInterface<RefusalCase> {};

TEST_P(FileRefusalTest, RefusedBeforeAnyPortIsOpened) {
    const ControlOutcome outcome = RunWrite(GetParam().file);
    ExpectInOrder({"log: Action finished successfully.", "log: " + kWrongControl,
                   ErrorBox(kWrongControl), "idle"});
    EXPECT_EQ(Count("Please plug in Control"), 0);
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_EQ(state.exitCode, 0);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failure, rcDongleNotValid);
}

INSTANTIATE_TEST_SUITE_P(Files, FileRefusalTest,
                         testing::Values(
                             // Control-type byte 118, bit 1: a VEReridi program.
                             RefusalCase{"AnotherControlType", SectionLayout(4, 0x02)},
                             // The section layout names no machine range for a ZRC3.
                             RefusalCase{"SectionLayoutWithoutControlType", SectionLayout(5, 0x00)},
                             RefusalCase{"NoHeaderMagic", WithoutMagic()}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// A machine range with nothing to program is refused with what is wrong with it, before the
// control is asked for: it would otherwise be erased and left blank, and called ready.
struct RangeRefusalCase {
    const char* name;
    DongleFile file;
    QString message;
};

class RangeRefusalTest : public ControlWorkflowTest,
                         public testing::WithParamInterface<RangeRefusalCase> {};

TEST_P(RangeRefusalTest, RefusedBeforeAnyPortIsOpened) {
    const ControlOutcome outcome = RunWrite(GetParam().file);
    ExpectInOrder({"header: Header information from file", "log: Action finished successfully.",
                   "log: " + GetParam().message, ErrorBox(GetParam().message), "idle"});
    EXPECT_EQ(Count("Wrong control type"), 0);
    EXPECT_EQ(Count("Please plug in Control"), 0);
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_EQ(device->erases, 0);
    EXPECT_EQ(state.exitCode, 0);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failure, rcFileNotReadable);
}

DongleFile Sized(DongleFile file, qint32 length) {
    file.length = length;
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RangeRefusalTest,
    testing::Values(
        RangeRefusalCase{"Empty", Range(0x10000, 0x10000),
                         "Error: The machine range of the file is empty: 010000 .. 010000"},
        RangeRefusalCase{"EndBelowStart", Range(0x2000, 0x1000),
                         "Error: The machine range of the file starts above its end: "
                         "002000 .. 001000"},
        RangeRefusalCase{"EndBeyondTheFile", Range(0x10000, 0x10081),
                         "Error: The machine range of the file ends beyond the end of the file "
                         "(range end / file size): 010081 / 010080"},
        RangeRefusalCase{"EndBeyondTheImage", Range(0, 0x400001),
                         "Error: The machine range of the file ends beyond the end of the file "
                         "(range end / file size): 400001 / 010080"},
        RangeRefusalCase{"OnlyAHeader", Sized(Range(0x100, 0x200), 4096),
                         "Error: The file holds only a header and no machine program."}),
    [](const testing::TestParamInfo<RangeRefusalCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ControlWorkflowTest, RangeUpToTheEndOfTheFileIsProgrammed) {
    file.end = file.length;
    const ControlOutcome outcome = RunWrite(file);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(device->Memory().left(0x80), file.Bytes().mid(0x10000, 0x80));
}

TEST_F(ControlWorkflowTest, NoControlIsReportedAndTheExitCodeIsTheSearchResult) {
    device->fault = Zrc3Device::Fault::NoAnswer;
    const ControlOutcome outcome = RunWrite(file);
    ExpectInOrder({"log: Error: No control found!", ErrorBox("Error: No control found!"), "idle"});
    EXPECT_EQ(state.exitCode, rcDongleNotConnected);
    EXPECT_EQ(outcome.failure, rcDongleNotConnected);
    EXPECT_EQ(Count(kSwitchOff), 0);
    // Unchanged: no control answered anywhere.
    EXPECT_EQ(state.savedComPort, 1);
}

TEST_F(ControlWorkflowTest, CancelInTheResetRequestCountsAsNoControl) {
    shell.QueueAnswer(MessageAnswer::Ok);      // plug in the control
    shell.QueueAnswer(MessageAnswer::Cancel);  // reset it
    RunWrite(file);
    ExpectInOrder({"log: Error: No control found!", ErrorBox("Error: No control found!")});
    EXPECT_EQ(state.exitCode, rcDongleNotConnected);
    EXPECT_TRUE(Written().isEmpty());
}

struct LoaderCase {
    const char* name;
    Zrc3Device::Fault fault;
    const char* line;
    quint8 failure;
};

class LoaderFailureTest : public ControlWorkflowTest,
                          public testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderFailureTest, LoaderNotAcknowledged) {
    device->fault = GetParam().fault;
    const ControlOutcome outcome = RunWrite(file);
    ExpectInOrder({QStringLiteral("log: ") + GetParam().line,
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok"), "idle"});
    EXPECT_EQ(state.exitCode, rcOk);
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_EQ(device->erases, 0);
    EXPECT_EQ(Count("Error: Cannot write"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Loaders, LoaderFailureTest,
    testing::Values(LoaderCase{"PreLoader", Zrc3Device::Fault::NoPreLoaderAck,
                               "Error: Cannot write preloader!", TZRC3Driver::rcPreLoaderNoAck},
                    LoaderCase{"MainLoader", Zrc3Device::Fault::NoMainLoaderAck,
                               "Error: Cannot write mainloader!", TZRC3Driver::rcMainLoaderNoAck}),
    [](const testing::TestParamInfo<LoaderCase>& info) { return std::string(info.param.name); });

TEST_F(ControlWorkflowTest, FailedVersionReadSkipsTheQuestionButErasesAndWrites) {
    device->fault = Zrc3Device::Fault::WrongCheckByte;
    const ControlOutcome outcome = RunWrite(file);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(Count("header: Current control content"), 0);
    EXPECT_EQ(Count("Erase this content from control?"), 0);
    EXPECT_EQ(device->erases, 1);
    EXPECT_EQ(device->blocks.size(), 2);
    ExpectInOrder({"log: Reading header from control ...", "log: Erasing control memory ...",
                   "log: Action finished successfully."});
}

TEST_F(ControlWorkflowTest, EraseDeclinedLeavesTheControlAlone) {
    shell.QueueAnswer(MessageAnswer::Ok);  // plug in
    shell.QueueAnswer(MessageAnswer::Ok);  // reset
    shell.QueueAnswer(MessageAnswer::No);  // erase?
    const ControlOutcome outcome = RunWrite(file);
    EXPECT_EQ(device->erases, 0);
    EXPECT_EQ(outcome.failure, rcStopped);
    EXPECT_EQ(state.exitCode, rcOk);
    ExpectInOrder({"header: Current control content",
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok"),
                   "log: Action stopped!"});
}

// The file is read once, before the control is asked for: one that cannot be loaded never gets
// as far as a port, and one that changes later is programmed as it was read.
TEST_F(ControlWorkflowTest, FileThatCannotBeLoadedIsRefusedBeforeAnyPortIsOpened) {
    file.length = MemoryImage::kSize + 1;
    const ControlOutcome outcome = RunWrite(file);
    ExpectInOrder({"log: Error: Cannot read dongle file!",
                   ErrorBox("Error: Cannot read dongle file!"), "idle"});
    EXPECT_EQ(shell.headers.size(), 0);
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_EQ(outcome.failure, rcFileNotReadable);
    EXPECT_EQ(state.exitCode, 0);  // the search never ran
}

TEST_F(ControlWorkflowTest, FileChangedAfterItsHeaderWasShownIsProgrammedAsItWasRead) {
    shell.onBox = [&](const RecordingShell::Box& box) {
        if (box.text == "Erase this content from control?") {
            DongleFile other = file;
            other.data = {{0x10000, Pattern(32, 9)}};
            QFile out(folder.filePath("program.dng"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(other.Bytes());
        }
    };
    const ControlOutcome outcome = RunWrite(file);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(device->Memory().left(0x80), file.Bytes().mid(0x10000, 0x80));
}

// A dongle file from a pipe (cat file | marquell-cli control-write /dev/stdin): the header and
// the program come from the one pass over it, so the control gets the file's machine range.
TEST_F(ControlWorkflowTest, FileFromAPipeProgramsTheFilesMachineRange) {
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray bytes = file.Bytes();  // 64 KiB and more: more than a pipe holds
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += n;
        }
        ::close(fds[1]);
    });
    shell.openFileAnswer = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
    ControlOutcome outcome;
    RunAction(state, shell, [&] { outcome = RunWriteControl(state, shell, QString()); });
    ::close(fds[0]);
    writer.join();

    EXPECT_TRUE(outcome.completed);
    ASSERT_EQ(device->blocks.size(), 2);
    EXPECT_EQ(device->Memory().left(0x80), bytes.mid(0x10000, 0x80));
}

TEST_F(ControlWorkflowTest, EraseNotAcknowledged) {
    device->fault = Zrc3Device::Fault::EraseRefused;
    const ControlOutcome outcome = RunWrite(file);
    ExpectInOrder({"log: Error: Connot erase the control memory!",
                   ErrorBox("Error: Connot erase the control memory!"),
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok")});
    EXPECT_TRUE(device->blocks.isEmpty());
    EXPECT_EQ(outcome.failure, TZRC3Driver::rcControlEraseError);
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(ControlWorkflowTest, BlockNotConfirmedEndsTheWrite) {
    file.data = {{0x10000, Pattern(32, 1)}, {0x10020, Pattern(32, 2)}, {0x10040, Pattern(32, 3)}};
    device->fault = Zrc3Device::Fault::WrongChecksum;
    device->faultAt = 2;
    const ControlOutcome outcome = RunWrite(file);
    ExpectInOrder({"log: Error: Cannot write to control!",
                   ErrorBox("Error: Cannot write to control!"),
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok")});
    EXPECT_EQ(device->blocks.size(), 2);
    EXPECT_EQ(outcome.failure, TZRC3Driver::rcBlockWriteError);
    EXPECT_EQ(Count("Action finished successfully."), 1);  // only the file header's
}

TEST_F(ControlWorkflowTest, CancelDuringTheWriteFinishesTheBlockInHand) {
    file.data = {{0x10000, Pattern(32, 1)}, {0x10020, Pattern(32, 2)}, {0x10040, Pattern(32, 3)}};
    pump.onEvents = [&] {
        if (device->blocks.size() == 1) {
            state.stopRequested = true;
        }
    };
    const ControlOutcome outcome = RunWrite(file);
    EXPECT_EQ(device->blocks.size(), 1);
    EXPECT_EQ(outcome.failure, TZRC3Driver::rcBlockWriteStopped);
    ExpectInOrder({"log: Error: Cannot write to control!",
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok"),
                   "log: Action stopped!"});
    EXPECT_EQ(state.exitCode, rcOk);
}

TEST_F(ControlWorkflowTest, DeclinedStartsOpenNothing) {
    shell.openFileAnswer.reset();
    RunAction(state, shell, [&] { RunWriteControl(state, shell, QString()); });
    EXPECT_EQ(shell.transcript, QStringList({"busy", "open-dialog: Select file to open", "idle"}));

    shell.transcript.clear();
    shell.QueueAnswer(MessageAnswer::Cancel);
    RunWrite(file);
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_EQ(state.exitCode, 0);
    EXPECT_EQ(Count(kSwitchOff), 0);
}

// Control info ----------------------------------------------------------------------------------

TEST_F(ControlWorkflowTest, InfoShowsTheVersionBlockAsAHeader) {
    QByteArray block(256, char(0xFF));
    block.replace(0, 5, "FM200");
    block.replace(8, 8, "STANDARD");
    block.replace(224, 6, "V3.07a");
    block.replace(232, 6, "080813");
    device->SetVersionBlock(block);
    state.controlTypeCode = 300;
    const ControlOutcome outcome = RunInfo();

    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(state.controlTypeCode, 0);
    ExpectInOrder({Box("Confirm", "Please plug in Control", "Question", "OkCancel", "Ok"),
                   "log: Sending Preloader...", "log: Sending Mainloader...",
                   "log: Reading header from control ...", "header: Current control content",
                   "log: Action finished successfully.",
                   Box("Informations", kSwitchOff, "Information", "Ok", "Ok"), "idle"});
    ASSERT_EQ(shell.headers.size(), 1);
    EXPECT_EQ(shell.headers[0].lines.contents,
              QStringList({"Dongle description =  BOOT", "Supported control   =  ZRC3",
                           "Program version     =  V3.07a", "Program Date         =  2013-08-08",
                           "Machine class        =  FM200", "Machine subclass  =  STANDARD"}));
    EXPECT_EQ(device->erases, 0);
}

TEST_F(ControlWorkflowTest, InfoWithAFailedVersionReadShowsNothingMore) {
    device->fault = Zrc3Device::Fault::WrongCheckByte;
    const ControlOutcome outcome = RunInfo();
    EXPECT_EQ(outcome.failure, TZRC3Driver::rcVersionDataError);
    EXPECT_TRUE(shell.headers.isEmpty());
    EXPECT_EQ(Count("Action finished successfully."), 0);
    EXPECT_EQ(shell.logLines.last(), "Reading header from control ...");
    EXPECT_EQ(Count(kSwitchOff), 1);
}

TEST_F(ControlWorkflowTest, InfoWithoutControl) {
    device->fault = Zrc3Device::Fault::NoAnswer;
    const ControlOutcome outcome = RunInfo();
    EXPECT_EQ(outcome.failure, rcDongleNotConnected);
    ExpectInOrder({"log: Error: No control found!", ErrorBox("Error: No control found!")});
    EXPECT_EQ(Count(kSwitchOff), 0);
}

TEST_F(ControlWorkflowTest, InfoCancelledBeforeTheSearch) {
    shell.QueueAnswer(MessageAnswer::Cancel);
    RunInfo();
    EXPECT_EQ(port->OpenCount(), 0);
    EXPECT_EQ(
        shell.transcript,
        QStringList({"busy",
                     Box("Confirm", "Please plug in Control", "Question", "OkCancel", "Cancel"),
                     "idle"}));
}

// The block write loop ----------------------------------------------------------------------

struct RangeCase {
    const char* name;
    quint32 start;
    quint32 end;
    QList<std::pair<quint32, QByteArray>> data;  // image contents
    QList<quint32> blockAddresses;               // control addresses written
    qint32 lastProgress;
};

class WriteControlMemoryTest : public testing::TestWithParam<RangeCase>, public ControlFixture {};

TEST_P(WriteControlMemoryTest, Blocks) {
    const RangeCase& c = GetParam();
    ASSERT_TRUE(Connect());
    state.memoryImage.Fill();
    for (const auto& [address, bytes] : c.data) {
        std::copy(bytes.begin(), bytes.end(), state.memoryImage.Data() + address);
    }
    state.machineStartAddress = c.start;
    state.machineEndAddress = c.end;

    EXPECT_EQ(WriteControlMemory(state, shell), TZRC3Driver::rcBlockWriteOk);

    QList<quint32> addresses;
    for (const Zrc3Device::Block& block : device->blocks) {
        addresses.append(block.address);
        // Whole blocks, taken from the image at the matching place (erased past its end).
        QByteArray expected(32, char(0xFF));
        const quint32 from = c.start + block.address;
        const quint32 inside = std::min<quint32>(32, MemoryImage::kSize - from);
        std::copy_n(state.memoryImage.Data() + from, inside, expected.begin());
        EXPECT_EQ(block.data, expected) << block.address;
    }
    EXPECT_EQ(addresses, c.blockAddresses);
    if (c.blockAddresses.isEmpty()) {
        EXPECT_TRUE(Written().isEmpty());
    }
    EXPECT_EQ(shell.progress.first().value, qint32(c.end - c.start));
    const auto lastStep = std::find_if(shell.progress.rbegin(), shell.progress.rend(), [](auto& e) {
        return e.kind == RecordingShell::ProgressEvent::Kind::Step;
    });
    if (c.lastProgress == 0) {
        EXPECT_EQ(lastStep, shell.progress.rend());
    } else {
        ASSERT_NE(lastStep, shell.progress.rend());
        EXPECT_EQ(lastStep->value, c.lastProgress);
    }
    EXPECT_EQ(shell.progress.last().kind, RecordingShell::ProgressEvent::Kind::Clear);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, WriteControlMemoryTest,
    testing::Values(
        RangeCase{"SecondBlockErased", 0x10000, 0x10040, {{0x10000, Pattern(32, 1)}}, {0}, 0x40},
        RangeCase{"EmptyRange", 0x10000, 0x10000, {{0x10000, Pattern(32, 1)}}, {}, 0},
        // The second block reaches 24 bytes past the end of the range.
        RangeCase{"FortyBytes", 0x2000, 0x2028, {{0x2000, Pattern(64, 5)}}, {0, 32}, 64},
        RangeCase{"UpToTheImageEnd",
                  MemoryImage::kSize - 40,
                  MemoryImage::kSize,
                  {{MemoryImage::kSize - 40, Pattern(40, 9)}},
                  {0, 32},
                  64}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace
