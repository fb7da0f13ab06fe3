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
    return true;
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

bool SimPort::SetDtr(bool on) {
    ++m_lineCalls.dtr;
    if (!m_open || m_unplugged) {
        return false;
    }
    m_dtr = on;
    m_device->OnLines(m_dtr, m_rts, m_break, m_clock.NowUs());
    return true;
}

bool SimPort::SetRts(bool on) {
    ++m_lineCalls.rts;
    if (!m_open || m_unplugged) {
        return false;
    }
    m_rts = on;
    m_device->OnLines(m_dtr, m_rts, m_break, m_clock.NowUs());
    return true;
}

bool SimPort::SetBreak(bool on) {
    ++m_lineCalls.breakCalls;
    if (!m_open || m_unplugged) {
        return false;
    }
    m_break = on;
    m_device->OnLines(m_dtr, m_rts, m_break, m_clock.NowUs());
    return true;
}

bool SimPort::Dsr() {
    ++m_lineCalls.dsr;
    if (!m_open || m_unplugged) {
        return false;
    }
    return m_device->Dsr(m_clock.NowUs());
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
