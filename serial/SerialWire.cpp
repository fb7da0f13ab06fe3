// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialWire.h"

#include <QElapsedTimer>

#include "EventPump.h"
#include "SerialPort.h"

Q_LOGGING_CATEGORY(lcWire, "marquell.wire", QtWarningMsg)

namespace {

// Bytes consumed in one go before events are handled again: a device that floods the line must
// not keep Cancel from being seen.
constexpr int kBatch = 4096;
// A device that never stops sending must not keep an opening or a command from going on; what
// is left is looked at by the protocol.
constexpr qint64 kMostDiscarded = 64 * 1024;

QString HexBytes(const quint8* data, qint64 count) {
    return QByteArray(reinterpret_cast<const char*>(data), count).toHex(' ').toUpper();
}

// "18 x4096" for a run of one value, which is what a busy adapter sends.
QString Run(quint8 value, qint64 count) {
    const QString hex = HexBytes(&value, 1);
    return count == 1 ? hex : hex + QStringLiteral(" x") + QString::number(count);
}

}  // namespace

// The gaps between the lines are what a field engineer looks at.
QString WireStamp() {
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    const qint64 us = clock.nsecsElapsed() / 1000;
    return QStringLiteral("%1.%2").arg(us / 1'000'000).arg(us % 1'000'000, 6, 10, QLatin1Char('0'));
}

SerialWire::SerialWire(SerialPort& port, EventPump& pump) : m_port(port), m_pump(pump) {}

bool SerialWire::Open(const QString& device, qint32 baudRate, int settlePasses) {
    const bool opened = m_port.Open(device, baudRate);
    if (opened) {
        qCDebug(lcWire).noquote() << WireStamp() << device << "open at" << baudRate << "baud";
    } else {
        qCDebug(lcWire).noquote() << WireStamp() << device << "cannot be opened";
    }
    for (int i = 0; i < settlePasses; ++i) {
        m_pump.ProcessEvents();
    }
    if (opened) {
        // Whatever the device sent before this opening belongs to an earlier conversation.
        DiscardPending();
    }
    return opened;
}

void SerialWire::Close(int settlePasses) {
    for (int i = 0; i < settlePasses; ++i) {
        m_pump.ProcessEvents();
    }
    qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << "close";
    m_port.Close();
    for (int i = 0; i < settlePasses; ++i) {
        m_pump.ProcessEvents();
    }
}

bool SerialWire::Write(const quint8* data, qint64 count) {
    const bool written = m_port.Write(data, count);
    if (lcWire().isDebugEnabled()) {
        qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << ">"
                                  << HexBytes(data, count) +
                                         (written ? QString() : QStringLiteral(" (refused)"));
    }
    return written;
}

bool SerialWire::WaitsStopped() const {
    return m_pump.WaitsStopped();
}

// Ends a wait that received nothing when the user stopped it or its deadline passed; otherwise
// sleeps until the port has bytes or the deadline comes.
std::optional<SerialWire::Wait> SerialWire::EndOrWait(quint64 startMs, quint64 deadlineMs,
                                                      const StopQuery& stop) {
    if ((stop && stop()) || m_pump.WaitsStopped()) {
        qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << "wait stopped by the user";
        return Wait::Stopped;
    }
    if (m_port.HungUp()) {
        qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << "hung up after"
                                  << m_pump.NowMs() - startMs << "ms";
        return Wait::HungUp;
    }
    if (m_pump.NowMs() > deadlineMs) {
        qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << "timeout: no byte within"
                                  << m_pump.NowMs() - startMs << "ms";
        return Wait::TimedOut;
    }
    m_pump.WaitUntil(deadlineMs + 1, &m_port);
    return std::nullopt;
}

SerialWire::Wait SerialWire::ReadByte(quint8& value, quint64 deadlineMs, const StopQuery& stop) {
    const quint64 startMs = m_pump.NowMs();
    for (;;) {
        m_pump.ProcessEvents();
        if (m_port.Read(&value, 1) == 1) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "<" << HexBytes(&value, 1);
            return Wait::Received;
        }
        if (const std::optional<Wait> end = EndOrWait(startMs, deadlineMs, stop)) {
            return *end;
        }
    }
}

SerialWire::Wait SerialWire::ReadByteSkipping(quint8 skip, quint8& value, quint64 gapMs,
                                              const StopQuery& stop) {
    quint64 startMs = m_pump.NowMs();
    quint64 deadlineMs = startMs + gapMs;
    for (;;) {
        m_pump.ProcessEvents();
        qint64 skipped = 0;
        bool received = false;
        while (skipped < kBatch && m_port.Read(&value, 1) == 1) {
            if (value != skip) {
                received = true;
                break;
            }
            ++skipped;
        }
        if (skipped > 0 && lcWire().isDebugEnabled()) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "<" << Run(skip, skipped);
        }
        if (received) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "<" << HexBytes(&value, 1);
            return Wait::Received;
        }
        if (skipped > 0) {
            startMs = m_pump.NowMs();
            deadlineMs = startMs + gapMs;
        }
        if (const std::optional<Wait> end = EndOrWait(startMs, deadlineMs, stop)) {
            return *end;
        }
    }
}

bool SerialWire::ReadExactly(quint8* data, qint64 count, quint64 gapMs, qint64* got) {
    qint64 received = 0;
    const auto keep = [&received, got] {
        if (got != nullptr) {
            *got = received;
        }
    };
    quint64 startMs = m_pump.NowMs();
    quint64 deadlineMs = startMs + gapMs;
    for (;;) {
        m_pump.ProcessEvents();
        const qint64 n = m_port.Read(data + received, count - received);
        if (n > 0) {
            if (lcWire().isDebugEnabled()) {
                qCDebug(lcWire).noquote()
                    << WireStamp() << m_port.Device() << "<" << HexBytes(data + received, n);
            }
            received += n;
            startMs = m_pump.NowMs();
            deadlineMs = startMs + gapMs;
            if (received >= count) {
                keep();
                return true;
            }
            continue;
        }
        if (m_pump.WaitsStopped()) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "wait stopped by the user," << received << "of"
                << count << "bytes came";
            keep();
            return false;
        }
        if (m_port.HungUp()) {
            qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << "hung up," << received
                                      << "of" << count << "bytes came";
            keep();
            return false;
        }
        if (m_pump.NowMs() > deadlineMs) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "timeout: no byte within"
                << m_pump.NowMs() - startMs << "ms," << received << "of" << count << "bytes came";
            keep();
            return false;
        }
        m_pump.WaitUntil(deadlineMs + 1, &m_port);
    }
}

bool SerialWire::WaitForByte(quint8 expected, quint64 deadlineMs) {
    const quint64 startMs = m_pump.NowMs();
    for (;;) {
        quint8 value = 0;
        while (m_port.Read(&value, 1) == 1) {
            if (value == expected) {
                qCDebug(lcWire).noquote()
                    << WireStamp() << m_port.Device() << "<" << HexBytes(&value, 1);
                return true;
            }
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "< " + HexBytes(&value, 1) << "(dropped)";
        }
        if (m_pump.WaitsStopped()) {
            return false;
        }
        if (m_port.HungUp() || m_pump.NowMs() > deadlineMs) {
            qCDebug(lcWire).noquote()
                << WireStamp() << m_port.Device() << "timeout: no" << HexBytes(&expected, 1)
                << "within" << m_pump.NowMs() - startMs << "ms";
            return false;
        }
        m_pump.WaitUntil(deadlineMs + 1, &m_port);
    }
}

bool SerialWire::HungUp() const {
    return m_port.HungUp();
}

qint64 SerialWire::DiscardPending() {
    quint8 buffer[256];
    qint64 total = 0;
    while (total < kMostDiscarded) {
        const qint64 n = m_port.Read(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        if (lcWire().isDebugEnabled()) {
            qCDebug(lcWire).noquote() << WireStamp() << m_port.Device()
                                      << "< " + HexBytes(buffer, n) << "(unasked, dropped)";
        }
        total += n;
    }
    return total;
}

void SerialWire::DiscardFor(quint32 ms) {
    const quint64 deadlineMs = m_pump.NowMs() + ms;
    for (;;) {
        DiscardPending();
        if (m_port.HungUp() || m_pump.NowMs() > deadlineMs || m_pump.WaitsStopped()) {
            return;
        }
        m_pump.WaitUntil(deadlineMs + 1, &m_port);
    }
}
