// SPDX-License-Identifier: GPL-3.0-or-later
// The directly wired dongle's driver against a chip whose every byte comes from the fuzz input:
// DSR is driven bit by bit from it, so identification, status and data bytes are whatever the
// input says. Virtual time; the input can also let time jump, so that the status polls run into
// their deadlines.
//
// Input: operations, each an opcode byte (% 8: Connect, CheckState, ReadPage, EraseSector,
// WritePage, WritePageVerified, EraseAll, Disconnect) followed, for the page and sector operations,
// by the number (two bytes, signed). The chip's bytes come from the same stream, one whenever the
// driver starts clocking a byte: 0xA5 then t lets t * t milliseconds pass first (t = 0: the byte
// is 0xA5 itself); any other byte is sent as it stands. An exhausted input sends 0x00 (idle
// status, no chip).

#include <deque>
#include <memory>
#include <vector>

#include "DongleDriverDirect.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "SimDevice.h"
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
    EraseAll,
    Disconnect
};
constexpr int kOps = 8;
constexpr int kMaxOps = 32;
constexpr qint32 kPageSize = 256;
constexpr quint8 kTimeEscape = 0xA5;

class ScriptedChip : public SimDevice {
public:
    ScriptedChip(FuzzInput& input, VirtualPump& pump) : m_input(input), m_pump(pump) {}

    bool Dsr(quint64) override {
        if (m_bit == 0) {
            m_byte = NextByte();
            m_bit = 0x80;
            sent.push_back(m_byte);
            if (sent.size() > kPageSize) {
                sent.pop_front();
            }
        }
        const bool one = (m_byte & m_bit) != 0;
        m_bit >>= 1;
        // The line is inverted: DSR off reads as 1.
        return !one;
    }
    void OnReceive(const QByteArray&, quint64) override {}

    // The last bytes the chip sent, at most one page of them.
    std::deque<quint8> sent;

private:
    quint8 NextByte() {
        for (;;) {
            if (m_input.Empty()) {
                return 0x00;
            }
            const quint8 byte = m_input.Byte();
            if (byte != kTimeEscape) {
                return byte;
            }
            const quint64 t = m_input.Byte();
            if (t == 0) {
                return kTimeEscape;
            }
            m_pump.AdvanceUs(t * t * 1000);
        }
    }

    FuzzInput& m_input;
    VirtualPump& m_pump;
    quint8 m_byte = 0;
    quint8 m_bit = 0;
};

// Empty, or the one chip the driver knows: 1 MiB in 4096 pages of 256 bytes.
void CheckGeometry(const TDongleDriverDirect& driver) {
    if (driver.IsConnected()) {
        FUZZ_CHECK(driver.GetSizePage() == 256 && driver.GetSizeSubsector() == 4096 &&
                   driver.GetSizeSector() == 65536 && driver.GetSizeMemory() == 1 << 20 &&
                   driver.GetMaxPage() == 4095 && driver.GetMaxSubsector() == 255 &&
                   driver.GetMaxSector() == 15);
        FUZZ_CHECK(driver.GetReadingNextPage() >= 0 && driver.GetReadingNextPage() <= 4095);
    } else if (driver.GetSizePage() == 1) {
        FUZZ_CHECK(driver.GetSizeMemory() == 1 && driver.GetMaxPage() == 0 &&
                   driver.GetMaxSector() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    VirtualPump pump;
    auto chip = std::make_shared<ScriptedChip>(input, pump);
    SimPort port(chip, pump);
    FUZZ_CHECK(port.Open(QStringLiteral("sim:fuzz"), 57600));
    TDongleDriverDirect driver(port, pump);

    std::vector<quint8> page(kPageSize);
    for (qint32 i = 0; i < kPageSize; ++i) {
        page[static_cast<size_t>(i)] = static_cast<quint8>(255 - i);
    }
    auto readBuffer = std::make_unique<quint8[]>(kPageSize);

    for (int n = 0; n < kMaxOps && !input.Empty(); ++n) {
        const Op op = static_cast<Op>(input.Byte() % kOps);
        const bool numbered = op == Op::ReadPage || op == Op::EraseSector || op == Op::WritePage ||
                              op == Op::WritePageVerified;
        const qint32 number = numbered ? input.Signed16() : 0;
        const bool wasConnected = driver.IsConnected();
        port.ResetLineCalls();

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
            case Op::Disconnect:
                driver.Disconnect();
                break;
        }
        const SimPort::LineCalls calls = port.lineCalls();
        const bool lineQuiet =
            calls.dtr == 0 && calls.rts == 0 && calls.breakCalls == 0 && calls.dsr == 0;

        switch (op) {
            case Op::Connect:
            case Op::CheckState:
                FUZZ_CHECK(result == rcOk || result == rcDongleNotFound);
                FUZZ_CHECK(driver.IsConnected() == (result == rcOk));
                FUZZ_CHECK(result == rcOk || driver.GetSizePage() == 1);
                break;
            case Op::Disconnect:
                FUZZ_CHECK(!driver.IsConnected());
                break;
            default: {
                const qint32 limit = op == Op::EraseSector ? 15 : 4095;
                const bool refusable = numbered && number > limit;
                if (!wasConnected || refusable) {
                    // Refused before the line is touched.
                    FUZZ_CHECK(result == (wasConnected ? rcCommandOutOfRange : rcDongleNotFound));
                    FUZZ_CHECK(lineQuiet);
                    break;
                }
                const bool timed = op != Op::ReadPage;
                const bool verified = op == Op::WritePageVerified;
                FUZZ_CHECK(result == rcOk || (timed && result == rcCommandOutOfTime) ||
                           (verified && result == rcVerifyNotOK));
                FUZZ_CHECK(driver.IsConnected());
                if (op == Op::ReadPage) {
                    // The page is exactly the last 256 bytes the chip clocked out, in order.
                    FUZZ_CHECK(chip->sent.size() == kPageSize);
                    for (qint32 i = 0; i < kPageSize; ++i) {
                        FUZZ_CHECK(readBuffer[static_cast<size_t>(i)] ==
                                   chip->sent[static_cast<size_t>(i)]);
                    }
                    FUZZ_CHECK(!driver.IsReadingCompleted());
                    FUZZ_CHECK(driver.GetReadingNextPage() == ((number + 1) & 4095));
                }
                break;
            }
        }
        CheckGeometry(driver);
    }
    return 0;
}
