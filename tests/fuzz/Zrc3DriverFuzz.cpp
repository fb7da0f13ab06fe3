// SPDX-License-Identifier: GPL-3.0-or-later
// The ZRC3 control driver against a control that answers every byte the driver writes with the
// next reply of the fuzz input (ScriptedReplies), on virtual time: the search, the two loaders'
// acknowledgements, the version block read, the erase and the block writes.
//
// Input: byte 0 sets up the search (bit 0: the user cancels the reset request; bit 1: the one
// listed port is an Ostrabox). Then operations, each an opcode byte (% 6: PreLoaderSenden,
// HauptLoaderSenden, GetOldVersionData, Erase, WriteBuffer, Close); WriteBuffer takes a byte count
// (one byte, % 48, so counts above the 40 a frame holds come up) and a start address (four bytes).
// The control's replies come from the same stream, right after the operation that makes it answer.

#include <algorithm>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ProgramState.h"
#include "QuietShell.h"
#include "ResultCode.h"
#include "ScriptedReplies.h"
#include "SimPort.h"
#include "VirtualPump.h"
#include "ZRC3Driver.h"

namespace {

enum class Op { PreLoader, MainLoader, VersionData, Erase, WriteBuffer, Close };
constexpr int kOps = 6;
constexpr int kMaxOps = 16;

constexpr qsizetype kPreLoaderBytes = 32;
constexpr qsizetype kMainLoaderBytes = 928;
// 0xFF, then per word three address bytes and two acknowledgements, then 0xF0.
constexpr qsizetype kVersionReadBytes = 1 + 128 * 5 + 1;

ProgramState& State() {
    // Once for the run: it holds the 4 MiB image.
    static ProgramState state;
    return state;
}

HeaderBuffer SomeHeader() {
    HeaderBuffer header;
    for (std::size_t i = 0; i < header.size(); ++i) {
        header[i] = static_cast<quint8>(i * 7 + 3);
    }
    return header;
}

void CheckVersionData(quint8 result, const TZRC3Driver& driver, const HeaderBuffer& before,
                      const HeaderBuffer& after, const QByteArray& written) {
    FUZZ_CHECK(result == TZRC3Driver::rcVersionDataOk || result == TZRC3Driver::rcVersionDataError);
    if (result == TZRC3Driver::rcVersionDataError) {
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(written.size() < kVersionReadBytes);
        return;
    }
    FUZZ_CHECK(written.size() == kVersionReadBytes);
    FUZZ_CHECK(static_cast<quint8>(written.front()) == 0xFF &&
               static_cast<quint8>(written.back()) == 0xF0);

    // A machine program header "BOOT" over the old one; only offsets 0..3 and 10..40 change.
    const std::array<quint8, 256>& info = driver.GetOldVersionsInfo();
    const quint8 start[16] = {0xBB, 0x51, 0x56, 0xBF, 0,   0,   0,   0,
                              0,    0,    0x01, 0x00, 'B', 'O', 'O', 'T'};
    for (std::size_t i = 0; i < sizeof start; ++i) {
        FUZZ_CHECK((i >= 4 && i < 10) ? after[i] == before[i] : after[i] == start[i]);
    }
    FUZZ_CHECK(std::equal(after.begin() + 41, after.end(), before.begin() + 41));
    const bool empty = info[0] == 0xFF;
    for (std::size_t i = 0; i < 19; ++i) {
        // Class 0..4, subclass 8..15, version 224..229 of the block, or spaces for an empty one.
        const std::size_t from = i < 5 ? i : i < 13 ? i + 3 : i + 211;
        FUZZ_CHECK(after[16 + i] == (empty ? 0x20 : info[from]));
    }
    FUZZ_CHECK(std::equal(after.begin() + 35, after.begin() + 41, info.begin() + 232));
    const quint32 upload =
        empty ? 0x7FFFF : (quint32(info[249]) << 16 | quint32(info[250]) << 8 | info[251]);
    FUZZ_CHECK(driver.GetMaxUplAdr() == upload);
}

void CheckWriteBuffer(quint8 result, quint32 count, quint32 startAdr, const quint8* buffer,
                      const QByteArray& written) {
    FUZZ_CHECK(result == TZRC3Driver::rcBlockWriteOk || result == TZRC3Driver::rcBlockWriteError);
    if (count > TZRC3Driver::kMaxBlockData) {
        FUZZ_CHECK(result == TZRC3Driver::rcBlockWriteError && written.isEmpty());
        return;
    }
    // Three address bytes, the first word, F4 and a word for each further one, F2; words high
    // byte first.
    QByteArray frame;
    frame.append(char(startAdr >> 16)).append(char(startAdr >> 8)).append(char(startAdr));
    frame.append(char(buffer[1])).append(char(buffer[0]));
    for (quint32 i = 2; i < count; i += 2) {
        frame.append('\xF4').append(char(buffer[i + 1])).append(char(buffer[i]));
    }
    frame.append('\xF2');
    FUZZ_CHECK(written == frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const quint8 setup = input.Byte();

    VirtualPump pump;
    auto control = std::make_shared<ScriptedReplies>(input);
    auto simPort = std::make_unique<SimPort>(control, pump);
    SimPort* port = simPort.get();
    PortEntry entry;
    entry.number = 1;
    entry.device = QStringLiteral("sim:fuzz");
    entry.ostrabox = (setup & 0x02) != 0;
    TZRC3Driver driver(1, pump, std::move(simPort),
                       [entry] { return PortDirectory::FromEntries({entry}); });

    QuietShell shell;
    shell.answer = (setup & 0x01) != 0 ? MessageAnswer::Cancel : MessageAnswer::Ok;
    const quint8 found = driver.Open(shell, State());
    FUZZ_CHECK(found == rcOk || found == rcDongleNotConnected);
    FUZZ_CHECK(found != rcOk || (driver.IsConnected() && driver.GetComPort() == 1));
    if (found == rcOk) {
        FUZZ_CHECK(driver.GetLoaderMode() == 1 || driver.GetLoaderMode() == 2);
    }

    const HeaderBuffer original = SomeHeader();
    for (int n = 0; n < kMaxOps && !input.Empty(); ++n) {
        const Op op = static_cast<Op>(input.Byte() % kOps);
        const bool wasOpen = driver.IsConnected();
        const qsizetype writtenBefore = control->written.size();
        const auto written = [&] { return control->written.mid(writtenBefore); };

        switch (op) {
            case Op::PreLoader: {
                const quint8 result = driver.PreLoaderSenden();
                FUZZ_CHECK(result == TZRC3Driver::rcPreLoaderOk ||
                           result == TZRC3Driver::rcPreLoaderNoAck);
                FUZZ_CHECK(written().size() == (wasOpen ? kPreLoaderBytes : 0));
                FUZZ_CHECK(result != TZRC3Driver::rcPreLoaderOk || control->sent.test(0x06));
                break;
            }
            case Op::MainLoader: {
                const quint8 result = driver.HauptLoaderSenden();
                FUZZ_CHECK(result == TZRC3Driver::rcMainLoaderOk ||
                           result == TZRC3Driver::rcMainLoaderNoAck);
                FUZZ_CHECK(written().size() == (wasOpen ? kMainLoaderBytes : 0));
                FUZZ_CHECK(result != TZRC3Driver::rcMainLoaderOk || control->sent.test(0x06));
                break;
            }
            case Op::VersionData: {
                HeaderBuffer header = original;
                const quint8 result = driver.GetOldVersionData(header);
                CheckVersionData(result, driver, original, header, written());
                break;
            }
            case Op::Erase: {
                const quint8 result = driver.Erase();
                FUZZ_CHECK(result == TZRC3Driver::rcControlEraseOk ||
                           result == TZRC3Driver::rcControlEraseError);
                FUZZ_CHECK(result != TZRC3Driver::rcControlEraseOk || control->sent.test(0x06));
                break;
            }
            case Op::WriteBuffer: {
                const quint32 count = input.Byte() % 48;
                const quint32 startAdr = input.Unsigned32();
                // Exactly the whole words the count covers (at least one), so that ASan sees a
                // byte read beyond them.
                const std::size_t words = std::max<std::size_t>(1, (count + 1) / 2);
                std::vector<quint8> block(2 * words);
                for (std::size_t i = 0; i < block.size(); ++i) {
                    block[i] = static_cast<quint8>(i * 13 + count);
                }
                const quint8 result = driver.WriteBuffer(block.data(), startAdr, count);
                if (!wasOpen) {
                    FUZZ_CHECK(result == TZRC3Driver::rcBlockWriteError && written().isEmpty());
                } else {
                    CheckWriteBuffer(result, count, startAdr, block.data(), written());
                }
                break;
            }
            case Op::Close:
                driver.Close();
                FUZZ_CHECK(!driver.IsConnected() && !port->IsOpen());
                break;
        }
    }
    return 0;
}
