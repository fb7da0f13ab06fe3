#include "SimPort.h"

#include "SimClock.h"

namespace {

constexpr quint64 kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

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
    m_dtr = m_rts = m_break = false;
    m_device->Attach(this);
    m_device->OnOpen(baudRate);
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
        // With pacing each byte is readable once its stop bit is in.
        t = start + WireUs(++count);
        m_incoming.push_back({t, static_cast<quint8>(c)});
    }
    const quint64 first = start + WireUs(1);
    m_rxWireFreeUs = t;
    m_lastIncomingUs = t;
    // Wake at the first byte of the batch; Wake re-arms for the rest.
    ScheduleWake(first);
}

void SimPort::Unplug() {
    m_unplugged = true;
}
