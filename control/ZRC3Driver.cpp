// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZRC3Driver.h"

#include <QObject>

#include "DongleHeader.h"
#include "EventPump.h"
#include "IntelHex.h"
#include "PortMessages.h"
#include "ResultCode.h"
#include "SerialPort.h"
#include "Shell.h"

namespace {

constexpr quint32 kSendTimeoutMs = 5000;
constexpr quint32 kReplyTimeoutMs = 5000;
constexpr quint32 kEraseTimeoutMs = 30000;
constexpr quint32 kResetSettleMs = 1000;
constexpr quint32 kDiscardMs = 100;
constexpr int kSettleEvents = 100;

constexpr qint32 kOrdinaryFirstRate = 38400;
constexpr qint32 kConnectorFirstRate = 125000;
constexpr qint32 kLowestRate = 9600;

constexpr quint8 kHandshake = 0x00;
// How many bytes of a wrong answer to the handshake the search keeps to show.
constexpr qint64 kHeardShown = 8;
constexpr quint8 kAck = 0x06;
constexpr quint8 kReadStart = 0xFF;
constexpr quint8 kReadEnd = 0xF0;
constexpr quint8 kEraseCommand = 0xF8;
constexpr quint8 kWordSeparator = 0xF4;
constexpr quint8 kFrameEnd = 0xF2;
constexpr quint8 kNop[2] = {0xCC, 0x00};

// The control's bootstrap loader takes exactly 32 bytes; the pre-loader then takes exactly 928.
constexpr quint32 kPreLoaderBytes = 32;
constexpr quint32 kMainLoaderBytes = 928;

constexpr quint32 kVersionBlockAddress = 0xDF00;
constexpr quint32 kVersionBlockSize = 256;
constexpr quint32 kEmptyBlockUploadAddress = 0x7FFFF;

const std::array<const char*, TZRC3Driver::kPreLoaderLines> kPreLStrings = {
    ":020000020000FC",
    ":10FA4000E65806009AB6FE707EB6E6F060FA9AB7FF",
    ":10FA5000FE70A400B2FE7EB786F0FFFD3DF80D00FB",
    ":00000001FF",
};

const std::array<const char*, TZRC3Driver::kMainLoaderLines> kHauLStrings = {
    ":020000020000FC",
    ":10FA6000E65806009AB6FE707EB6A55AA5A5E60A27",
    ":10FA700020FAE60B40FAE60940FAE60800FAF2D668",
    ":10FA80001CFFF2881CFFE6890462FA008EFAE60089",
    ":10FA90000000E6010100E6020200E6030300E6F0D2",
    ":10FAA000BE04F6F00CFFDFE2DFE3B54AB5B5E6EBE6",
    ":10FAB000FF00E6EAFF004FE5E007E0064FE47EB70F",
    ":10FAC0009AB7FE704759FF00EA2062FB4759F800D9",
    ":10FAD000EA20CEFB4759F400EA20C4FC4759F20063",
    ":10FAE000EA20CCFC4759F100EA2040FCF3FCB2FECE",
    ":10FAF00001EC7EB79AB7FE70F3F1B2FE01E17EB77A",
    ":10FB00009AB7FE70F3F0B2FE01E07EB79AB7FE70CE",
    ":10FB1000F3F3B2FE7EB79AB7FE70F3F2B2FE7EB791",
    ":10FB2000E6F2AA00E6F3AAAAD7000000B823E6F29C",
    ":10FB30005500E6F35455D7000000B823E6F2A000C4",
    ":10FB4000E6F3AAAAD7000000B823DC06B810DC064A",
    ":10FB5000A83040313DFCDC06A82001E501E4EA00C4",
    ":10FB6000BCFA4EE4E0077EB79AB7FE704759F00042",
    ":10FB7000EA20BCFAF3FCB2FE01EC7EB79AB7FE7045",
    ":10FB8000F3F1B2FE01E17EB79AB7FE70F3F0B2FE78",
    ":10FB900001E07EB7DC06A81001E301E2F7F3B0FE56",
    ":10FBA0009AB6FE707EB67EB79AB7FE707EB7F7F251",
    ":10FBB000B0FE9AB6FE707EB67EB79AB7FE707EB77C",
    ":10FBC000F7FEB0FE9AB6FE707EB6EA0062FB7EB724",
    ":10FBD000E6F0AA00E6F1AAAAD7000000B801E6F014",
    ":10FBE0005500E6F15455D7000000B801E6F080005A",
    ":10FBF000E6F1AAAAD7000000B801E6F0AA00E6F1F3",
    ":10FC0000AAAAD7000000B801E6F05500E6F1545565",
    ":10FC1000D7000000B801E6F01000E6F1AAAAD7006C",
    ":10FC20000000B801E000D7000000A83046F3FFFF55",
    ":10FC30003DF9E65806009AB6FE707EB6EA00BCFAB8",
    ":10FC40007EB79AB7FE70F2F6B2FE7EB79AB7FE7034",
    ":10FC5000F3FFB2FEF3FE1CFF7EB7E6F0AA00E6F16A",
    ":10FC6000AAAAD7000000B801E6F05500E6F1545505",
    ":10FC7000D7000000B801E6F08000E6F1AAAAD7009C",
    ":10FC80000000B801E6F0AA00E6F1AAAAD700000039",
    ":10FC9000B801E6F05500E6F15455D7000000B80170",
    ":10FCA000E6F03000F017DC06B801F007DC06A830FB",
    ":10FCB00046F3FFFF3DFAE65806009AB6FE707EB6A0",
    ":10FCC000EA00BCFA7EB70802EA000CFB7EB7F7FE3A",
    ":0EFCD000B0FE9AB6FE707EB6E007EA00BCFAFF",
    ":00000001FF",
};

}  // namespace

const std::array<const char*, TZRC3Driver::kPreLoaderLines>& TZRC3Driver::PreLStrings() {
    return kPreLStrings;
}

const std::array<const char*, TZRC3Driver::kMainLoaderLines>& TZRC3Driver::HauLStrings() {
    return kHauLStrings;
}

TZRC3Driver::TZRC3Driver(qint32 lastComPort, EventPump& pump, std::unique_ptr<SerialPort> port,
                         std::function<PortDirectory()> directory)
    : pump(pump),
      m_directory(std::move(directory)),
      comPortDevice(std::move(port)),
      m_wire(*comPortDevice, pump) {
    if (!m_directory) {
        m_directory = [] { return PortDirectory::FromEnvironment(); };
    }
    comPortNumber =
        (lastComPort >= PortDirectory::kFirstPort && lastComPort <= PortDirectory::kLastPort)
            ? lastComPort
            : PortDirectory::kFirstPort;
    QObject::connect(comPortDevice.get(), &SerialPort::transmitEmpty, comPortDevice.get(),
                     [this] { ComPortSendenFertig = true; });
}

TZRC3Driver::~TZRC3Driver() {
    Close();
}

void TZRC3Driver::WaitTransmitted(quint32 timeoutMs) {
    const quint64 deadline = pump.NowMs() + timeoutMs;
    pump.ProcessEvents();
    while (!ComPortSendenFertig && pump.NowMs() < deadline) {
        if (comPortDevice->IsOpen() && comPortDevice->TransmitFinished()) {
            // The line is drained even if its notification has not come through yet.
            ComPortSendenFertig = true;
            break;
        }
        // Bytes already waiting would wake a port wait at once; then only events or the deadline
        // can end it.
        const bool dataWaiting = comPortDevice->BytesAvailable() > 0;
        pump.WaitUntil(deadline, dataWaiting ? nullptr : comPortDevice.get());
    }
}

bool TZRC3Driver::SendByte(quint8 value) {
    // Each byte leaves only after the previous one has left the port: the bootstrap loader of the
    // control's processor has no receive buffer to speak of.
    WaitTransmitted(kSendTimeoutMs);
    ComPortSendenFertig = false;
    return m_wire.WriteByte(value);
}

bool TZRC3Driver::ReceiveByte(quint32 timeoutMs, quint8& value) {
    return m_wire.ReadByte(value, pump.NowMs() + timeoutMs) == SerialWire::Wait::Received;
}

bool TZRC3Driver::WaitForByte(quint8 expected, quint32 timeoutMs) {
    return m_wire.WaitForByte(expected, pump.NowMs() + timeoutMs);
}

bool TZRC3Driver::OpenComPort(const QString& device, qint32 rate) {
    ComPortSendenFertig = true;
    if (!m_wire.Open(device, rate, kSettleEvents)) {
        return false;
    }
    comPortConnected = true;
    return true;
}

quint8 TZRC3Driver::Open(Shell& shell, const ProgramState& state) {
    const qint32 start = comPortNumber;
    qint32 n = start;
    const PortDirectory ports = m_directory();
    m_lastSearch.clear();
    const auto log = [&shell](const QString& line) {
        if (!line.isEmpty()) {
            shell.Log(line);
        }
    };
    // Which device each COMn is, so that a bench of adapters can tell which one failed.
    log(PortMessages::ListLine(state.messageLanguage, ports));
    // What became of each port, the last try counting; a port that cannot be opened is logged
    // once, not in every round.
    const auto note = [this](const PortEntry& entry) -> PortSearchResult& {
        for (PortSearchResult& tried : m_lastSearch) {
            if (tried.entry.number == entry.number) {
                return tried;
            }
        }
        PortSearchResult tried;
        tried.entry = entry;
        m_lastSearch.append(tried);
        return m_lastSearch.last();
    };

    qint32 ordinaryRate = kOrdinaryFirstRate;
    qint32 connectorRate = kConnectorFirstRate;
    qint32 currentRate = kOrdinaryFirstRate;
    zrcConnected = rcDongleNotConnected;

    for (;;) {
        do {
            Close();
            if (const std::optional<PortEntry> entry = ports.Find(n)) {
                currentRate = entry->ostrabox ? connectorRate : ordinaryRate;
                PortSearchResult& tried = note(*entry);
                if (!OpenComPort(entry->device, currentRate)) {
                    const PortOpenError failure = comPortDevice->OpenError();
                    if (failure.cause != tried.failure.cause) {
                        log(PortMessages::NotOpenedLine(state.messageLanguage, *entry, failure));
                    }
                    tried.failure = failure;
                    tried.verdict = PortVerdict::NotOpened;
                } else {
                    tried.failure = {};
                    tried.result = rcDongleNotFound;
                    tried.rates.append(currentRate);
                    shell.Log(state.Text(QStringLiteral("OpenPort")) + QStringLiteral("COM") +
                              QString::number(n) + state.Text(QStringLiteral("WithBaudrate")) +
                              QString::number(currentRate));
                    pump.DelayMs(kResetSettleMs);
                    if (shell.Ask(state.Text(QStringLiteral("Information")),
                                  state.Text(QStringLiteral("ResetVORIRI")),
                                  MessageIcon::Information,
                                  MessageButtons::OkCancel) != MessageAnswer::Ok) {
                        return zrcConnected;
                    }
                    // Whatever the control sent while being switched off and on is noise.
                    m_wire.DiscardFor(kDiscardMs);
                    SendByte(kHandshake);
                    quint8 id = 0;
                    const SerialWire::Wait wait =
                        m_wire.ReadByte(id, pump.NowMs() + kReplyTimeoutMs);
                    // The bootstrap loader answers with its identification byte; its low nibble
                    // is 5 on every processor of the family.
                    if (wait == SerialWire::Wait::Received && (id & 0x0F) == 0x05) {
                        tried.result = rcOk;
                        tried.verdict = PortVerdict::Control;
                        tried.answeredRate = currentRate;
                        tried.heard.clear();
                        zrcConnected = rcOk;
                        comPortNumber = n;
                        LoaderMode = (id == 0xC5) ? 1 : 2;
                        shell.Log(state.Text(QStringLiteral("ConnectionOK")));
                    } else {
                        NoteWrongAnswer(tried, wait, id);
                        const QString line =
                            PortMessages::VerdictLine(state.messageLanguage, tried);
                        if (!line.isEmpty()) {
                            shell.Log(line);
                        }
                    }
                }
            }
            n = (n >= PortDirectory::kLastPort) ? PortDirectory::kFirstPort : n + 1;
        } while (n != start && zrcConnected != rcOk);

        // The next cycle runs one rate lower for every port. 125000 and 57600 are first moved up
        // so that halving lands on a standard rate.
        if (currentRate == 125000) {
            currentRate = 115200;
        } else if (currentRate == 57600) {
            currentRate = 76800;
        }
        currentRate /= 2;
        ordinaryRate = currentRate;
        connectorRate = currentRate;
        if (currentRate < kLowestRate || zrcConnected == rcOk) {
            return zrcConnected;
        }
    }
}

void TZRC3Driver::NoteWrongAnswer(PortSearchResult& tried, SerialWire::Wait wait, quint8 first) {
    // The verdict of the port is that of its last rate where something came back; silence at a
    // later rate does not wipe out the noise heard at an earlier one.
    if (wait == SerialWire::Wait::HungUp) {
        tried.verdict = PortVerdict::HungUp;
        return;
    }
    if (wait != SerialWire::Wait::Received) {
        if (tried.heard.isEmpty() && tried.verdict != PortVerdict::HungUp) {
            tried.verdict = PortVerdict::Silent;
        }
        return;
    }
    QByteArray heard(1, static_cast<char>(first));
    quint8 more[kHeardShown] = {};
    const qint64 extra = comPortDevice->Read(more, kHeardShown - 1);
    heard.append(reinterpret_cast<const char*>(more), qMax<qint64>(extra, 0));
    tried.heard = heard;
    tried.verdict = VerdictOfReply(QByteArray(1, static_cast<char>(kHandshake)), heard);
}

void TZRC3Driver::Close() {
    if (!comPortConnected) {
        return;
    }
    comPortConnected = false;
    m_wire.Close(kSettleEvents);
}

template <std::size_t N>
bool TZRC3Driver::SendLoaderLines(const std::array<const char*, N>& lines, quint32 limit,
                                  quint32& sent) {
    for (const char* line : lines) {
        if (sent >= limit) {
            break;
        }
        const HexRecord record = ParseHexRecord(line);
        if (!record.Usable()) {
            return false;
        }
        if (record.hexRecordType != 0) {
            continue;
        }
        // The record addresses are not sent: the control stores the bytes one after the other
        // from its fixed start address.
        sent += record.hexRecordLength;
        for (int k = 0; k < record.hexRecordLength; ++k) {
            SendByte(record.hexRecordData[k]);
        }
    }
    return true;
}

quint8 TZRC3Driver::PreLoaderSenden() {
    if (!comPortConnected) {
        return rcPreLoaderNoAck;
    }
    quint32 sent = 0;
    if (!SendLoaderLines(kPreLStrings, kPreLoaderBytes, sent)) {
        return rcPreLoaderRecordError;
    }
    // The pre-loader announces itself with 0x06 as soon as it runs.
    return WaitForByte(kAck, kReplyTimeoutMs) ? rcPreLoaderOk : rcPreLoaderNoAck;
}

quint8 TZRC3Driver::HauptLoaderSenden() {
    if (!comPortConnected) {
        return rcMainLoaderNoAck;
    }
    quint32 count = 0;
    if (!SendLoaderLines(kHauLStrings, UINT32_MAX, count)) {
        return rcMainLoaderRecordError;
    }
    // The pre-loader jumps to the main loader only after exactly 928 bytes; the rest is filled
    // with the processor's no-operation instruction.
    while (count < kMainLoaderBytes - 1) {
        SendByte(kNop[0]);
        SendByte(kNop[1]);
        count += 2;
    }
    return WaitForByte(kAck, kReplyTimeoutMs) ? rcMainLoaderOk : rcMainLoaderNoAck;
}

quint8 TZRC3Driver::GetOldVersionData(HeaderBuffer& buffer) {
    OldVersionsInfo.fill(0xFF);
    if (!comPortConnected) {
        return rcVersionDataError;
    }
    SendByte(kReadStart);
    for (quint32 a = kVersionBlockAddress; a < kVersionBlockAddress + kVersionBlockSize; a += 2) {
        quint8 sum = 0;
        for (const quint8 addressByte : {quint8(a >> 16), quint8(a >> 8), quint8(a)}) {
            SendByte(addressByte);
            sum += addressByte;
        }
        const quint32 k = a - kVersionBlockAddress;
        quint8 high = 0;
        if (!ReceiveByte(kReplyTimeoutMs, high)) {
            return rcVersionDataError;
        }
        OldVersionsInfo[k + 1] = high;
        sum += high;
        SendByte(kAck);
        quint8 low = 0;
        if (!ReceiveByte(kReplyTimeoutMs, low)) {
            return rcVersionDataError;
        }
        OldVersionsInfo[k] = low;
        sum += low;
        SendByte(kAck);
        quint8 check = 0;
        if (!ReceiveByte(kReplyTimeoutMs, check) || check != sum) {
            return rcVersionDataError;
        }
    }
    SendByte(kReadEnd);

    // A dongle-style header of a machine program ("BOOT"), so the header decoder can show it.
    WriteHeaderMagic(buffer);
    buffer[kHeaderTypeOffset] = 0x01;
    buffer[kHeaderTypeOffset + 1] = 0x00;
    const char boot[4] = {'B', 'O', 'O', 'T'};
    std::copy(std::begin(boot), std::end(boot), buffer.begin() + kDescriptionOffset);
    const auto copyBlock = [&](quint32 from, quint32 count, qint32 to) {
        std::copy_n(OldVersionsInfo.begin() + from, count, buffer.begin() + to);
    };
    if (OldVersionsInfo[0] == 0xFF) {
        MaxUplAdr = kEmptyBlockUploadAddress;
        // Machine class, subclass and program version.
        std::fill(buffer.begin() + kMachineClassOffset, buffer.begin() + kProgramDateOffset,
                  quint8{0x20});
    } else {
        copyBlock(0, 5, kMachineClassOffset);
        copyBlock(8, 8, kMachineSubclassOffset);
        copyBlock(224, 6, kProgramVersionOffset);
        MaxUplAdr = (quint32(OldVersionsInfo[249]) << 16) | (quint32(OldVersionsInfo[250]) << 8) |
                    OldVersionsInfo[251];
    }
    copyBlock(232, 6, kProgramDateOffset);
    return rcVersionDataOk;
}

quint8 TZRC3Driver::Erase() {
    if (!comPortConnected) {
        return rcControlEraseError;
    }
    SendByte(kEraseCommand);
    quint8 reply = 0;
    return (ReceiveByte(kEraseTimeoutMs, reply) && reply == kAck) ? rcControlEraseOk
                                                                  : rcControlEraseError;
}

quint8 TZRC3Driver::WriteBuffer(const quint8* buffer, quint32 startAdr, quint32 anzahlDaten) {
    if (!comPortConnected || anzahlDaten > kMaxBlockData) {
        return rcBlockWriteError;
    }
    // Words travel high byte first; the image holds them low byte first.
    std::array<quint8, 3 + 3 * kMaxBlockData / 2 + 1> frame{};
    std::size_t length = 0;
    quint8 checksum = 0;
    const auto append = [&](quint8 value, bool counted) {
        frame[length++] = value;
        if (counted) {
            checksum += value;
        }
    };
    append(quint8(startAdr >> 16), true);
    append(quint8(startAdr >> 8), true);
    append(quint8(startAdr), true);
    append(buffer[1], true);
    append(buffer[0], true);
    for (quint32 i = 2; i < anzahlDaten; i += 2) {
        append(kWordSeparator, false);
        append(buffer[i + 1], true);
        append(buffer[i], true);
    }
    append(kFrameEnd, false);

    ComPortSendenFertig = false;
    m_wire.Write(frame.data(), qint64(length));
    WaitTransmitted(kSendTimeoutMs);

    quint8 reply = 0;
    return (ReceiveByte(kReplyTimeoutMs, reply) && reply == checksum) ? rcBlockWriteOk
                                                                      : rcBlockWriteError;
}
