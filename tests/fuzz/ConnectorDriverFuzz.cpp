// SPDX-License-Identifier: GPL-3.0-or-later
// The Ostrabox driver against an adapter that answers every command with the next reply of the
// fuzz input (ScriptedReplies), on virtual time so that a timeout costs nothing.
//
// Input: operations, each an opcode byte (% 7: Connect, CheckState, ReadPage, EraseSector,
// WritePage, WritePageVerified, EraseAll) followed, for the page and sector operations, by the
// number (two bytes, signed); the adapter takes its replies from the same stream, right after the
// operation that makes it answer. A written page is the same for all writes (its byte i is i).

#include <memory>
#include <vector>

#include "DongleDriverConnector.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScriptedReplies.h"
#include "SimPort.h"
#include "VirtualPump.h"

namespace {

enum class Op {
    Connect,
    CheckState,
    ReadPage,
    EraseSector,
    WritePage,
    WritePageVerified,
    EraseAll
};
constexpr int kOps = 7;
constexpr int kMaxOps = 48;
constexpr qint32 kPageSize = 256;

// Either never set (every size 1) or one the program can address: 256-byte pages, sectors and
// subsectors within the memory, a memory below 2 GiB, and maxima that agree with the sizes.
void CheckGeometry(const TDongleDriverConnector& driver) {
    const qint64 page = driver.GetSizePage();
    const qint64 memory = driver.GetSizeMemory();
    if (page == 1) {
        FUZZ_CHECK(memory == 1 && driver.GetMaxPage() == 0 && driver.GetMaxSector() == 0 &&
                   driver.GetMaxSubsector() == 0);
        return;
    }
    FUZZ_CHECK(page == kPageSize);
    FUZZ_CHECK(memory >= page && memory <= (qint64{1} << 30));
    FUZZ_CHECK(driver.GetSizeSector() >= page && driver.GetSizeSector() <= memory);
    FUZZ_CHECK(driver.GetSizeSubsector() >= page && driver.GetSizeSubsector() <= memory);
    FUZZ_CHECK(driver.GetMaxAddress() == memory - 1);
    FUZZ_CHECK(driver.GetMaxPage() == memory / page - 1);
    FUZZ_CHECK(driver.GetMaxSector() == memory / driver.GetSizeSector() - 1);
    FUZZ_CHECK(driver.GetMaxSubsector() == memory / driver.GetSizeSubsector() - 1);
}

// The status bytes with which the adapter ends a command (its busy byte only holds one off).
bool AdapterStatus(ResultCode code) {
    switch (code) {
        case rcOk:
        case rcDongleNotValid:
        case rcDongleNotConnected:
        case rcDongleNotFound:
        case rcCommandNotSupported:
        case rcCommandOutOfRange:
        case rcCommandOutOfTime:
        case rcVerifyNotOK:
            return true;
        default:
            return false;
    }
}

QByteArray PageCommand(quint8 command, qint32 number) {
    QByteArray bytes;
    bytes.append(static_cast<char>(command));
    bytes.append(static_cast<char>((number >> 8) & 0xFF));
    bytes.append(static_cast<char>(number & 0xFF));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    VirtualPump pump;
    auto adapter = std::make_shared<ScriptedReplies>(input);
    SimPort port(adapter, pump);
    FUZZ_CHECK(port.Open(QStringLiteral("sim:fuzz"), 57600));
    TDongleDriverConnector driver(port, pump);

    std::vector<quint8> page(kPageSize);
    for (qint32 i = 0; i < kPageSize; ++i) {
        page[static_cast<size_t>(i)] = static_cast<quint8>(i);
    }
    // Exactly one page, so that ASan sees a byte written or read beyond it.
    auto readBuffer = std::make_unique<quint8[]>(kPageSize);

    for (int n = 0; n < kMaxOps && !input.Empty(); ++n) {
        const Op op = static_cast<Op>(input.Byte() % kOps);
        const bool numbered = op == Op::ReadPage || op == Op::EraseSector || op == Op::WritePage ||
                              op == Op::WritePageVerified;
        const qint32 number = numbered ? input.Signed16() : 0;
        const bool wasConnected = driver.IsConnected();
        const qsizetype writtenBefore = adapter->written.size();

        ResultCode result = rcOk;
        switch (op) {
            case Op::Connect:
                result = driver.Connect();
                break;
            case Op::CheckState:
                result = driver.CheckState();
                break;
            case Op::ReadPage:
                result = driver.ReadPage(number, readBuffer.get());
                break;
            case Op::EraseSector:
                result = driver.EraseSector(number);
                break;
            case Op::WritePage:
                result = driver.WritePage(number, page.data());
                break;
            case Op::WritePageVerified:
                result = driver.WritePageVerified(number, page.data());
                break;
            case Op::EraseAll:
                result = driver.EraseAll();
                break;
        }
        const QByteArray written = adapter->written.mid(writtenBefore);
        const bool identifies = op == Op::Connect || op == Op::CheckState;

        // A result is the driver's own code or a status byte the adapter sent, passed through.
        const bool own = result == rcOk || result == rcDongleNotFound ||
                         (identifies && result == rcDongleNotValid) ||
                         (op == Op::WritePageVerified && result == rcVerifyNotOK);
        // Any other byte is named as an unexpected reply, never passed through.
        const bool unexpected = result == rcUnexpectedReply &&
                                adapter->sent.test(driver.LastUnexpectedStatus()) &&
                                !AdapterStatus(driver.LastUnexpectedStatus());
        FUZZ_CHECK(own || unexpected || (AdapterStatus(result) && adapter->sent.test(result)));
        // Only a status byte of 16 is success.
        FUZZ_CHECK(result != rcOk || adapter->sent.test(rcOk));
        // Busy bytes are waited out; only a read's first status can be 24.
        if (op == Op::EraseSector || op == Op::WritePage || op == Op::EraseAll) {
            FUZZ_CHECK(result != rcBusy);
        }

        if (identifies) {
            FUZZ_CHECK(written == QByteArray(1, '\x44'));
            FUZZ_CHECK(driver.IsConnected() == (result != rcDongleNotFound));
            if (result == rcOk) {
                FUZZ_CHECK(driver.GetSizePage() == kPageSize);
            }
        } else if (!wasConnected) {
            // Not connected: 21 at once, and nothing goes to the adapter.
            FUZZ_CHECK(result == rcDongleNotFound && written.isEmpty());
        } else {
            // Only a missing reply disconnects; an adapter's own 21 does not.
            FUZZ_CHECK(driver.IsConnected() || result == rcDongleNotFound);
            switch (op) {
                case Op::ReadPage:
                    FUZZ_CHECK(written == PageCommand(0x49, number));
                    break;
                case Op::EraseSector:
                    FUZZ_CHECK(written == PageCommand(0x46, number));
                    break;
                case Op::WritePage:
                    FUZZ_CHECK(written.size() == 3 + kPageSize &&
                               written.left(3) == PageCommand(0x4A, number));
                    break;
                case Op::WritePageVerified: {
                    // Up to three attempts of write and read-back, each whole or cut after its
                    // write.
                    const qsizetype attempt = 3 + kPageSize + 3;
                    FUZZ_CHECK(written.size() <= 3 * attempt);
                    FUZZ_CHECK(written.size() % attempt == 0 ||
                               written.size() % attempt == 3 + kPageSize);
                    break;
                }
                case Op::EraseAll:
                    FUZZ_CHECK(written == QByteArray(1, '\x45'));
                    break;
                default:
                    break;
            }
        }
        CheckGeometry(driver);
    }
    return 0;
}
