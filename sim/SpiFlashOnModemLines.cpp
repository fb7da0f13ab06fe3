// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpiFlashOnModemLines.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "SimClock.h"

namespace {

// Opcodes the chip decodes from the first byte of a frame. Any other first byte has no effect at
// the end of the frame, and the chip answers it with kIdle.
constexpr quint8 kCmdReadIdentification = 0x9F;
constexpr quint8 kCmdReadSignature = 0xAB;
constexpr quint8 kCmdWriteEnable = 0x06;
constexpr quint8 kCmdBulkErase = 0xC7;
constexpr quint8 kCmdSectorErase = 0xD8;
constexpr quint8 kCmdReadData = 0x03;
constexpr quint8 kCmdPageProgram = 0x02;
constexpr quint8 kCmdReadStatus = 0x05;

// Bits that StatusRegister sets; read status reports them again on every byte clocked while it
// runs.
constexpr quint8 kStatusBusy = 0x01;
constexpr quint8 kStatusWriteEnabled = 0x02;
// The byte the chip drives when it has nothing to answer. It also fills the program buffer at each
// command byte, so bytes of a page the program never sent are written as kIdle.
constexpr quint8 kIdle = 0xFF;

// Command byte plus three address bytes.
constexpr qint64 kAddressedHeader = 4;
// Cap on the frame history; EndFrame drops the oldest frame once a push goes past it.
constexpr std::size_t kMaxFramesKept = 8192;

}  // namespace

SpiFlashOnModemLines::SpiFlashOnModemLines() = default;

// The device is only returned once the image loaded and every fault name was accepted. On failure
// it is dropped and `error` holds the loader's message. `saveFileName` is taken from "save" only
// after that succeeds.
std::shared_ptr<SimDevice> SpiFlashOnModemLines::FromSettings(
    const VirtualDevices::Settings& settings, QString* error) {
    auto device = std::make_shared<SpiFlashOnModemLines>();
    // Captures the local pointer by reference; it is only called inside LoadImageAndFaults, while
    // `device` is still alive.
    const auto applyFaults = [&device](const QString& faults, QString* problem) {
        return device->ApplyFaults(faults, problem);
    };
    if (!VirtualDevices::LoadImageAndFaults(device->chip(), applyFaults, settings, error)) {
        return nullptr;
    }
    device->saveFileName = VirtualDevices::Setting(settings, QStringLiteral("save"));
    return device;
}

QString SpiFlashOnModemLines::FaultHelp() {
    return QStringLiteral("dsroff, dsron, unplug[:PAGES], wrongread[:PAGE], busyforever");
}

bool SpiFlashOnModemLines::ApplyFaults(const QString& faultNames, QString* error) {
    // Starts from the current switches, so faults named here are added to those already set.
    // Returning on a bad item leaves every switch unchanged, because SetFaults is only reached
    // after the whole list parsed.
    Faults faults = m_faults;
    for (const QString& item : faultNames.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().toLower().split(QLatin1Char(':'));
        const QString& name = parts.first();
        // More than one ':' makes the item invalid.
        bool ok = parts.size() <= 2;
        // The parameter as a number, or `fallback` when it is not given.
        auto number = [&](qint32 fallback) -> qint32 {
            if (parts.size() < 2) {
                return fallback;
            }
            bool valid = false;
            const qint32 value = parts.at(1).toInt(&valid);
            // A parameter that is not a whole number, or is negative, invalidates the item. A
            // missing parameter does not: "unplug" alone means 16 pages.
            ok = ok && valid && value >= 0;
            return value;
        };
        if (name == QLatin1String("dsroff")) {
            faults.dsrStuckOff = true;
        } else if (name == QLatin1String("dsron")) {
            faults.dsrStuckOn = true;
        } else if (name == QLatin1String("unplug")) {
            faults.unplugAfterPages = number(16);
        } else if (name == QLatin1String("wrongread")) {
            faults.wrongReadBackPage = number(0);
        } else if (name == QLatin1String("busyforever")) {
            faults.busyForever = true;
        } else {
            ok = false;
        }
        if (!ok) {
            if (error != nullptr) {
                *error = QStringLiteral("unknown fault '%1' (known: %2)").arg(item, FaultHelp());
            }
            return false;
        }
    }
    // SetFaults also resets the page count, so an "unplug:N" limit counts pages from now on.
    SetFaults(faults);
    return true;
}

void SpiFlashOnModemLines::SetFaults(const Faults& faults) {
    m_faults = faults;
    m_chip.busyForever = faults.busyForever;
    m_pagesTransferred = 0;
    // A limit of 0 unplugs the dongle at once. A positive limit is reached later, in CountPage.
    m_unplugged = faults.unplugAfterPages.has_value() && *faults.unplugAfterPages <= 0;
}

const std::deque<SpiFlashOnModemLines::Frame>& SpiFlashOnModemLines::frames() {
    // Settling first lets a frame whose DTR has been off for kDeselectUs by now appear in the
    // list, even though no line event has happened since.
    if (link() != nullptr) {
        SettleFrame(link()->NowUs());
    }
    return m_frames;
}

void SpiFlashOnModemLines::ClearFrames() {
    // Settles any frame that has ended, so it is cleared with the rest rather than showing up
    // after the clear.
    frames();
    m_frames.clear();
}

int SpiFlashOnModemLines::CommandCount(quint8 command) {
    const std::deque<Frame>& all = frames();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [command](const Frame& f) {
        // Matches on the first byte clocked in. A frame with clock edges but no whole byte has an
        // empty head and never matches.
        return !f.head.isEmpty() && static_cast<quint8>(f.head.at(0)) == command;
    }));
}

// --- Lines --------------------------------------------------------------------------------------

void SpiFlashOnModemLines::OnOpen(qint32 baudRate) {
    // The rate is ignored because the clock is the TXD transitions, not their timing.
    Q_UNUSED(baudRate);
    // The last closing dropped the lines; the opening raises them again (OnLines follows).
    const quint64 now = link() != nullptr ? link()->NowUs() : 0;
    // If RTS was still up, the chip loses power here. Any selected frame then ends without effect,
    // and write enable is cleared.
    if (m_rts) {
        PowerOff(now);
    }
    m_dtr = false;
    m_break = false;
    // Select timing restarts from the opening, so an earlier DTR-on time cannot select the chip at
    // once.
    m_dtrSinceUs = now;
}

void SpiFlashOnModemLines::OnClose() {
    const quint64 now = link() != nullptr ? link()->NowUs() : 0;
    // A frame that has already timed out is finished before the lines drop. PowerOff would
    // otherwise end it as a power loss.
    SettleFrame(now);
    if (m_rts) {
        PowerOff(now);
    }
    m_dtr = false;
    m_break = false;
    m_dtrSinceUs = now;
    // Saved on every close once a name is set. A failure only warns and does not keep the port
    // from closing.
    if (!saveFileName.isEmpty() && !m_chip.Save(saveFileName)) {
        qWarning("sim:direct: cannot save the dongle to %s", qPrintable(saveFileName));
    }
}

void SpiFlashOnModemLines::OnReceive(const QByteArray& bytes, quint64 nowUs) {
    // The bytes themselves mean nothing to the chip, but TXD is its clock: the line idles at mark,
    // and every change to space within a byte (start bit, 0 data bits, least significant first)
    // clocks in whatever DTR says at that moment; every change back to mark (a 1 bit, the stop
    // bit) lets the clock fall. A line held in break sends nothing.
    if (m_break) {
        // In break the line stays at space, so sent bytes add no transitions; break itself is
        // handled as a clock edge in OnLines.
        return;
    }
    SettleFrame(nowUs);
    for (const char c : bytes) {
        const quint8 byte = static_cast<quint8>(c);
        // Each byte is taken to start from mark, since the stop bit always leaves the line there.
        bool mark = true;  // the stop bit of the byte before, or the idle line
        // Bit -1 is the start bit (space) and bit 8 the stop bit (mark). For example, 0x00 gives
        // one rise (start bit through bit 7 is one long space), 0xFF gives one, and 0x55 gives
        // five (start bit and bits 1, 3, 5 and 7).
        for (int bit = -1; bit <= 8; ++bit) {
            const bool one = bit == 8 || (bit >= 0 && ((byte >> bit) & 1) != 0);
            if (mark && !one) {
                SpaceBegins(nowUs);
            } else if (!mark && one) {
                SpaceEnds();
            }
            mark = one;
        }
    }
}

void SpiFlashOnModemLines::SpaceBegins(quint64 nowUs) {
    // Edges only reach the shift logic while the chip is selected, powered and not unplugged.
    if (m_selected && m_rts && !m_unplugged) {
        ClockEdge(m_dtr, nowUs);
    }
}

void SpiFlashOnModemLines::SpaceEnds() {
    if (m_selected && m_rts && !m_unplugged) {
        // Outputs MSB first. m_bitCount counts the edges already clocked in this byte, so after
        // the first rise bit 6 is shown. After the eighth, ClockEdge has reset the count to 0 and
        // loaded the next byte, so bit 7 of the answer appears.
        m_outputBit = ((m_outByte >> (7 - m_bitCount)) & 1) != 0;
    }
}

void SpiFlashOnModemLines::OnLines(bool dtr, bool rts, bool breakOn, quint64 nowUs) {
    // Settles the frame under the old line state first, so a timeout that expired before this
    // change is judged with the DTR time it applied to.
    SettleFrame(nowUs);
    if (rts != m_rts) {
        if (rts) {
            m_rts = true;
            // Power-up starts a select wait of its own; SettleFrame waits from the later of this
            // and DTR-on.
            m_powerSinceUs = nowUs;
            m_writeEnabled = false;
        } else {
            PowerOff(nowUs);
        }
    }
    if (dtr != m_dtr) {
        m_dtr = dtr;
        m_dtrSinceUs = nowUs;
    }
    // Break on puts TXD at space (the clock rises), and break off returns it to mark (the clock
    // falls). A repeated call with the same break state is no edge.
    const bool clockRises = breakOn && !m_break;
    const bool clockFalls = !breakOn && m_break;
    m_break = breakOn;
    if (clockRises) {
        SpaceBegins(nowUs);
    } else if (clockFalls) {
        SpaceEnds();
    }
}

bool SpiFlashOnModemLines::Dsr(quint64 nowUs) {
    SettleFrame(nowUs);
    // The checks go in order, so "dsroff" wins over "dsron", and an unplugged or unpowered dongle
    // never drives DSR.
    if (m_faults.dsrStuckOff || m_unplugged || !m_rts) {
        return false;
    }
    if (m_faults.dsrStuckOn) {
        return true;
    }
    if (!m_selected) {
        return false;
    }
    // The output bit stands from the last falling clock edge on, so it is there before the
    // program clocks again; the line is inverted.
    return !m_outputBit;
}

// --- Frames -------------------------------------------------------------------------------------

void SpiFlashOnModemLines::SettleFrame(quint64 nowUs) {
    // Without power there is no frame to begin or end; PowerOff has already ended any frame.
    if (!m_rts) {
        return;
    }
    // Unsigned time difference; the frame is dated from when DTR went off, not from when the
    // timeout was noticed.
    if (m_selected && !m_dtr && nowUs - m_dtrSinceUs >= kDeselectUs) {
        EndFrame(m_dtrSinceUs, false);
    }
    if (!m_selected && m_dtr && !m_unplugged) {
        const quint64 since = std::max(m_dtrSinceUs, m_powerSinceUs);
        // Checking `nowUs >= since` first keeps the unsigned subtraction from wrapping. For
        // example, DTR on at 10000 µs and RTS up at 11000 µs: at 13000 µs the wait is 2000 ≥
        // kSelectUs, and the frame starts at 11000.
        if (nowUs >= since && nowUs - since >= kSelectUs) {
            BeginFrame(since);
        }
    }
}

void SpiFlashOnModemLines::BeginFrame(quint64 atUs) {
    m_selected = true;
    m_frame = Frame{};
    m_frame.startUs = atUs;
    m_command = 0;
    m_commandIgnored = false;
    m_bitCount = 0;
    m_shiftIn = 0;
    // Until a command supplies data, the chip shifts out kIdle's bits, and the first one
    // (m_outputBit) is a 1 even before any clock.
    m_outByte = kIdle;
    m_outputBit = true;
    m_address = {};
    m_programBytes = 0;
}

void SpiFlashOnModemLines::EndFrame(quint64 atUs, bool powerLost) {
    m_selected = false;
    m_frame.endUs = atUs;
    const qint64 count = m_frame.byteCount;
    // A command only takes effect when the frame ends on a byte boundary with power on.
    if (!powerLost && !m_unplugged && !m_commandIgnored && m_bitCount == 0 && count > 0) {
        switch (m_command) {
            case kCmdWriteEnable:
                // Each opcode needs an exact byte count. Write enable and bulk erase take the
                // opcode alone, sector erase takes opcode plus address, and page program needs at
                // least one data byte. Every erase and program uses up the write enable.
                if (count == 1) {
                    m_writeEnabled = true;
                }
                break;
            case kCmdBulkErase:
                if (count == 1 && m_writeEnabled) {
                    m_chip.EraseAll(atUs);
                    m_writeEnabled = false;
                }
                break;
            case kCmdSectorErase:
                if (count == kAddressedHeader && m_writeEnabled) {
                    m_chip.EraseSector(FrameAddress() / m_chip.SectorSize(), atUs);
                    m_writeEnabled = false;
                }
                break;
            case kCmdPageProgram:
                if (count > kAddressedHeader && m_writeEnabled) {
                    // The whole 256-byte buffer is passed, with bytes not sent left at kIdle; the
                    // page is the address divided by the page size.
                    m_chip.ProgramPage(FrameAddress() / m_chip.PageSize(), m_programBuffer.data(),
                                       static_cast<qint32>(m_programBuffer.size()), atUs);
                    m_writeEnabled = false;
                    CountPage();
                }
                break;
            default:
                break;
        }
    }
    // A frame into which nothing was clocked (the one the opening of the port selects, say) is
    // no command the chip saw.
    if (m_frame.bitCount == 0) {
        return;
    }
    m_frames.push_back(m_frame);
    if (m_frames.size() > kMaxFramesKept) {
        m_frames.pop_front();
    }
}

void SpiFlashOnModemLines::PowerOff(quint64 nowUs) {
    if (m_selected) {
        // Passing powerLost means an erase or program in flight is never carried out.
        EndFrame(nowUs, true);
    }
    m_rts = false;
    m_writeEnabled = false;
}

qint32 SpiFlashOnModemLines::FrameAddress() const {
    // The three address bytes are big-endian, so 0x01, 0x02, 0x03 give 0x010203 = 66051. Any
    // address past the end wraps to the start of the memory.
    const qint32 address = (m_address[0] << 16) | (m_address[1] << 8) | m_address[2];
    return address % m_chip.Size();
}

// --- Bits and bytes -----------------------------------------------------------------------------

void SpiFlashOnModemLines::ClockEdge(bool dataBit, quint64 nowUs) {
    // Counts every edge, including those of a byte left unfinished at the end of the frame.
    ++m_frame.bitCount;
    m_shiftIn = static_cast<quint8>((m_shiftIn << 1) | (dataBit ? 1 : 0));
    if (++m_bitCount < 8) {
        return;
    }
    // ByteReceived bumps byteCount before NextOutputByte runs. The answer is thus chosen for the
    // index of the byte to be exchanged next.
    ByteReceived(m_shiftIn, nowUs);
    m_bitCount = 0;
    m_shiftIn = 0;
    m_outByte = NextOutputByte(nowUs);
}

void SpiFlashOnModemLines::ByteReceived(quint8 byte, quint64 nowUs) {
    const qint64 index = m_frame.byteCount++;
    // Only the first kFrameHeadBytes bytes are recorded; byteCount still counts them all.
    if (m_frame.head.size() < kFrameHeadBytes) {
        m_frame.head.append(static_cast<char>(byte));
    }
    if (index == 0) {
        m_command = byte;
        // While an erase or program runs the chip answers the status register only.
        m_commandIgnored = m_chip.Busy(nowUs) && byte != kCmdReadStatus;
        m_programBuffer.fill(kIdle);
        return;
    }
    if (index < kAddressedHeader) {
        // Address bytes are stored even for ignored commands and for commands that take no
        // address.
        m_address[static_cast<std::size_t>(index - 1)] = byte;
        return;
    }
    if (m_commandIgnored) {
        return;
    }
    const qint64 dataIndex = index - kAddressedHeader;
    if (m_command == kCmdPageProgram) {
        // Bytes beyond the page wrap to its start, as the chip's page buffer does.
        const qint64 offset = (FrameAddress() % m_chip.PageSize() + m_programBytes) % 256;
        m_programBuffer[static_cast<std::size_t>(offset)] = byte;
        ++m_programBytes;
    } else if (m_command == kCmdReadData && (dataIndex + 1) % m_chip.PageSize() == 0) {
        CountPage();
    }
}

quint8 SpiFlashOnModemLines::NextOutputByte(quint64 nowUs) {
    if (m_commandIgnored) {
        return kIdle;
    }
    // `next` is the index of the byte to be exchanged next. Identification answers at indexes 1 to
    // 3, and signature and read data start after the three address bytes.
    const qint64 next = m_frame.byteCount;
    switch (m_command) {
        case kCmdReadIdentification:
            if (next == 1) {
                return identity.manufacturer;
            }
            if (next == 2) {
                return identity.memoryType;
            }
            if (next == 3) {
                return identity.capacity;
            }
            return kIdle;
        case kCmdReadSignature:
            // The signature repeats for every byte after the address.
            return next >= kAddressedHeader ? identity.signature : kIdle;
        case kCmdReadData:
            return next >= kAddressedHeader ? ReadDataByte(next - kAddressedHeader) : kIdle;
        case kCmdReadStatus:
            // Status is sampled afresh for each byte, so polling within one frame sees the busy
            // bit clear.
            return StatusRegister(nowUs);
        default:
            return kIdle;
    }
}

quint8 SpiFlashOnModemLines::StatusRegister(quint64 nowUs) const {
    quint8 status = 0;
    if (m_chip.Busy(nowUs)) {
        status |= kStatusBusy;
    }
    if (m_writeEnabled) {
        status |= kStatusWriteEnabled;
    }
    return status;
}

quint8 SpiFlashOnModemLines::ReadDataByte(qint64 offset) {
    // The streaming read runs on across pages and wraps at the end of the memory.
    const qint32 address = static_cast<qint32>((FrameAddress() + offset) % m_chip.Size());
    quint8 value = static_cast<quint8>(m_chip.Memory().at(address));
    // Only the first byte of the named page is altered, and only on reads; the memory itself keeps
    // its value.
    if (m_faults.wrongReadBackPage.has_value() && address % m_chip.PageSize() == 0 &&
        address / m_chip.PageSize() == *m_faults.wrongReadBackPage) {
        value ^= 0x01;
    }
    return value;
}

void SpiFlashOnModemLines::CountPage() {
    ++m_pagesTransferred;
    // Once the limit is reached, the dongle drops out for good until SetFaults resets it. Clock
    // edges stop reaching the chip, and DSR stays off.
    if (m_faults.unplugAfterPages.has_value() && m_pagesTransferred >= *m_faults.unplugAfterPages) {
        m_unplugged = true;
    }
}
