// SPDX-License-Identifier: GPL-3.0-or-later
// Every fault switch of the simulated devices, end to end. marquell-devsim serves the Ostrabox or
// the ZRC3 control on a pseudo-terminal (the directly wired dongle needs modem lines, which a
// pseudo-terminal lacks, so it runs in marquell-cli's own process as sim:direct), marquell-cli
// runs the action against it, and each row checks what the user is left with: the exit status,
// the message on stderr, an end within a generous bound, and a file the user had that is changed
// only by an action that succeeded.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "DeviceOnTerminal.h"

namespace {

enum class Device {
    Ostrabox,  // marquell-devsim ostrabox on a pseudo-terminal
    Zrc3,      // marquell-devsim zrc3 on a pseudo-terminal
    Direct,    // sim:direct inside marquell-cli
};

// The user's file of a row, put where the command line says FILE.
enum class UserFile {
    None,
    Target,      // an existing file that a read is asked to overwrite
    SampleHead,  // the first 3000 bytes of the sample dongle (a header and one page of data)
    Sample,      // the sample dongle: a ZRC3 program with a machine range
    Pattern3k,   // 3000 bytes without a header: twelve pages of data
    Pattern8k,   // 8 KiB without a header: 32 pages of data
};

struct FaultRow {
    const char* name;
    Device device;
    // marquell-devsim options after the device name; for sim:direct its fault setting.
    QStringList deviceOptions;
    // marquell-cli command and options; "FILE" stands for the row's user file.
    QStringList command;
    UserFile file;
    int exitCode;
    // Lines the user must see on stderr (catalogue texts in English, or the untranslated lines).
    QStringList messages;
    // How long the row takes when all goes as it should; the bound is this plus kSlackSeconds.
    int seconds;
    // A read that succeeds leaves this many bytes of the dongle in the target.
    int readBytes = 0;
    // Stdout must match what "marquell-cli info" prints for the sample dongle.
    bool headerLikeInfo = false;
    // Nothing may reach stdout (no header of a control that could not be read).
    bool quietStdout = false;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

constexpr int kSlackSeconds = 20;

const QString kSample = QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");

QByteArray UserFileBytes(UserFile kind) {
    switch (kind) {
        case UserFile::None:
            return {};
        case UserFile::Target:
            return Pattern(5000, 1);
        case UserFile::SampleHead:
            return SampleDongleBytes().left(3000);
        case UserFile::Sample:
            return SampleDongleBytes();
        case UserFile::Pattern3k:
            return Pattern(3000, 2);
        case UserFile::Pattern8k:
            return Pattern(8192, 3);
    }
    return {};
}

class FaultMatrixTest : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultMatrixTest, EndsAsDocumented) {
    const FaultRow& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const QString fileName = folder.filePath(QStringLiteral("user.dng"));
    const QByteArray before = UserFileBytes(row.file);
    if (row.file != UserFile::None) {
        ASSERT_TRUE(WriteFileBytes(fileName, before));
    }

    DeviceOnTerminal device;
    QString port;
    switch (row.device) {
        case Device::Ostrabox:
            ASSERT_TRUE(
                device.Start(QStringList{QStringLiteral("ostrabox")} + row.deviceOptions, &port))
                << device.Problem().toStdString();
            break;
        case Device::Zrc3:
            ASSERT_TRUE(
                device.Start(QStringList{QStringLiteral("zrc3")} + row.deviceOptions, &port))
                << device.Problem().toStdString();
            break;
        case Device::Direct:
            port = QStringLiteral("sim:direct?") + row.deviceOptions.join(u'&');
            break;
    }

    QStringList arguments;
    for (const QString& argument : row.command) {
        arguments.append(argument == QLatin1String("FILE") ? fileName : argument);
    }
    arguments << QStringLiteral("--yes") << QStringLiteral("--port") << port;

    const CliRun run = RunCli(arguments, row.seconds + kSlackSeconds);
    const std::string transcript = run.err.toStdString();
    ASSERT_TRUE(run.finished) << "no end within " << row.seconds + kSlackSeconds << " s\n"
                              << transcript;
    RecordProperty("seconds", QString::number(run.ms / 1000.0, 'f', 1).toStdString());

    EXPECT_EQ(run.exitCode, row.exitCode) << transcript;
    for (const QString& message : row.messages) {
        EXPECT_TRUE(run.err.contains(message)) << message.toStdString() << "\n" << transcript;
    }

    const QByteArray after = ReadFileBytes(fileName);
    if (row.file == UserFile::Target && row.exitCode == 0) {
        EXPECT_EQ(after, SampleDongleBytes().left(row.readBytes)) << "the dongle's bytes";
    } else if (row.file != UserFile::None) {
        EXPECT_EQ(after, before) << "the user's file changed";
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              row.file == UserFile::None ? QStringList{} : QStringList{"user.dng"})
        << "files left beside the user's file";

    if (row.headerLikeInfo) {
        const CliRun info = RunCli({QStringLiteral("info"), kSample}, kSlackSeconds);
        ASSERT_TRUE(info.finished);
        EXPECT_FALSE(run.out.isEmpty());
        EXPECT_EQ(run.out, info.out);
    }
    if (row.quietStdout) {
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    }
}

const QString kNotFound = QStringLiteral("Error: No dongle or Ostrabox found!");
const QString kDoNotUse = QStringLiteral("Error: Do NOT use this dongle to boot a machine!");
const QString kDataWrong = QStringLiteral("Error: Dongle data is wrong!");
const QString kTimeout = QStringLiteral("Error: Timeout occured!");
const QString kSwitchOff =
    QStringLiteral("Please, switch off the control, before you disconnect the Ostrabox!");
const QString kNoControl = QStringLiteral("Error: No control found!");
const QString kCannotWriteControl = QStringLiteral("Error: Cannot write to control!");

// The control's erase is made quick where the row is not about the erase.
const QStringList kQuickErase = {QStringLiteral("--erase-ms"), QStringLiteral("50")};

QStringList Fault(const char* name) {
    return {QStringLiteral("--fault"), QLatin1String(name)};
}

// clang-format off
// Each row: name, device, device options, command, user file, exit status, messages, seconds,
// [bytes a successful read leaves, stdout like info, nothing on stdout].
const FaultRow kOstraboxRows[] = {
    {"NoFault", Device::Ostrabox, {}, {"read", "--size", "8", "FILE"}, UserFile::Target,
     0, {"File is ready."}, 2, 8192},
    {"Silent", Device::Ostrabox, Fault("silent"), {"read", "FILE"}, UserFile::Target,
     21, {kNotFound}, 3},
    {"NoDongle", Device::Ostrabox, Fault("nodongle"), {"read", "FILE"}, UserFile::Target,
     19, {"Error: No dongle plugged in Ostrabox!"}, 1},
    {"UnknownDongleType", Device::Ostrabox, Fault("unknowntype"), {"write", "FILE"},
     UserFile::SampleHead, 17, {"Error: Unknown dongle type!"}, 1},
    // A busy byte every 500 ms for 30 s: each one starts a new 1 s wait, so the erase succeeds.
    // A file without a header, so that one sector is erased (the sample's header would have the
    // write erase its whole data range).
    {"BusyForThirtySeconds", Device::Ostrabox, Fault("busy:30000:500"),
     {"write", "--actions", "erase", "FILE"}, UserFile::Pattern3k,
     0, {"Erasing dongle memory ...", "Dongle is ready."}, 31},
    // Every reply comes in four pieces 400 ms apart: 1.2 s for a page, no gap over 1 s (with room
    // for a busy machine to be late). The header read through it must be the sample's.
    // dongle-info reads the sixteen header pages twice (a chip that reads differently is told).
    {"ReplyTricklesWithGapsUnderOneSecond", Device::Ostrabox, Fault("trickle:400:4"),
     {"dongle-info", "--header-only"}, UserFile::None,
     0, {"Action finished successfully."}, 41, 0, true},
    {"ReplyStopsMidPage", Device::Ostrabox, Fault("stop:100:20"), {"read", "FILE"},
     UserFile::Target, 21, {"Reading dongle ...", kNotFound}, 2},
    // The adapter answers again afterwards; the read must not pass for one of a blank dongle.
    {"ReplyStopsMidHeaderPage", Device::Ostrabox, Fault("stop:100:0"), {"read", "FILE"},
     UserFile::Target, 21, {kNotFound}, 2},
    {"WrongReadBackProgramAndVerify", Device::Ostrabox, Fault("wrongread:0"), {"write", "FILE"},
     UserFile::SampleHead, 28, {kDataWrong, kDoNotUse}, 2},
    {"WrongReadBackVerify", Device::Ostrabox, Fault("wrongread:0"),
     {"write", "--actions", "erase,program,verify", "FILE"}, UserFile::SampleHead,
     132, {"Wrong byte: 000000  ->  ", kDataWrong, kDoNotUse}, 2},
    {"UnpluggedMidRead", Device::Ostrabox, Fault("unplug:20"), {"read", "FILE"},
     UserFile::Target, 21, {"Reading dongle ...", kNotFound}, 2},
    {"UnpluggedMidWrite", Device::Ostrabox, Fault("unplug:20"), {"write", "FILE"},
     UserFile::Pattern8k,
     21, {"Programming and verifying dongle memory ...", kNotFound, kDoNotUse}, 2},
    {"WriteAnsweredWithTimeout", Device::Ostrabox, Fault("writestatus:27"), {"write", "FILE"},
     UserFile::SampleHead, 27, {kTimeout, kDoNotUse}, 2},
    // One byte nobody asked for, after the search's identification and before the header's
    // first page is read: it is dropped, not taken for the page's status.
    {"UnaskedByteBeforePageRead", Device::Ostrabox, Fault("stray:1"),
     {"read", "--size", "8", "FILE"}, UserFile::Target, 0, {"File is ready."}, 2, 8192},
    // A status byte the protocol does not have ends the write with a message that names it, and
    // with the code of its own: passed through, 132 would read as a failed compare and 29 as a
    // stop.
    {"UnknownStatus", Device::Ostrabox, Fault("writestatus:200"), {"write", "FILE"},
     UserFile::SampleHead, 134, {"Error: Unexpected reply from the adapter: 0xC8", kDoNotUse}, 2},
    {"StatusThatLooksLikeAFailedCompare", Device::Ostrabox, Fault("writestatus:132"),
     {"write", "FILE"}, UserFile::SampleHead, 134,
     {"Error: Unexpected reply from the adapter: 0x84", kDoNotUse}, 2},
    // A cell that reads wrong on every other read: a copy is taken only when two reads in a row
    // agree, and this page never gives two.
    {"FlakyCellVerifiedRead", Device::Ostrabox, Fault("flaky:20"),
     {"read", "--verify", "--size", "64", "FILE"}, UserFile::Target, 28,
     {"A page never read the same twice in a row, at address 001400", kDataWrong}, 3},
};

const FaultRow kControlRows[] = {
    {"NoFault", Device::Zrc3, kQuickErase, {"control-write", "FILE"}, UserFile::Sample,
     0, {"Control is ready!"}, 7},
    // One port and no Ostrabox among the ports: three rounds (38400, 19200, 9600 baud) of a
    // second's wait, the reset question and 5 s for an answer.
    {"NoAnswer", Device::Zrc3, Fault("no-answer"), {"control-info"}, UserFile::None,
     19, {kNoControl}, 19, 0, false, true},
    {"WrongIdentification", Device::Zrc3, Fault("wrong-id"), {"control-info"}, UserFile::None,
     19, {kNoControl}, 4, 0, false, true},
    {"PreLoaderUnacknowledged", Device::Zrc3, Fault("no-preloader-ack"), {"control-info"},
     UserFile::None, 0x22, {"Error: Cannot write preloader!", kSwitchOff}, 7, 0, false, true},
    {"MainLoaderUnacknowledged", Device::Zrc3, Fault("no-mainloader-ack"), {"control-info"},
     UserFile::None, 0x32, {"Error: Cannot write mainloader!", kSwitchOff}, 7, 0, false, true},
    // A failed version read shows nothing more than the closing box.
    {"WrongCheckByte", Device::Zrc3, Fault("bad-check-byte:9"), {"control-info"},
     UserFile::None, 0x42, {"Reading header from control ...", kSwitchOff}, 2, 0, false, true},
    {"EraseUnacknowledged", Device::Zrc3, Fault("erase-no-ack") + kQuickErase,
     {"control-write", "FILE"}, UserFile::Sample,
     0x51, {"Error: Connot erase the control memory!", kSwitchOff}, 32},
    {"EraseRefused", Device::Zrc3, Fault("erase-refused") + kQuickErase,
     {"control-write", "FILE"}, UserFile::Sample,
     0x51, {"Error: Connot erase the control memory!", kSwitchOff}, 3},
    {"WrongBlockChecksum", Device::Zrc3, Fault("bad-checksum:3") + kQuickErase,
     {"control-write", "FILE"}, UserFile::Sample,
     0x56, {kCannotWriteControl, kSwitchOff}, 3},
    {"UnpluggedMidWrite", Device::Zrc3, Fault("unplug:3") + kQuickErase,
     {"control-write", "FILE"}, UserFile::Sample,
     0x56, {kCannotWriteControl, kSwitchOff}, 7},
};

// The direct dongle has no acknowledgement: a dongle that is gone reads as 0xFF everywhere and
// answers every status read with "busy".
const FaultRow kDirectRows[] = {
    {"NoFault", Device::Direct, {}, {"read", "--size", "8", "FILE"}, UserFile::Target,
     0, {"File is ready."}, 3, 8192},
    {"DsrStuckOff", Device::Direct, {"fault=dsroff"}, {"read", "FILE"}, UserFile::Target,
     21, {kNotFound}, 3},
    {"DsrStuckOn", Device::Direct, {"fault=dsron"}, {"read", "FILE"}, UserFile::Target,
     21, {kNotFound}, 3},
    {"DsrStuckOffWrite", Device::Direct, {"fault=dsroff"}, {"write", "FILE"},
     UserFile::SampleHead, 21, {kNotFound}, 3},
    // Gone after the header and four pages: the pages read as 0xFF, the closing identification
    // fails.
    {"UnpluggedMidRead", Device::Direct, {"fault=unplug:20"}, {"read", "--size", "8", "FILE"},
     UserFile::Target, 21, {"Reading dongle ...", kNotFound}, 3},
    // Gone while programming: the status register never reads ready again.
    {"UnpluggedMidProgramAndVerify", Device::Direct, {"fault=unplug:20"}, {"write", "FILE"},
     UserFile::Pattern3k, 27, {kTimeout, kDoNotUse}, 4},
    // Gone after programming and the first verified page: the next page reads empty.
    {"UnpluggedBeforeVerify", Device::Direct, {"fault=unplug:29"},
     {"write", "--actions", "erase,program,verify", "FILE"}, UserFile::Pattern3k,
     132, {"Page empty: 000100", kDataWrong, kDoNotUse}, 4},
    {"WrongReadBackProgramAndVerify", Device::Direct, {"fault=wrongread:0"}, {"write", "FILE"},
     UserFile::Pattern3k, 28, {kDataWrong, kDoNotUse}, 4},
    {"WrongReadBackVerify", Device::Direct, {"fault=wrongread:0"},
     {"write", "--actions", "erase,program,verify", "FILE"}, UserFile::Pattern3k,
     132, {"Wrong byte: 000000  ->  ", kDataWrong, kDoNotUse}, 4},
    // The sector erase waits 6 s for the chip.
    {"ChipNeverReady", Device::Direct, {"fault=busyforever"}, {"write", "FILE"},
     UserFile::Pattern3k, 27, {"Erasing dongle memory ...", kTimeout, kDoNotUse}, 9},
};
// clang-format on

std::string RowName(const testing::TestParamInfo<FaultRow>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ostrabox, FaultMatrixTest, testing::ValuesIn(kOstraboxRows), RowName);
INSTANTIATE_TEST_SUITE_P(Control, FaultMatrixTest, testing::ValuesIn(kControlRows), RowName);
INSTANTIATE_TEST_SUITE_P(Direct, FaultMatrixTest, testing::ValuesIn(kDirectRows), RowName);

}  // namespace
