// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <bitset>

#include "FuzzInput.h"
#include "SimDevice.h"

// A device on a byte protocol (an Ostrabox, a ZRC3 control) whose every answer comes from the fuzz
// input. Each write the program makes is answered by the next reply of the script:
//
//   c (c & 0x80)  no answer to this write nor to the next c & 0x7F writes (the loaders write
//                 hundreds of single bytes that a device does not answer)
//   c             c & 0x07 chunks follow, each: delay d, length n, n bytes. A chunk reaches the
//                 program d * d milliseconds after the one before it (the first after the write),
//                 so gaps from nothing up to 65 s come up, either side of every timeout.
//
// An exhausted input answers nothing, so every wait ends in its timeout.
class ScriptedReplies : public SimDevice {
public:
    explicit ScriptedReplies(FuzzInput& input) : m_input(input) {}

    void OnReceive(const QByteArray& bytes, quint64 nowUs) override {
        written += bytes;
        if (m_silentWrites > 0) {
            --m_silentWrites;
            return;
        }
        if (m_input.Empty()) {
            return;
        }
        const quint8 c = m_input.Byte();
        if ((c & 0x80) != 0) {
            m_silentWrites = c & 0x7F;
            return;
        }
        quint64 at = nowUs;
        for (int chunk = 0; chunk < (c & 0x07); ++chunk) {
            const quint64 delay = m_input.Byte();
            const QByteArray reply = m_input.Bytes(m_input.Byte());
            at += delay * delay * 1000;
            for (const char byte : reply) {
                sent.set(static_cast<quint8>(byte));
            }
            link()->Deliver(reply, at);
        }
    }

    // Every byte value the device has sent so far, and everything it heard.
    std::bitset<256> sent;
    QByteArray written;

private:
    FuzzInput& m_input;
    int m_silentWrites = 0;
};
