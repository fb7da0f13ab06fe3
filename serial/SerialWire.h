// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <optional>

class EventPump;
class SerialPort;

// Every byte out and in, every discarded byte and every timeout of the byte protocols, with a
// timestamp: QT_LOGGING_RULES="marquell.wire.debug=true" turns the trace on.
Q_DECLARE_LOGGING_CATEGORY(lcWire)

// The timestamp every line of the trace starts with: seconds since its first line, to the
// microsecond.
QString WireStamp();

// How the byte protocols (Ostrabox, ZRC3 control) use a port: open and settle, write, wait for a
// byte or a reply with a deadline, drop what came unasked, close. One home for these waits, so
// that each driver keeps only its protocol, and one place that traces the wire.
class SerialWire {
public:
    // How a wait ended.
    enum class Wait { Received, TimedOut, Stopped, HungUp };
    // Asked while a wait goes on; true ends it with Wait::Stopped.
    using StopQuery = std::function<bool()>;

    SerialWire(SerialPort& port, EventPump& pump);

    SerialPort& Port() const { return m_port; }

    // Opens `device` at `baudRate` and lets pending events be handled `settlePasses` times, so
    // that the window stays alive while a USB adapter settles; then drops whatever the device
    // sent before this opening. False when the port cannot be opened.
    bool Open(const QString& device, qint32 baudRate, int settlePasses);
    // Handles events `settlePasses` times before and after closing the port.
    void Close(int settlePasses);

    bool Write(const quint8* data, qint64 count);
    bool WriteByte(quint8 value) { return Write(&value, 1); }

    // Every wait below also ends, as stopped, once the pump's waits were stopped (a request to
    // stop at once); WaitsStopped() tells a false return of ReadExactly or WaitForByte apart.
    bool WaitsStopped() const;

    // One byte, handling events while it waits. Ends with TimedOut once the clock has passed
    // `deadlineMs` and the port has been looked at once more; with Stopped as soon as `stop`
    // says so.
    Wait ReadByte(quint8& value, quint64 deadlineMs, const StopQuery& stop = {});
    // Consumes bytes equal to `skip` as they arrive, each one granting another `gapMs`, and
    // hands back the first other byte. Nothing piles up however fast the device repeats `skip`:
    // every byte is taken off the port as it is looked at.
    Wait ReadByteSkipping(quint8 skip, quint8& value, quint64 gapMs, const StopQuery& stop = {});
    // Exactly `count` bytes; false when a gap between them (or before the first) exceeds `gapMs`,
    // or the line hung up. `received`, where given, counts the bytes that came.
    bool ReadExactly(quint8* data, qint64 count, quint64 gapMs, qint64* received = nullptr);
    // The port's line went away (see SerialPort::HungUp); every wait ends at once then.
    bool HungUp() const;
    // Waits for `expected` until `deadlineMs`, dropping every other byte. Events are handled only
    // while nothing is waiting on the port.
    bool WaitForByte(quint8 expected, quint64 deadlineMs);

    // Drops the bytes waiting now; returns how many there were.
    qint64 DiscardPending();
    // Drops whatever arrives during the next `ms` milliseconds.
    void DiscardFor(quint32 ms);

private:
    std::optional<Wait> EndOrWait(quint64 startMs, quint64 deadlineMs, const StopQuery& stop);

    SerialPort& m_port;
    EventPump& m_pump;
};
