// SPDX-License-Identifier: GPL-3.0-or-later
#include "OstraboxDevice.h"

#include <QFileInfo>
#include <QStringList>
#include <limits>

#include "ResultCode.h"

namespace {

// Command bytes of the adapter's line protocol; any other byte is a one-byte command that is
// answered as not supported.
constexpr quint8 kCheckState = 0x44;
constexpr quint8 kEraseAll = 0x45;
constexpr quint8 kEraseSector = 0x46;
constexpr quint8 kReadPage = 0x49;
constexpr quint8 kWritePage = 0x4A;
// Every page is 256 bytes, which is why ChipFor only builds a chip for a page shift of 8.
constexpr int kPageSize = 256;

// Bytes a command takes on the line, its command byte included.
int CommandLength(quint8 command) {
    // Erase-sector and read-page carry a two-byte big-endian number after the command byte, and
    // write-page carries the 256 data bytes as well, so a write is 259 bytes. Unknown bytes count
    // as one byte, so each is taken off the input alone.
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

// Shifts are taken as relative to the page. Index 0 is the page shift, 2 the sector shift and 3
// the memory shift. With the default {8,4,8,12,0}, the memory is 1 << 20 bytes and a sector is 1
// << 16 bytes. If the page shift is not 8, the memory would pass 1 << 24 bytes, or a sector would
// be larger than the memory, a default-constructed FlashChip is used instead.
std::unique_ptr<FlashChip> ChipFor(const OstraboxDevice::Geometry& geometry) {
    const int memoryShift = geometry[0] + geometry[3];
    const int sectorShift = geometry[0] + geometry[2];
    if (geometry[0] != 8 || memoryShift > 24 || sectorShift > memoryShift) {
        return std::make_unique<FlashChip>();
    }
    return std::make_unique<FlashChip>(1 << memoryShift, kPageSize, 1 << sectorShift);
}

}  // namespace

// The reported geometry is kept as given even when ChipFor fell back, so the check-state reply can
// describe a chip other than the one in use.
OstraboxDevice::OstraboxDevice(Geometry reported) : geometry(reported), m_chip(ChipFor(reported)) {}

std::shared_ptr<SimDevice> OstraboxDevice::FromSettings(const VirtualDevices::Settings& settings,
                                                        QString* error) {
    auto device = std::make_shared<OstraboxDevice>();
    const auto applyFaults = [&device](const QString& faults, QString* problem) {
        return device->ApplyFaults(faults, problem);
    };
    // Image and faults come first, through this device's ApplyFaults. The erase time below then
    // lands in the loaded chip's timings, and PlugNextDongle copies those timings into every later
    // dongle.
    if (!VirtualDevices::LoadImageAndFaults(device->Chip(), applyFaults, settings, error)) {
        return nullptr;
    }
    device->saveOnClose = VirtualDevices::Setting(settings, QStringLiteral("save"));
    const QString eraseMs = VirtualDevices::Setting(settings, QStringLiteral("erase-ms"));
    if (!eraseMs.isEmpty()) {
        bool ok = false;
        // toUInt rejects signs, fractions and text, so "-5" or "2s" ends the whole setup with an
        // error rather than being ignored.
        const uint ms = eraseMs.toUInt(&ok);
        if (!ok) {
            if (error != nullptr) {
                *error = QStringLiteral("invalid erase-ms '%1' (milliseconds)").arg(eraseMs);
            }
            return nullptr;
        }
        device->SetEraseMs(ms);
    }

    // dongles=LIST: an adapter into which an operator plugs these dongles one after another.
    const QString dongles = VirtualDevices::Setting(settings, QStringLiteral("dongles"));
    if (!dongles.isEmpty()) {
        QList<QueuedDongle> queue;
        QString problem;
        if (!ParseDongles(dongles, VirtualDevices::Setting(settings, QStringLiteral("worn")),
                          &queue, &problem)) {
            if (error != nullptr) {
                *error = problem;
            }
            return nullptr;
        }
        // Unlike erase-ms, a missing or unparsable gap or quiet setting silently falls back to 500
        // or 1000 ms.
        const auto milliseconds = [&](const char* key, quint32 fallback) {
            bool ok = false;
            const uint value = VirtualDevices::Setting(settings, QLatin1String(key)).toUInt(&ok);
            return ok ? static_cast<quint32>(value) : fallback;
        };
        // Queueing empties the slot, so from here on the adapter answers no-dongle until the
        // operator set up on the next line plugs the first dongle.
        device->QueueDongles(queue);
        device->SetOperator(milliseconds("gap", 500), milliseconds("quiet", 1000));
    }
    return device;
}

bool OstraboxDevice::ParseDongles(const QString& list, const QString& worn,
                                  QList<QueuedDongle>* dongles, QString* error) {
    // The output list is cleared first, so on failure the caller holds whatever was parsed up to
    // the bad worn item.
    dongles->clear();
    // Empty items are kept on purpose: "blank,a.dng,,b.dng" gives four dongles, and the third has
    // an empty image, which PlugNextDongle traces as "sample".
    for (const QString& image : list.split(QLatin1Char(','))) {
        dongles->append({image.trimmed(), -1});
    }
    // Each worn item must be exactly NUMBER:HEX, with a 1-based dongle number. "2:1100" sets the
    // second dongle's worn address to 0x1100 (4352), and "4:0x003FFF" to 16383. A later item for
    // the same dongle overwrites an earlier one.
    for (const QString& item : worn.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(':'));
        bool numberOk = false;
        bool addressOk = false;
        const int number = parts.value(0).toInt(&numberOk);
        // Hex, as the program names the addresses it reads and writes ("Wrong byte: 003FFF").
        QString hex = parts.value(1).trimmed();
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            hex = hex.mid(2);
        }
        // Anything but exactly two parts, or an empty hex part, gives -1 and so fails the check
        // below. "2:1100:5" is rejected this way.
        const qint32 address = parts.size() == 2 && !hex.isEmpty() ? hex.toInt(&addressOk, 16) : -1;
        if (!numberOk || !addressOk || number < 1 || number > dongles->size() || address < 0) {
            *error = QStringLiteral(
                         "bad worn cell '%1' (NUMBER:ADDRESS, a dongle of the list and a hex "
                         "address such as 003FFF)")
                         .arg(item);
            return false;
        }
        (*dongles)[number - 1].wornAddress = address;
    }
    return true;
}

// Starts again from the first dongle. The old chip stays as m_chip, but with the slot empty no
// command reaches it.
void OstraboxDevice::QueueDongles(const QList<QueuedDongle>& dongles) {
    m_queue = dongles;
    m_nextDongle = 0;
    m_slotEmpty = true;
}

void OstraboxDevice::Trace(const QString& event, quint64 atUs) {
    if (!trace) {
        return;
    }
    // agoUs is the link clock minus atUs. A command stamped 1000 us, traced while the link reads
    // 1200 us, reports 200. atUs 0, or no link, reports 0.
    const quint64 nowUs = link() != nullptr ? link()->NowUs() : atUs;
    trace(event, atUs == 0 ? 0 : static_cast<qint64>(nowUs) - static_cast<qint64>(atUs));
}

bool OstraboxDevice::PlugNextDongle(QString* error, quint64 atUs) {
    if (m_nextDongle >= m_queue.size()) {
        return false;
    }
    // The queue index moves on before the image is loaded, so a dongle whose image fails is
    // skipped and the next plug tries the one after it.
    const QueuedDongle& next = m_queue.at(m_nextDongle++);
    std::unique_ptr<FlashChip> chip = ChipFor(geometry);
    // Each plug builds a fresh chip from the reported geometry. Copying the timings carries a set
    // erase time over to every later dongle.
    chip->timings = m_chip->timings;
    const bool blank = next.image == QLatin1String("blank");
    if (!blank && !chip->LoadImageOrSample(next.image)) {
        if (error != nullptr) {
            *error = QStringLiteral("cannot load dongle image %1").arg(next.image);
        }
        return false;
    }
    chip->wornAddress = next.wornAddress;
    m_chip = std::move(chip);
    m_slotEmpty = false;
    // The operator will not pull this dongle until a memory command has lit the activity light on
    // it.
    m_workedOn = false;
    // m_nextDongle has already been incremented, so the trace shows the 1-based number of the
    // dongle just plugged.
    Trace(QStringLiteral("plug %1 %2")
              .arg(m_nextDongle)
              .arg(blank                  ? QStringLiteral("blank")
                   : next.image.isEmpty() ? QStringLiteral("sample")
                                          : next.image),
          atUs);
    return true;
}

void OstraboxDevice::PullDongle(quint64 atUs) {
    if (m_slotEmpty) {
        return;
    }
    // The chip stays as m_chip until the next plug, so Chip() and the save on close still see the
    // pulled dongle.
    m_slotEmpty = true;
    // Half a command received before the pull is dropped, so the next byte is read as a new
    // command byte.
    m_input.clear();
    Trace(QStringLiteral("pull"), atUs);
}

bool OstraboxDevice::TogglePlug(QString* error) {
    if (!m_slotEmpty) {
        PullDongle();
        return true;
    }
    return PlugNextDongle(error);
}

void OstraboxDevice::SetOperator(quint32 gapMs, quint32 quietMs) {
    m_operator = true;
    // Widening before the multiplication keeps large millisecond values from overflowing 32 bits;
    // 500 ms becomes 500000 us.
    m_gapUs = quint64{gapMs} * 1000;
    m_quietUs = quint64{quietMs} * 1000;
}

// Runs only from Execute, so the operator's actions become visible only when a command arrives,
// even though their times are worked out from the operator's own clock.
void OstraboxDevice::OperateSlot(quint64 nowUs) {
    if (!m_operator) {
        return;
    }
    // The hand keeps its own time: it pulls `quiet` after the light went dark and plugs `gap`
    // after that, whenever the program happens to ask; the adapter shows it at the next command.
    if (!m_slotEmpty && m_workedOn && nowUs >= m_lastMemoryUs + m_quietUs) {
        // The pull is back-dated. If the last memory work ended at 10 s, quiet is 1 s and the next
        // command comes at 15 s, the pull is recorded at 11 s and traced as 4 s ago.
        const quint64 pulledUs = m_lastMemoryUs + m_quietUs;
        PullDongle(pulledUs);
        m_pulledAtUs = pulledUs;
        // Pulling one dongle and plugging the next take two moves of a hand, never one: this
        // command finds the slot empty whatever the gap.
        m_emptySeenUs = nowUs;
        return;
    }
    if (m_slotEmpty && nowUs >= m_pulledAtUs + m_gapUs) {
        // The plug time is the later of pull plus gap and the command that saw the slot empty.
        // With a pull at 11 s, a 0.5 s gap and an empty slot seen at 15 s, the plug is stamped 15
        // s, because that command was answered no-dongle.
        const quint64 pluggedUs = qMax(m_pulledAtUs + m_gapUs, m_emptySeenUs);
        // No error is collected here. A dongle that fails to load leaves the slot empty, and the
        // next command tries the next dongle in the queue.
        if (PlugNextDongle(nullptr, pluggedUs)) {
            m_lastMemoryUs = nowUs;
        }
    }
}

namespace {

// Every fault of the adapter, with what it does, for --help and the man page.
const struct {
    // Each name shows its parameter syntax as ApplyFaults parses it.
    const char* name;
    const char* description;
} kFaults[] = {
    {"silent", "never answers: no adapter on the port"},
    {"nodongle", "answers 19 to every command: an adapter with an empty slot"},
    {"unknowntype", "answers 17 to every command: a dongle the adapter does not accept"},
    {"busy[:MS[:EVERY_MS]]",
     "each erase and write keeps the adapter busy for at least MS ms (default 30000), with a busy "
     "byte (24) every EVERY_MS ms (default 500)"},
    {"busyforever",
     "the chip never finishes an erase or a write: busy bytes until the adapter's watchdog answers "
     "27 after 60 s"},
    {"trickle[:GAP_MS[:PIECES]]",
     "each byte of a reply after the first comes GAP_MS ms (default 900) after the one before; "
     "with PIECES, the reply comes in that many pieces GAP_MS ms apart"},
    {"stop[:BYTES[:PAGE]]",
     "a read-page reply ends after BYTES data bytes (default 100), for every page or for PAGE"},
    {"wrongread[:PAGE[:TIMES]]",
     "reads of PAGE (default 0) come back with the first byte inverted, the first TIMES times "
     "(default: always)"},
    {"noise[:EVERY[:PAGE]]",
     "every EVERY-th read-page reply (default 3; only those of PAGE when given) has one data byte "
     "changed on the line, another byte each time"},
    {"flaky[:PAGE]",
     "a cell of PAGE (default 0) on the edge between two levels: the first read of the page gives "
     "its byte 0 with one bit changed, the second the true byte, and so on"},
    {"unplug[:PAGE]",
     "a read or write of PAGE (default 16) makes the adapter vanish from the port, as a USB "
     "adapter pulled out does"},
    {"pull[:PAGE[:TIMES]]",
     "a read or write of PAGE (default 16) finds the dongle pulled out of the adapter: that "
     "command and every one after it is answered 19 until a dongle is plugged in again; the first "
     "TIMES dongles (default 1; 0 for every one) that get there are pulled"},
    {"writestatus:CODE", "every write-page command is answered CODE (default 27), nothing written"},
    {"hangup[:PAGE]",
     "a read or write of PAGE (default 16) makes the adapter go away with its port: the terminal "
     "closes, and the program's reads end in a hang-up, as when a USB adapter is pulled"},
    {"readstatus:CODE", "every read-page command is answered CODE instead of 16, without data"},
    {"stray[:COMMAND[:BYTE]]",
     "the reply to command number COMMAND (default 1, counted from the start) is followed by one "
     "byte nobody asked for, BYTE (default 16)"},
};

}  // namespace

QString OstraboxDevice::FaultHelp() {
    QStringList names;
    for (const auto& fault : kFaults) {
        names << QLatin1String(fault.name);
    }
    // The names include their bracketed parameters, for example "busy[:MS[:EVERY_MS]]".
    return names.join(QStringLiteral(", "));
}

QString OstraboxDevice::FaultDescriptions() {
    QString text;
    for (const auto& fault : kFaults) {
        // A negative field width left-aligns, so every name is padded to 26 columns and the
        // descriptions line up.
        text += QStringLiteral("  %1  %2\n")
                    .arg(QLatin1String(fault.name), -26)
                    .arg(QLatin1String(fault.description));
    }
    return text;
}

void OstraboxDevice::SetEraseMs(quint32 ms) {
    // Only the chip in the slot is changed now; later dongles get this value because
    // PlugNextDongle copies the timings.
    m_chip->timings.sectorEraseUs = quint64{ms} * 1000;
}

// Items are applied in order, and a later item of the same name overwrites an earlier one.
// Switches set by items before a failing one stay set after the function returns false.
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
            // When no interval is given, the current busyIntervalMs is kept, so "busy:2000"
            // changes only the duration.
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
        } else if (name == QLatin1String("noise")) {
            faults.noiseEvery = static_cast<quint32>(number(1, 3));
            faults.noisePage = static_cast<qint32>(number(2, -1));
        } else if (name == QLatin1String("flaky")) {
            faults.flakyPage = static_cast<qint32>(number(1, 0));
        } else if (name == QLatin1String("unplug")) {
            faults.unplugAtPage = static_cast<qint32>(number(1, 16));
        } else if (name == QLatin1String("hangup")) {
            faults.hangUpAtPage = static_cast<qint32>(number(1, 16));
        } else if (name == QLatin1String("readstatus")) {
            faults.readStatus = static_cast<qint32>(number(1, 0));
            ok = ok && faults.readStatus <= 0xFF;
        } else if (name == QLatin1String("pull")) {
            faults.pullAtPage = static_cast<qint32>(number(1, 16));
            const qint64 times = number(2, 1);
            // A count of 0 means every dongle and is stored as -1. Any positive count is
            // decremented in Execute each time a dongle is pulled.
            faults.pullTimes = times == 0 ? -1 : static_cast<qint32>(times);
        } else if (name == QLatin1String("writestatus")) {
            faults.writeStatus = static_cast<quint8>(number(1, rcCommandOutOfTime));
        } else if (name == QLatin1String("stray")) {
            faults.strayAfterCommand = static_cast<qint32>(number(1, 1));
            faults.strayByte = static_cast<quint8>(number(2, rcOk));
            // The second check only limits an explicit byte to 255; with no second parameter the
            // fallback 0 passes.
            ok = ok && number(2, 0) <= 0xFF;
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
    return true;
}

qint32 OstraboxDevice::MaxPage() const {
    // With the default geometry this is 2^20 / 256 - 1 = 4095, the highest page number accepted.
    return m_chip->Size() / kPageSize - 1;
}

qint32 OstraboxDevice::MaxSector() const {
    // With the default geometry this is 2^20 / 2^16 - 1 = 15.
    return m_chip->Size() / m_chip->SectorSize() - 1;
}

void OstraboxDevice::OnOpen(qint32 baudRate) {
    Q_UNUSED(baudRate);
    // A new opening starts a new conversation; half a command from before is gone.
    m_input.clear();
    // Only the first opening starts the operator's clock, so the first dongle is plugged gap ms
    // after it. Reopening the port does not reset the clock.
    if (m_operator && !m_started && link() != nullptr) {
        m_started = true;
        m_pulledAtUs = link()->NowUs();
    }
}

void OstraboxDevice::OnClose() {
    m_input.clear();
    // The chip saved is whatever m_chip holds, which can be a dongle already pulled. A failed save
    // only logs a warning.
    if (!saveOnClose.isEmpty() && !m_chip->Save(saveOnClose)) {
        qWarning("sim:ostrabox: cannot save the dongle to %s", qPrintable(saveOnClose));
    }
}

void OstraboxDevice::OnReceive(const QByteArray& bytes, quint64 nowUs) {
    m_input.append(bytes);
    // Every complete command in the buffer is executed in arrival order. A partial command stays
    // buffered until the rest of it arrives.
    while (!m_input.isEmpty()) {
        const int length = CommandLength(static_cast<quint8>(m_input.at(0)));
        if (m_input.size() < length) {
            return;
        }
        const QByteArray command = m_input.left(length);
        m_input.remove(0, length);
        Execute(command, nowUs);
        // The counter is never reset, not even by reopening, so the stray byte is sent at most
        // once. The default -1 never matches a count that starts at 1.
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
    // With tricklePieces set, a 257-byte read reply in 3 pieces splits at 85 and 171, giving
    // pieces of 85, 86 and 86 bytes at atUs, one gap later and two gaps later. Without it, every
    // byte is its own piece.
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
    // Work that would end after the watchdog is cut short there and answered rcCommandOutOfTime,
    // so busyforever ends 60 s after the command with the default watchdog.
    const quint64 watchdogUs = startUs + static_cast<quint64>(watchdogMs) * 1000;
    if (doneUs > watchdogUs) {
        doneUs = watchdogUs;
        status = rcCommandOutOfTime;
    }
    // An interval of 0 is treated as 1 ms so the loop below always advances.
    const quint64 intervalUs = qMax<quint64>(1, busyIntervalMs) * 1000;
    // A busy byte goes out every interval strictly before doneUs. With a start at 0, done at 1.2 s
    // and a 500 ms interval, busy bytes go out at 0.5 s and 1.0 s and the status at 1.2 s.
    for (quint64 t = startUs + intervalUs; t < doneUs; t += intervalUs) {
        link()->Deliver(QByteArray(1, static_cast<char>(rcBusy)), t);
    }
    // Fast work is still answered no sooner than the normal reply delay.
    link()->Deliver(QByteArray(1, static_cast<char>(status)), qMax(doneUs, startUs + replyDelayUs));
}

void OstraboxDevice::Execute(const QByteArray& command, quint64 nowUs) {
    const quint8 code = static_cast<quint8>(command.at(0));
    // Counted before any fault is handled, so commands a silent adapter ignores are still counted.
    ++m_commandCounts[code];
    // Big-endian page or sector number: 49 01 2C reads page 300. Because it comes from two
    // unsigned bytes it is never negative, so the range checks below test only the upper bound.
    const qint32 number = command.size() >= 3 ? (static_cast<quint8>(command.at(1)) << 8) |
                                                    static_cast<quint8>(command.at(2))
                                              : 0;
    if (trace) {
        Trace(command.size() >= 3
                  ? QStringLiteral("%1 %2")
                        .arg(code, 2, 16, QLatin1Char('0'))
                        .arg(number, 4, 16, QLatin1Char('0'))
                        .toUpper()
                  : QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper(),
              nowUs);
    }
    // The operator acts before the command is answered, so a plug or pull it worked out shows in
    // this very reply.
    OperateSlot(nowUs);
    if (faults.silent) {
        return;
    }
    const quint64 replyUs = nowUs + replyDelayUs;
    // Computed before the fault checks below. Any command other than check-state that reaches a
    // dongle, even an unsupported or out-of-range one, counts as memory activity at the end.
    const bool memoryCommand = !m_slotEmpty && code != kCheckState;

    // Without an accepted dongle the adapter answers every command with why.
    if (faults.noDongle || faults.unknownType || m_slotEmpty) {
        // unknownType only wins when a dongle is in the slot and noDongle is off; every other case
        // answers rcDongleNotConnected.
        const char status = static_cast<char>(faults.unknownType && !faults.noDongle && !m_slotEmpty
                                                  ? rcDongleNotValid
                                                  : rcDongleNotConnected);
        QByteArray reply(1, status);
        if (code == kCheckState) {
            // Five zero bytes pad the check-state reply to its usual six-byte length.
            reply.append(QByteArray(5, '\0'));
        }
        Reply(reply, replyUs);
        return;
    }

    // The default -1 never matches a page number. Erase-sector is not affected, and unplug is
    // checked before hangup and pull when they name the same page.
    if ((code == kReadPage || code == kWritePage) && number == faults.unplugAtPage) {
        link()->Unplug();
        return;
    }
    if ((code == kReadPage || code == kWritePage) && number == faults.hangUpAtPage) {
        link()->HangUp();
        return;
    }
    if ((code == kReadPage || code == kWritePage) && number == faults.pullAtPage &&
        faults.pullTimes != 0) {
        // The dongle leaves the slot under the command: the adapter finds no dongle for it.
        if (faults.pullTimes > 0) {
            --faults.pullTimes;
        }
        PullDongle(nowUs);
        // Both times are set to now, so the operator plugs the next dongle no sooner than gap ms
        // after this command.
        m_pulledAtUs = nowUs;
        m_emptySeenUs = nowUs;
        Reply(QByteArray(1, static_cast<char>(rcDongleNotConnected)), replyUs);
        return;
    }

    // Copied on every command because each plug creates a new chip without this flag.
    m_chip->busyForever = faults.busyForever;
    // Taken after the chip has started its work, so BusyUntilUs already includes this erase or
    // write. The busy fault can only lengthen the time, never shorten it.
    auto workDone = [&] {
        const quint64 chipDone = m_chip->BusyUntilUs();
        return qMax(chipDone, nowUs + static_cast<quint64>(faults.busyMs) * 1000);
    };

    switch (code) {
        case kCheckState: {
            QByteArray reply(1, static_cast<char>(rcOk));
            // Status rcOk followed by the five geometry bytes as reported, not as the chip was
            // built.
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
            // Checked after the range test, so an out-of-range page is still answered
            // out-of-range.
            if (faults.readStatus >= 0) {
                Reply(QByteArray(1, static_cast<char>(faults.readStatus)), replyUs);
                break;
            }
            QByteArray data = m_chip->Read(number * kPageSize, kPageSize);
            if (number == faults.wrongReadPage && faults.wrongReadTimes != 0) {
                // Every bit of byte 0 is inverted. The counter only runs down from a positive
                // value, so -1 keeps the fault on forever.
                data[0] = static_cast<char>(~static_cast<quint8>(data.at(0)));
                if (faults.wrongReadTimes > 0) {
                    --faults.wrongReadTimes;
                }
            }
            // The counter counts only reads of the flaky page. The 1st, 3rd and 5th reads get bit
            // 0 of byte 0 flipped; the 2nd and 4th are true.
            if (number == faults.flakyPage && m_flakyReads++ % 2 == 0) {
                data[0] = static_cast<char>(static_cast<quint8>(data.at(0)) ^ 0x01);
            }
            // m_noiseReads advances only for reads that pass the page filter, because &&
            // short-circuits. With noise:3 the 3rd and 6th such reads are changed, the first at
            // byte 0 and the second at byte 1.
            if (faults.noiseEvery != 0 && (faults.noisePage < 0 || faults.noisePage == number) &&
                ++m_noiseReads % faults.noiseEvery == 0) {
                // The byte changes on the line, after the chip gave it: a second read of the page
                // gives another byte changed, or none.
                const qsizetype at = static_cast<qsizetype>(m_noiseHits++ % kPageSize);
                data[at] = static_cast<char>(static_cast<quint8>(data.at(at)) ^ 0x5A);
            }
            if (faults.stopAfterBytes >= 0 &&
                (faults.stopAtPage < 0 || faults.stopAtPage == number)) {
                // The reply becomes the status plus at most stopAfterBytes data bytes; a limit of
                // 256 or more changes nothing.
                data.truncate(faults.stopAfterBytes);
            }
            Reply(QByteArray(1, static_cast<char>(rcOk)) + data, replyUs);
            break;
        }
        case kWritePage:
            // Checked before the range test, so even an out-of-range page gets the configured
            // status, and nothing is written.
            if (faults.writeStatus != 0) {
                Reply(QByteArray(1, static_cast<char>(faults.writeStatus)), replyUs);
                break;
            }
            if (number > MaxPage()) {
                Reply(QByteArray(1, static_cast<char>(rcCommandOutOfRange)), replyUs);
                break;
            }
            // CommandLength guarantees that a write command holds 259 bytes, so the 256 data bytes
            // after the 3-byte header are all present.
            m_chip->ProgramPage(number, reinterpret_cast<const quint8*>(command.constData()) + 3,
                                kPageSize, nowUs);
            ReplyAfterWork(nowUs, workDone(), rcOk);
            break;
        default:
            // Unknown command bytes reach here and still count for the activity light.
            Reply(QByteArray(1, static_cast<char>(rcCommandNotSupported)), replyUs);
            break;
    }
    if (memoryCommand) {
        // The activity light stays on while the chip works.
        m_workedOn = true;
        // The light counts as on until the later of now, the chip's busy end and the busy fault's
        // minimum. The operator's quiet period is measured from that moment.
        m_lastMemoryUs = qMax(workDone(), nowUs);
    }
}
