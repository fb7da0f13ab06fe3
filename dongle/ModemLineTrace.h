// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class SerialPort;

// The directly wired dongle's lines in the marquell.wire trace. The changes of DTR and RTS that
// frame commands and power the dongle are a line each; the clock's own changes of DTR and break
// and its reads of DSR are not (a page is 2048 bits), but the bytes they carry are: the bytes
// clocked out in a row make one line ("> 03 01 02 00"), the bytes clocked in another
// ("< 20 20 14"), each written when the run ends, so that a page read is one line. A run of
// eight or more equal bytes is written once with its count ("FF x256"), so that the status
// polled through a long erase stays one short line.
//
// Nothing is looked at or kept while the trace is off, apart from a test of one flag for each
// byte: the driver asks whether the trace is on once at the start of each operation (Begin), so
// that the clock's bits never pay for it.
class ModemLineTrace {
public:
    explicit ModemLineTrace(const SerialPort& port) : m_port(port) {}

    // Looks whether the trace is on; it stays so until the next Begin.
    void Begin();

    // A byte the clock has sent (`in` false), or the byte it read back (sending 0xFF, as every
    // read does); `refused` counts the port's refusals of the clock's line calls for it, which
    // end the bytes' line.
    void Byte(quint8 value, bool in, int refused) {
        if (m_on) {
            Gather(value, in, refused);
        }
    }
    // A line of its own, after the bytes gathered before it: "DTR on (select)", with " refused"
    // where the port refused the change.
    void Line(const QString& text, bool done = true);
    // Writes the bytes gathered so far as their line.
    void Flush();

private:
    void Gather(quint8 value, bool in, int refused);

    const SerialPort& m_port;
    bool m_on = false;
    bool m_in = false;
    QByteArray m_bytes;
    qint64 m_refused = 0;
};
