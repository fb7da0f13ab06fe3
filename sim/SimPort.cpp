// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimPort.h"

#include <algorithm>

#include "SimClock.h"

namespace {

constexpr quint64 kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// A full-speed USB packet of a bridge: 64 bytes, the first two of them its modem status.
constexpr int kUsbPacketBytes = 62;
constexpr quint64 kLowLatencyTimerUs = 1000;

}  // namespace

SimPort::SimPort(std::shared_ptr<SimDevice> device, SimClock& clock, QObject* parent)
    : SerialPort(parent), m_device(std::move(device)), m_clock(clock) {}

SimPort::~SimPort() {
    if (m_open) {
        Close();
    }
}

bool SimPort::Open(const QString& device, qint32 baudRate) {
    if (m_open) {
        Close();
    }
    // A device that vanished from this port does not come back on it.
    if (m_device == nullptr || m_unplugged) {
        return false;
    }
    m_name = device;
    m_baudRate = baudRate;
    m_open = true;
    ++m_openCount;
    m_incoming.clear();
    const quint64 now = m_clock.NowUs();
    m_txDoneUs = now;
    m_txSignalled = true;
    m_rxWireFreeUs = now;
    m_lastIncomingUs = now;
    // Linux raises DTR and RTS when a terminal is opened (at any rate but 0), before the program
    // has done anything with the port.
    m_dtr = m_rts = true;
    m_break = false;
    m_lowLatency = false;
    m_packetBytes = 0;
    m_lastPacketUs = now;
    m_device->Attach(this);
    m_device->OnOpen(baudRate);
    m_device->OnLines(m_dtr, m_rts, m_break, now);
    StartStatusReports();
    return true;
}

void SimPort::SetBridge(const UsbBridge& bridge, quint32 transferUs) {
    m_bridge = bridge;
    m_transferUs = bridge.present ? transferUs : 0;
    // The CH341's driver reads the line control register and writes it back with the break bit.
    m_breakTransfers = bridge.driver == QLatin1String("ch341") ? 2 : 1;
    if (m_open) {
        StartStatusReports();
    }
}

void SimPort::StartStatusReports() {
    if (!StatusCached() || m_unplugged) {
        return;
    }
    // The driver reads the status once when the port opens; the bridge's reports follow.
    const quint64 now = m_clock.NowUs();
    m_cachedDsr = m_device->Dsr(now);
    m_pollOriginUs = m_statusPolledUs = m_linesChangedUs = now;
}

void SimPort::Close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    m_incoming.clear();
    if (!m_unplugged) {
        m_device->OnClose();
    }
}

quint64 SimPort::WireUs(quint64 count) const {
    // Rounded up: the simulated wire is never faster than the real one.
    const quint64 rate = m_paceBaudRate > 0 ? static_cast<quint64>(m_paceBaudRate) : 0;
    return rate > 0 ? (count * kBitsPerByte * 1'000'000 + rate - 1) / rate : 0;
}

bool SimPort::Write(const quint8* data, qint64 count) {
    if (!m_open) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    m_written.append(reinterpret_cast<const char*>(data), count);
    if (m_unplugged) {
        // The driver cannot tell: on a real adapter the bytes vanish into a dead line too.
        return true;
    }
    const quint64 now = m_clock.NowUs();
    const quint64 start = qMax(now, m_txDoneUs);
    m_txDoneUs = start + WireUs(static_cast<quint64>(count));
    // TXD changes the device's state when the bytes arrive, a change like that of a line.
    PollStatus(now);
    m_linesChangedUs = std::max(m_linesChangedUs, m_txDoneUs);
    m_txSignalled = false;
    ScheduleWake(m_txDoneUs);
    // The device hears the bytes when the last one has arrived on its side of the wire.
    m_device->OnReceive(QByteArray(reinterpret_cast<const char*>(data), count), m_txDoneUs);
    return true;
}

qint64 SimPort::Read(quint8* data, qint64 maxCount) {
    if (!m_open) {
        return 0;
    }
    const quint64 now = m_clock.NowUs();
    qint64 n = 0;
    while (n < maxCount && !m_incoming.empty() && m_incoming.front().atUs <= now) {
        data[n++] = m_incoming.front().byte;
        m_incoming.pop_front();
    }
    return n;
}

qint64 SimPort::BytesAvailable() const {
    if (!m_open) {
        return 0;
    }
    const quint64 now = m_clock.NowUs();
    qint64 n = 0;
    for (const Pending& pending : m_incoming) {
        if (pending.atUs > now) {
            break;
        }
        ++n;
    }
    return n;
}

bool SimPort::ChangeLines(bool dtr, bool rts, bool breakOn, int transfers) {
    if (!m_open || m_unplugged) {
        return false;
    }
    if (m_bridge.present) {
        m_lineCalls.transfers += transfers;
        m_clock.PassUs(quint64{m_transferUs} * static_cast<quint64>(transfers - 1));
        m_clock.PassUs(m_transferUs / 2);
    }
    const quint64 now = m_clock.NowUs();
    PollStatus(now);
    m_linesChangedUs = std::max(m_linesChangedUs, now);
    m_dtr = dtr;
    m_rts = rts;
    m_break = breakOn;
    m_device->OnLines(m_dtr, m_rts, m_break, now);
    if (m_bridge.present) {
        m_clock.PassUs(m_transferUs - m_transferUs / 2);
    }
    return true;
}

bool SimPort::SetDtr(bool on) {
    ++m_lineCalls.dtr;
    return ChangeLines(on, m_rts, m_break, 1);
}

bool SimPort::SetRts(bool on) {
    ++m_lineCalls.rts;
    return ChangeLines(m_dtr, on, m_break, 1);
}

bool SimPort::SetBreak(bool on) {
    ++m_lineCalls.breakCalls;
    return ChangeLines(m_dtr, m_rts, on, m_breakTransfers);
}

bool SimPort::Dsr() {
    ++m_lineCalls.dsr;
    if (!m_open || m_unplugged) {
        return false;
    }
    if (StatusCached()) {
        PollStatus(m_clock.NowUs());
        return m_cachedDsr;
    }
    if (!m_bridge.present) {
        return m_device->Dsr(m_clock.NowUs());
    }
    ++m_lineCalls.transfers;
    m_clock.PassUs(m_transferUs / 2);
    const bool dsr = m_device->Dsr(m_clock.NowUs());
    m_clock.PassUs(m_transferUs - m_transferUs / 2);
    return dsr;
}

void SimPort::PollStatus(quint64 nowUs) {
    if (!StatusCached()) {
        return;
    }
    const quint64 interval = std::max<quint64>(m_bridge.statusIntervalUs, 1);
    const quint64 lastPoll = m_pollOriginUs + (nowUs - m_pollOriginUs) / interval * interval;
    // A poll at or before the last change of the lines was taken in when that change was made.
    if (lastPoll <= m_statusPolledUs || lastPoll < m_linesChangedUs) {
        return;
    }
    m_cachedDsr = m_device->Dsr(lastPoll);
    m_statusPolledUs = lastPoll;
}

bool SimPort::TransmitFinished() {
    return m_clock.NowUs() >= m_txDoneUs;
}

bool SimPort::RequestLowLatency() {
    if (!m_open) {
        return false;
    }
    m_lowLatency = true;
    return true;
}

quint64 SimPort::NextDueUs() const {
    quint64 next = 0;
    if (!m_incoming.empty()) {
        next = m_incoming.front().atUs;
    }
    if (!m_txSignalled && (next == 0 || m_txDoneUs < next)) {
        next = m_txDoneUs;
    }
    return next;
}

void SimPort::Wake() {
    m_wakeArmedUs = 0;
    const quint64 now = m_clock.NowUs();
    if (m_open && !m_txSignalled && now >= m_txDoneUs) {
        m_txSignalled = true;
        emit transmitEmpty();
    }
    if (m_open && !m_incoming.empty() && m_incoming.front().atUs <= now) {
        emit readyRead();
    }
    // Whatever is still ahead (the rest of a paced reply, a trickled byte) gets its own wake.
    quint64 next = 0;
    for (const Pending& pending : m_incoming) {
        if (pending.atUs > now) {
            next = pending.atUs;
            break;
        }
    }
    if (!m_txSignalled && m_txDoneUs > now && (next == 0 || m_txDoneUs < next)) {
        next = m_txDoneUs;
    }
    if (next != 0) {
        ScheduleWake(next);
    }
}

void SimPort::ScheduleWake(quint64 atUs) {
    if (m_wakeArmedUs != 0 && m_wakeArmedUs <= atUs) {
        return;
    }
    m_wakeArmedUs = atUs;
    m_clock.WakeAt(atUs, this);
}

quint64 SimPort::NowUs() {
    return m_clock.NowUs();
}

void SimPort::Deliver(const QByteArray& bytes, quint64 atUs) {
    if (!m_open || m_unplugged || bytes.isEmpty()) {
        return;
    }
    quint64 start = qMax(atUs, m_lastIncomingUs);
    if (m_paceBaudRate > 0) {
        start = qMax(start, m_rxWireFreeUs);
    }
    quint64 t = start;
    quint64 count = 0;
    for (const char c : bytes) {
        // With pacing each byte is in once its stop bit is.
        t = start + WireUs(++count);
        PassOn(static_cast<quint8>(c), t);
    }
    m_rxWireFreeUs = t;
    m_lastIncomingUs = t;
}

void SimPort::PassOn(quint8 byte, quint64 arrivedUs) {
    if (m_usbLatencyMs == 0) {
        m_incoming.push_back({arrivedUs, byte});
        ScheduleWake(arrivedUs);
        return;
    }
    // The bridge's timer ticks on from the last packet it sent; at each tick it sends what it has
    // gathered. A byte thus waits for the next tick, or less when its packet fills first.
    const quint64 timerUs =
        m_lowLatency ? kLowLatencyTimerUs : static_cast<quint64>(m_usbLatencyMs) * 1000;
    const auto nextTick = [&](quint64 atUs) {
        const quint64 since = atUs > m_lastPacketUs ? atUs - m_lastPacketUs : 0;
        return m_lastPacketUs + (since + timerUs - 1) / timerUs * timerUs;
    };
    if (m_packetBytes > 0 && arrivedUs > m_packetDueUs) {
        // The packet went at its tick, before this byte came (its bytes carry that time).
        m_lastPacketUs = m_packetDueUs;
        m_packetBytes = 0;
    }
    if (m_packetBytes == 0) {
        m_packetDueUs = std::max(nextTick(arrivedUs), arrivedUs);
    }
    ++m_packetBytes;
    m_incoming.push_back({m_packetDueUs, byte});
    if (m_packetBytes < kUsbPacketBytes) {
        ScheduleWake(m_packetDueUs);
        return;
    }
    // Full: the packet leaves with this byte, before its tick, and the timer starts again.
    const std::size_t packet = std::min<std::size_t>(kUsbPacketBytes, m_incoming.size());
    for (auto it = m_incoming.rbegin(); it != m_incoming.rbegin() + packet; ++it) {
        it->atUs = arrivedUs;
    }
    m_lastPacketUs = arrivedUs;
    m_packetBytes = 0;
    ScheduleWake(arrivedUs);
}

void SimPort::Unplug() {
    m_unplugged = true;
}
