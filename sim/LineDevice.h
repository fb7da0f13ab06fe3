// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "SimDevice.h"

// Whatever sits on a serial line that is no Ostrabox and no control: nothing at all (a port with
// no cable), a loop-back plug or a modem in echo mode (every byte comes straight back), or a device
// at another line rate, whose replies reach the program as framing-error noise. A device at the
// wrong rate still answers each request it hears, so the noise comes once per burst of bytes the
// program sends. The line may also go away after some bytes: the far end of the terminal closes,
// as a USB adapter does when it is pulled, and the program's reads end in a hang-up.
class LineDevice : public SimDevice {
public:
    bool echo = false;
    // Sent back for every burst of bytes received (empty: nothing), one byte further on each
    // time: noise is never quite the same twice.
    QByteArray noise;
    // The line hangs up once this many bytes have been received (0: never).
    qint64 hangUpAfterBytes = 0;

    void OnReceive(const QByteArray& bytes, quint64 nowUs) override;

    // "FF,F8,00" or "FF F8 00" as bytes; false for anything else.
    static bool ParseBytes(const QString& text, QByteArray* bytes);

private:
    qint64 m_received = 0;
    qsizetype m_bursts = 0;
    bool m_hungUp = false;
};
