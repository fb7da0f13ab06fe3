// SPDX-License-Identifier: GPL-3.0-or-later
#include "Zrc3Device.h"

#include <QFile>

namespace {

// The control answers a byte this long after it has arrived.
constexpr quint64 kReplyUs = 50;
// A zero byte after this much silence is taken as the first byte after a power cycle: the user
// was asked to reset the control, and the program waits a second before it sends the handshake.
constexpr quint64 kResetSilenceUs = 800'000;

// Bytes the loader protocol uses in Take. kAck confirms each loader and also steps the version
// read from one data byte to the next. kReadEnd ends a read only when it arrives in place of an
// address's first byte.
constexpr quint8 kAck = 0x06;
constexpr quint8 kReadStart = 0xFF;
constexpr quint8 kReadEnd = 0xF0;
constexpr quint8 kErase = 0xF8;
constexpr quint8 kWordSeparator = 0xF4;
constexpr quint8 kFrameEnd = 0xF2;
constexpr quint8 kEraseRefused = 0x15;

// What the control's firmware must receive, as raw bytes: the bootstrap loader's 32 bytes, then
// the pre-loader's 928 (the main loader, padded with CC 00 no-operation pairs).
const QByteArray& ExpectedPreLoader() {
    // A function-local static that is built on the first call. The PreLoader state compares all 32
    // collected bytes against it at once.
    static const QByteArray bytes =
        QByteArray::fromHex("E65806009AB6FE707EB6E6F060FA9AB7FE70A400B2FE7EB786F0FFFD3DF80D00");
    return bytes;
}

const QByteArray& ExpectedMainLoader() {
    // An immediately invoked lambda fills the static once. Take compares the collected main loader
    // against it with ==, so one differing byte anywhere halts the device.
    static const QByteArray bytes = [] {
        QByteArray code = QByteArray::fromHex(
            "E65806009AB6FE707EB6A55AA5A5E60A20FAE60B40FAE60940FAE60800FAF2D61CFFF2881CFFE6890462FA"
            "008EFAE600"
            "0000E6010100E6020200E6030300E6F0BE04F6F00CFFDFE2DFE3B54AB5B5E6EBFF00E6EAFF004FE5E007E0"
            "064FE47EB7"
            "9AB7FE704759FF00EA2062FB4759F800EA20CEFB4759F400EA20C4FC4759F200EA20CCFC4759F100EA2040"
            "FCF3FCB2FE"
            "01EC7EB79AB7FE70F3F1B2FE01E17EB79AB7FE70F3F0B2FE01E07EB79AB7FE70F3F3B2FE7EB79AB7FE70F3"
            "F2B2FE7EB7"
            "E6F2AA00E6F3AAAAD7000000B823E6F25500E6F35455D7000000B823E6F2A000E6F3AAAAD7000000B823DC"
            "06B810DC06"
            "A83040313DFCDC06A82001E501E4EA00BCFA4EE4E0077EB79AB7FE704759F000EA20BCFAF3FCB2FE01EC7E"
            "B79AB7FE70"
            "F3F1B2FE01E17EB79AB7FE70F3F0B2FE01E07EB7DC06A81001E301E2F7F3B0FE9AB6FE707EB67EB79AB7FE"
            "707EB7F7F2"
            "B0FE9AB6FE707EB67EB79AB7FE707EB7F7FEB0FE9AB6FE707EB6EA0062FB7EB7E6F0AA00E6F1AAAAD70000"
            "00B801E6F0"
            "5500E6F15455D7000000B801E6F08000E6F1AAAAD7000000B801E6F0AA00E6F1AAAAD7000000B801E6F055"
            "00E6F15455"
            "D7000000B801E6F01000E6F1AAAAD7000000B801E000D7000000A83046F3FFFF3DF9E65806009AB6FE707E"
            "B6EA00BCFA"
            "7EB79AB7FE70F2F6B2FE7EB79AB7FE70F3FFB2FEF3FE1CFF7EB7E6F0AA00E6F1AAAAD7000000B801E6F055"
            "00E6F15455"
            "D7000000B801E6F08000E6F1AAAAD7000000B801E6F0AA00E6F1AAAAD7000000B801E6F05500E6F15455D7"
            "000000B801"
            "E6F03000F017DC06B801F007DC06A83046F3FFFF3DFAE65806009AB6FE707EB6EA00BCFA7EB70802EA000C"
            "FB7EB7F7FE"
            "B0FE9AB6FE707EB6E007EA00BCFA");
        // Each round appends one pair, so padding grows two bytes at a time until the size reaches
        // kMainLoaderSize.
        while (code.size() < Zrc3Device::kMainLoaderSize) {
            code.append(char(0xCC));
            code.append(char(0x00));
        }
        return code;
    }();
    return bytes;
}

// One row of the table that maps fault= text to the enum.
struct FaultName {
    const char* name;
    Zrc3Device::Fault fault;
};

// ParseFault searches this table in order, and FaultNames lists it in the same order for the error
// message. "none" is accepted and maps to Fault::None.
constexpr FaultName kFaultNames[] = {
    {"none", Zrc3Device::Fault::None},
    {"no-answer", Zrc3Device::Fault::NoAnswer},
    {"wrong-id", Zrc3Device::Fault::WrongId},
    {"no-preloader-ack", Zrc3Device::Fault::NoPreLoaderAck},
    {"no-mainloader-ack", Zrc3Device::Fault::NoMainLoaderAck},
    {"bad-check-byte", Zrc3Device::Fault::WrongCheckByte},
    {"erase-no-ack", Zrc3Device::Fault::EraseNoAck},
    {"erase-refused", Zrc3Device::Fault::EraseRefused},
    {"bad-checksum", Zrc3Device::Fault::WrongChecksum},
    {"unplug", Zrc3Device::Fault::Unplug},
};

}  // namespace

// Memory starts as 1 MiB of 0xFF, the erased state. A fresh device can therefore be programmed,
// which only ANDs bits, just like one that was erased.
Zrc3Device::Zrc3Device() : m_memory(kMemorySize, char(0xFF)) {}

// Splits at the first colon: "bad-checksum:3" gives the name "bad-checksum" with n = 3, and
// "unplug" gives n = 1. A number that is not an integer of at least 1, such as ":0" or ":x",
// fails, and so does an extra colon, as in "unplug:1:2". Every name accepts a number, even a fault
// that never reads faultAt.
bool Zrc3Device::ParseFault(const QString& text, Fault* fault, int* at) {
    const QString name = text.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    const QString number = text.section(QLatin1Char(':'), 1);
    int n = 1;
    if (!number.isEmpty()) {
        bool ok = false;
        n = number.toInt(&ok);
        if (!ok || n < 1) {
            return false;
        }
    }
    for (const FaultName& entry : kFaultNames) {
        if (name == QLatin1String(entry.name)) {
            *fault = entry.fault;
            *at = n;
            return true;
        }
    }
    return false;
}

QStringList Zrc3Device::FaultNames() {
    QStringList names;
    for (const FaultName& entry : kFaultNames) {
        names.append(QLatin1String(entry.name));
    }
    return names;
}

// Settings are applied in the order given, so a repeated key overwrites the earlier one. The first
// unknown key or unusable value returns null through fail, with error set. "pace" is skipped
// because it belongs to the port.
std::shared_ptr<SimDevice> Zrc3Device::FromSettings(
    const QList<std::pair<QString, QString>>& settings, QString* error) {
    auto device = std::make_shared<Zrc3Device>();
    const auto fail = [&](const QString& message) -> std::shared_ptr<SimDevice> {
        if (error != nullptr) {
            *error = message;
        }
        return nullptr;
    };
    for (const auto& [key, value] : settings) {
        bool ok = true;
        if (key == QLatin1String("rate")) {
            device->answerRate = value.toInt(&ok);
        } else if (key == QLatin1String("id")) {
            // Base 0 accepts "0xC5", a leading-zero octal value or decimal "197". Anything above
            // 0xFF is refused.
            const uint id = value.toUInt(&ok, 0);
            ok = ok && id <= 0xFF;
            device->identification = quint8(id);
        } else if (key == QLatin1String("erase-ms")) {
            // erase-ms=1500 gives eraseUs = 1 500 000. A non-number sets ok to false.
            device->eraseUs = value.toULongLong(&ok) * 1000;
        } else if (key == QLatin1String("fault")) {
            if (!ParseFault(value, &device->fault, &device->faultAt)) {
                // As the other simulators do: a fault it does not know names the ones it does.
                return fail(QStringLiteral("unknown fault '%1' (known: %2; the block number :N "
                                           "after bad-check-byte, erase-refused, bad-checksum "
                                           "or unplug)")
                                .arg(value, FaultNames().join(QStringLiteral(", "))));
            }
        } else if (key == QLatin1String("version-block")) {
            // Only the first kVersionBlockSize bytes are read, and SetVersionBlock pads a shorter
            // file. A file that cannot be opened is reported as "invalid version-block".
            QFile file(value);
            ok = file.open(QIODevice::ReadOnly);
            if (ok) {
                device->SetVersionBlock(file.read(kVersionBlockSize));
            }
        } else if (key != QLatin1String("pace")) {
            return fail(QStringLiteral("unknown setting '%1'").arg(key));
        }
        if (!ok) {
            return fail(QStringLiteral("invalid %1 '%2'").arg(key, value));
        }
    }
    return device;
}

// Always writes exactly 256 bytes. A 100-byte block becomes its 100 bytes followed by 156 bytes of
// 0xFF, so nothing of an earlier block survives.
void Zrc3Device::SetVersionBlock(const QByteArray& block) {
    QByteArray padded = block.left(kVersionBlockSize);
    padded.append(QByteArray(kVersionBlockSize - padded.size(), char(0xFF)));
    SetMemory(kVersionBlockAddress, padded);
}

QByteArray Zrc3Device::VersionBlock() const {
    return m_memory.mid(kVersionBlockAddress, kVersionBlockSize);
}

// Addresses wrap modulo kMemorySize: two bytes written at 0xFFFFF put the second one at 0.
void Zrc3Device::SetMemory(qint32 address, const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        m_memory[(address + i) % kMemorySize] = bytes[i];
    }
}

// Goes back to waiting for the zero byte. Memory and the counters of what the program did are
// kept, so programmed data survives a reset.
void Zrc3Device::Reset() {
    m_state = State::Bootstrap;
    m_collected.clear();
}

// Every open counts as the user resetting the control. A Gone device stays gone even after it is
// reopened.
void Zrc3Device::OnOpen(qint32 baudRate) {
    openedRates.append(baudRate);
    m_lineRate = baudRate;
    // Opening the line is where the user resets the control.
    if (m_state != State::Gone) {
        Reset();
    }
}

void Zrc3Device::OnReceive(const QByteArray& bytes, quint64 nowUs) {
    for (const char c : bytes) {
        Take(quint8(c), nowUs);
    }
}

// The scheduled reply time also moves m_lastActivityUs, possibly into the future. This means a
// byte sent during a 1.5 s erase does not count as following silence.
void Zrc3Device::Reply(quint8 byte, quint64 atUs) {
    m_lastActivityUs = qMax(m_lastActivityUs, atUs);
    link()->Deliver(QByteArray(1, char(byte)), atUs);
}

void Zrc3Device::Take(quint8 byte, quint64 nowUs) {
    if (m_state == State::Gone) {
        return;
    }
    // Example: the last activity was at 1 000 000 µs and a zero arrives at 1 900 000. The gap is
    // 900 000, which is at least 800 000, so the zero resets the device and the Bootstrap case
    // then answers it as a handshake.
    const bool afterSilence = nowUs >= m_lastActivityUs + kResetSilenceUs;
    m_lastActivityUs = qMax(m_lastActivityUs, nowUs);
    // Only a zero byte resets, and not in Bootstrap, where a zero is the handshake anyway. This is
    // also the only way out of Halted apart from reopening the line.
    if (byte == 0x00 && afterSilence && m_state != State::Bootstrap) {
        Reset();
    }
    const quint64 replyAt = nowUs + kReplyUs;

    switch (m_state) {
        case State::Bootstrap:
            // At another rate the zero byte arrives garbled and the processor does not wake.
            if (byte != 0x00 || (answerRate != 0 && m_lineRate != 0 && m_lineRate != answerRate) ||
                fault == Fault::NoAnswer) {
                return;
            }
            ++handshakes;
            // Under WrongId the device still moves on to PreLoader after answering the wrong
            // identification.
            Reply(fault == Fault::WrongId ? 0xC4 : identification, replyAt);
            preLoader.clear();
            m_state = State::PreLoader;
            return;
        case State::PreLoader:
            preLoader.append(char(byte));
            if (preLoader.size() < kPreLoaderSize) {
                return;
            }
            // Halted swallows bytes until a reset. No reply is sent, so the program sees silence.
            if (preLoader != ExpectedPreLoader() || fault == Fault::NoPreLoaderAck) {
                m_state = State::Halted;
                return;
            }
            Reply(kAck, replyAt);
            mainLoader.clear();
            m_state = State::MainLoader;
            return;
        case State::MainLoader:
            mainLoader.append(char(byte));
            if (mainLoader.size() < kMainLoaderSize) {
                return;
            }
            if (mainLoader != ExpectedMainLoader() || fault == Fault::NoMainLoaderAck) {
                m_state = State::Halted;
                return;
            }
            Reply(kAck, replyAt);
            m_state = State::Command;
            return;
        case State::Halted:
            return;
        case State::Command:
            // FF starts a version read and F8 an erase. Any other byte is the first address byte
            // of a write block.
            if (byte == kReadStart) {
                versionWordsRead = 0;
                versionReadEnded = false;
                m_collected.clear();
                m_state = State::ReadAddress;
            } else if (byte == kErase) {
                ++erases;
                if (fault == Fault::EraseNoAck) {
                    return;
                }
                if (fault == Fault::EraseRefused) {
                    Reply(kEraseRefused, replyAt);
                    return;
                }
                // The whole 1 MiB is wiped at once, but the ACK is scheduled eraseUs later. Both
                // erase faults leave memory untouched yet are still counted in erases.
                m_memory.fill(char(0xFF));
                Reply(kAck, nowUs + eraseUs);
            } else {
                // blocks.size() + 1 is the number of the block now beginning. With unplug:2, block
                // 1 is programmed and the device vanishes on the first byte of block 2.
                if (fault == Fault::Unplug && blocks.size() + 1 == faultAt) {
                    m_state = State::Gone;
                    link()->Unplug();
                    return;
                }
                m_collected = QByteArray(1, char(byte));
                m_state = State::WriteAddress;
            }
            return;
        case State::ReadAddress:
            if (m_collected.isEmpty() && byte == kReadEnd) {
                versionReadEnded = true;
                m_state = State::Command;
                return;
            }
            // The version block lies below 64 KiB, so every address starts with 0x00. Anything
            // else in that place is the next command of a program that gave up the read after a
            // bad check byte (without sending F0): the loader takes it as such.
            if (m_collected.isEmpty() && byte != 0x00) {
                m_state = State::Command;
                // The recursive call runs the byte through the Command case. The silence check
                // cannot fire again because m_lastActivityUs already equals nowUs.
                Take(byte, nowUs);
                return;
            }
            m_collected.append(char(byte));
            if (m_collected.size() < 3) {
                return;
            }
            // A big-endian 24-bit address: the bytes 00 DF 00 give 0xDF00.
            m_address = (quint32(quint8(m_collected[0])) << 16) |
                        (quint32(quint8(m_collected[1])) << 8) | quint8(m_collected[2]);
            // The check byte is the wrapping 8-bit sum of the three address bytes and the two data
            // bytes. Example: 00 + DF + 00 = DF, plus high 12 and low 34 gives 0x125, which wraps
            // to 0x25.
            m_sum = quint8(m_collected[0]) + quint8(m_collected[1]) + quint8(m_collected[2]);
            m_collected.clear();
            // The high byte goes out first and is read from address + 1, because memory holds each
            // word low byte first.
            m_high = quint8(m_memory[(m_address + 1) % kMemorySize]);
            m_sum += m_high;
            Reply(m_high, replyAt);
            m_state = State::ReadHighAck;
            return;
        case State::ReadHighAck:
            // Bytes other than ACK are ignored here, so the read stalls until the program
            // acknowledges.
            if (byte == kAck) {
                const quint8 low = quint8(m_memory[m_address % kMemorySize]);
                m_sum += low;
                Reply(low, replyAt);
                m_state = State::ReadLowAck;
            }
            return;
        case State::ReadLowAck:
            if (byte == kAck) {
                ++versionWordsRead;
                // bad-check-byte:2 adds 1 to the check byte of the second word only.
                const bool wrong = fault == Fault::WrongCheckByte && versionWordsRead == faultAt;
                Reply(wrong ? quint8(m_sum + 1) : m_sum, replyAt);
                m_state = State::ReadAddress;
            }
            return;
        case State::WriteAddress:
            m_collected.append(char(byte));
            // The byte taken in Command was the first address byte, so two more complete the
            // address.
            if (m_collected.size() == 3) {
                m_state = State::WriteHigh;
            }
            return;
        case State::WriteHigh:
            m_high = byte;
            m_state = State::WriteLow;
            return;
        case State::WriteLow:
            // Kept in memory order: low byte first.
            m_collected.append(char(byte));
            // Example: high 12 then low 34 are appended as 34 12, after the three address bytes.
            m_collected.append(char(m_high));
            m_state = State::WriteSeparator;
            return;
        case State::WriteSeparator:
            // Any other byte abandons the block silently, without programming it and without a
            // reply.
            if (byte == kWordSeparator) {
                m_state = State::WriteHigh;
            } else if (byte == kFrameEnd) {
                FinishBlock(replyAt);
            } else {
                // Out of step with the frame: the loader waits for the next command.
                m_state = State::Command;
            }
            return;
        case State::Gone:
            return;
    }
}

// The checksum sums the address bytes and all data bytes. Memory is programmed and the block is
// recorded even when the fault then corrupts the reply, for example sum 0x25 becoming 0xDA.
void Zrc3Device::FinishBlock(quint64 replyAt) {
    Block block;
    block.address = (quint32(quint8(m_collected[0])) << 16) |
                    (quint32(quint8(m_collected[1])) << 8) | quint8(m_collected[2]);
    block.data = m_collected.mid(3);
    quint8 sum = 0;
    for (const char c : m_collected) {
        sum += quint8(c);
    }
    // Flash: programming only clears bits.
    for (qsizetype i = 0; i < block.data.size(); ++i) {
        const qsizetype at = (block.address + i) % kMemorySize;
        // Example: programming 0x0F over 0xF0 leaves 0x00, and only an erase brings back 0xFF.
        m_memory[at] = char(quint8(m_memory[at]) & quint8(block.data[i]));
    }
    blocks.append(block);
    const bool wrong = fault == Fault::WrongChecksum && blocks.size() == faultAt;
    Reply(wrong ? quint8(sum ^ 0xFF) : sum, replyAt);
    m_collected.clear();
    m_state = State::Command;
}
