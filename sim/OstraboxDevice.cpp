#include "OstraboxDevice.h"

#include <QFileInfo>
#include <QStringList>
#include <limits>

#include "ResultCode.h"

namespace {

constexpr quint8 kCheckState = 0x44;
constexpr quint8 kEraseAll = 0x45;
constexpr quint8 kEraseSector = 0x46;
constexpr quint8 kReadPage = 0x49;
constexpr quint8 kWritePage = 0x4A;
constexpr int kPageSize = 256;

// Bytes a command takes on the line, its command byte included.
int CommandLength(quint8 command) {
    switch (command) {
        case kEraseSector:
        case kReadPage:
            return 3;
        case kWritePage:
            return 3 + kPageSize;
        default:
            return 1;
    }
}

std::unique_ptr<FlashChip> ChipFor(const OstraboxDevice::Geometry& geometry) {
    const int memoryShift = geometry[0] + geometry[3];
    const int sectorShift = geometry[0] + geometry[2];
    if (geometry[0] != 8 || memoryShift > 24 || sectorShift > memoryShift) {
        return std::make_unique<FlashChip>();
    }
    return std::make_unique<FlashChip>(1 << memoryShift, kPageSize, 1 << sectorShift);
}

}  // namespace

OstraboxDevice::OstraboxDevice(Geometry reported) : geometry(reported), m_chip(ChipFor(reported)) {}

std::shared_ptr<SimDevice> OstraboxDevice::FromSettings(const VirtualDevices::Settings& settings,
                                                        QString* error) {
    auto device = std::make_shared<OstraboxDevice>();
    const QString image = VirtualDevices::Setting(settings, QStringLiteral("image"));
    const auto fail = [error](const QString& problem) -> std::shared_ptr<SimDevice> {
        if (error != nullptr) {
            *error = problem;
        }
        return nullptr;
    };
    if (!device->Chip().LoadImageOrSample(image)) {
        return fail(QStringLiteral("cannot load dongle image %1 (missing, unreadable or larger "
                                   "than the dongle)")
                        .arg(image));
    }
    QString problem;
    if (!device->ApplyFaults(VirtualDevices::Setting(settings, QStringLiteral("fault")),
                             &problem)) {
        return fail(problem);
    }
    device->saveOnClose = VirtualDevices::Setting(settings, QStringLiteral("save"));
    return device;
}

QString OstraboxDevice::FaultHelp() {
    return QStringLiteral(
        "silent, nodongle, unknowntype, busy[:MS[:EVERY_MS]], busyforever,\n"
        "trickle[:GAP_MS[:PIECES]], "
        "stop[:BYTES[:PAGE]], wrongread[:PAGE[:TIMES]], unplug[:PAGE], writestatus:CODE,\n"
        "stray[:COMMAND[:BYTE]]");
}

bool OstraboxDevice::ApplyFaults(const QString& faultList, QString* error) {
    const QStringList names = faultList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& item : names) {
        const QStringList parts = item.trimmed().toLower().split(QLatin1Char(':'));
        const QString& name = parts.first();
        bool ok = true;
        // The n-th parameter as a number, or `fallback` when it is not given.
        auto number = [&](int n, qint64 fallback) -> qint64 {
            if (parts.size() <= n) {
                return fallback;
            }
            bool valid = false;
            const qint64 value = parts.at(n).toLongLong(&valid);
            ok = ok && valid && value >= 0;
            return value;
        };
        if (name == QLatin1String("silent")) {
            faults.silent = true;
        } else if (name == QLatin1String("nodongle")) {
            faults.noDongle = true;
        } else if (name == QLatin1String("unknowntype")) {
            faults.unknownType = true;
        } else if (name == QLatin1String("busy")) {
            faults.busyMs = static_cast<quint32>(number(1, 30'000));
            busyIntervalMs = static_cast<quint32>(number(2, busyIntervalMs));
        } else if (name == QLatin1String("busyforever")) {
            faults.busyForever = true;
        } else if (name == QLatin1String("trickle")) {
            faults.trickleGapMs = static_cast<quint32>(number(1, 900));
            faults.tricklePieces = static_cast<qint32>(number(2, 0));
        } else if (name == QLatin1String("stop")) {
            faults.stopAfterBytes = static_cast<qint32>(number(1, 100));
            faults.stopAtPage = static_cast<qint32>(number(2, -1));
        } else if (name == QLatin1String("wrongread")) {
            faults.wrongReadPage = static_cast<qint32>(number(1, 0));
            faults.wrongReadTimes = static_cast<qint32>(number(2, -1));
        } else if (name == QLatin1String("unplug")) {
            faults.unplugAtPage = static_cast<qint32>(number(1, 16));
        } else if (name == QLatin1String("writestatus")) {
            faults.writeStatus = static_cast<quint8>(number(1, rcCommandOutOfTime));
        } else if (name == QLatin1String("stray")) {
            faults.strayAfterCommand = static_cast<qint32>(number(1, 1));
            faults.strayByte = static_cast<quint8>(number(2, rcOk));
            ok = ok && number(2, 0) <= 0xFF;
        } else {
            ok = false;
        }
        if (!ok) {
            if (error != nullptr) {
                *error = QStringLiteral("unknown fault '%1' (known: %2)")
                             .arg(item, FaultHelp().simplified());
            }
            return false;
        }
    }
    return true;
}

qint32 OstraboxDevice::MaxPage() const {
    return m_chip->Size() / kPageSize - 1;
}

qint32 OstraboxDevice::MaxSector() const {
    return m_chip->Size() / m_chip->SectorSize() - 1;
}

void OstraboxDevice::OnOpen(qint32 baudRate) {
    Q_UNUSED(baudRate);
    // A new opening starts a new conversation; half a command from before is gone.
    m_input.clear();
}

void OstraboxDevice::OnClose() {
    m_input.clear();
    if (!saveOnClose.isEmpty() && !m_chip->Save(saveOnClose)) {
        qWarning("sim:ostrabox: cannot save the dongle to %s", qPrintable(saveOnClose));
    }
}

void OstraboxDevice::OnReceive(const QByteArray& bytes, quint64 nowUs) {
    m_input.append(bytes);
    while (!m_input.isEmpty()) {
        const int length = CommandLength(static_cast<quint8>(m_input.at(0)));
        if (m_input.size() < length) {
            return;
        }
        const QByteArray command = m_input.left(length);
        m_input.remove(0, length);
        Execute(command, nowUs);
        if (++m_commandsExecuted == faults.strayAfterCommand) {
            // Queued behind the reply, so it arrives right after it.
            link()->Deliver(QByteArray(1, static_cast<char>(faults.strayByte)),
                            nowUs + replyDelayUs);
        }
    }
}

void OstraboxDevice::Reply(const QByteArray& bytes, quint64 atUs) {
    if (faults.trickleGapMs == 0) {
        link()->Deliver(bytes, atUs);
        return;
    }
    const qsizetype pieces = faults.tricklePieces > 0
                                 ? qMin<qsizetype>(faults.tricklePieces, bytes.size())
                                 : bytes.size();
    for (qsizetype i = 0; i < pieces; ++i) {
        const qsizetype from = bytes.size() * i / pieces;
        const qsizetype to = bytes.size() * (i + 1) / pieces;
        link()->Deliver(bytes.mid(from, to - from),
                        atUs + static_cast<quint64>(i) * faults.trickleGapMs * 1000);
    }
}

void OstraboxDevice::ReplyAfterWork(quint64 startUs, quint64 doneUs, quint8 status) {
    const quint64 watchdogUs = startUs + static_cast<quint64>(watchdogMs) * 1000;
    if (doneUs > watchdogUs) {
        doneUs = watchdogUs;
        status = rcCommandOutOfTime;
    }
    const quint64 intervalUs = qMax<quint64>(1, busyIntervalMs) * 1000;
    for (quint64 t = startUs + intervalUs; t < doneUs; t += intervalUs) {
        link()->Deliver(QByteArray(1, static_cast<char>(rcBusy)), t);
    }
    link()->Deliver(QByteArray(1, static_cast<char>(status)), qMax(doneUs, startUs + replyDelayUs));
}

void OstraboxDevice::Execute(const QByteArray& command, quint64 nowUs) {
    const quint8 code = static_cast<quint8>(command.at(0));
    ++m_commandCounts[code];
    if (faults.silent) {
        return;
    }
    const quint64 replyUs = nowUs + replyDelayUs;
    const qint32 number = command.size() >= 3 ? (static_cast<quint8>(command.at(1)) << 8) |
                                                    static_cast<quint8>(command.at(2))
                                              : 0;

    // Without an accepted dongle the adapter answers every command with why.
    if (faults.noDongle || faults.unknownType) {
        const char status =
            static_cast<char>(faults.noDongle ? rcDongleNotConnected : rcDongleNotValid);
        QByteArray reply(1, status);
        if (code == kCheckState) {
            reply.append(QByteArray(5, '\0'));
        }
        Reply(reply, replyUs);
        return;
    }

    if ((code == kReadPage || code == kWritePage) && number == faults.unplugAtPage) {
        link()->Unplug();
        return;
    }

    m_chip->busyForever = faults.busyForever;
    auto workDone = [&] {
        const quint64 chipDone = m_chip->BusyUntilUs();
        return qMax(chipDone, nowUs + static_cast<quint64>(faults.busyMs) * 1000);
    };

    switch (code) {
        case kCheckState: {
            QByteArray reply(1, static_cast<char>(rcOk));
            for (const quint8 byte : geometry) {
                reply.append(static_cast<char>(byte));
            }
            Reply(reply, replyUs);
            break;
        }
        case kEraseAll:
            m_chip->EraseAll(nowUs);
            ReplyAfterWork(nowUs, workDone(), rcOk);
            break;
        case kEraseSector:
            if (number > MaxSector()) {
                Reply(QByteArray(1, static_cast<char>(rcCommandOutOfRange)), replyUs);
                break;
            }
            m_chip->EraseSector(number, nowUs);
            ReplyAfterWork(nowUs, workDone(), rcOk);
            break;
        case kReadPage: {
            if (number > MaxPage()) {
                Reply(QByteArray(1, static_cast<char>(rcCommandOutOfRange)), replyUs);
                break;
            }
            QByteArray data = m_chip->Read(number * kPageSize, kPageSize);
            if (number == faults.wrongReadPage && faults.wrongReadTimes != 0) {
                data[0] = static_cast<char>(~static_cast<quint8>(data.at(0)));
                if (faults.wrongReadTimes > 0) {
                    --faults.wrongReadTimes;
                }
            }
            if (faults.stopAfterBytes >= 0 &&
                (faults.stopAtPage < 0 || faults.stopAtPage == number)) {
                data.truncate(faults.stopAfterBytes);
            }
            Reply(QByteArray(1, static_cast<char>(rcOk)) + data, replyUs);
            break;
        }
        case kWritePage:
            if (faults.writeStatus != 0) {
                Reply(QByteArray(1, static_cast<char>(faults.writeStatus)), replyUs);
                break;
            }
            if (number > MaxPage()) {
                Reply(QByteArray(1, static_cast<char>(rcCommandOutOfRange)), replyUs);
                break;
            }
            m_chip->ProgramPage(number, reinterpret_cast<const quint8*>(command.constData()) + 3,
                                kPageSize, nowUs);
            ReplyAfterWork(nowUs, workDone(), rcOk);
            break;
        default:
            Reply(QByteArray(1, static_cast<char>(rcCommandNotSupported)), replyUs);
            break;
    }
}
