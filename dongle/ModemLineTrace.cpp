// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModemLineTrace.h"

#include <QStringList>

#include "SerialPort.h"
#include "SerialWire.h"

namespace {

// Runs of equal bytes at least this long are written once with their count.
constexpr qsizetype kRunShown = 8;

// Upper-case hex, "FF x256" for a run.
QString Hex(const QByteArray& bytes) {
    QStringList parts;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype end = i + 1;
        while (end < bytes.size() && bytes.at(end) == bytes.at(i)) {
            ++end;
        }
        const QString hex = QString::fromLatin1(bytes.mid(i, 1).toHex().toUpper());
        if (end - i >= kRunShown) {
            parts << hex + QStringLiteral(" x") + QString::number(end - i);
        } else {
            for (qsizetype k = i; k < end; ++k) {
                parts << hex;
            }
        }
        i = end;
    }
    return parts.join(u' ');
}

}  // namespace

void ModemLineTrace::Begin() {
    m_on = lcWire().isDebugEnabled();
    if (!m_on) {
        m_bytes.clear();
        m_refused = 0;
    }
}

void ModemLineTrace::Gather(quint8 value, bool in, int refused) {
    if (!m_bytes.isEmpty() && in != m_in) {
        Flush();
    }
    m_in = in;
    m_bytes.append(static_cast<char>(value));
    m_refused += refused;
}

void ModemLineTrace::Line(const QString& text, bool done) {
    if (!m_on) {
        return;
    }
    Flush();
    qCDebug(lcWire).noquote() << WireStamp() << m_port.Device()
                              << (done ? text : text + QStringLiteral(" refused"));
}

void ModemLineTrace::Flush() {
    if (!m_on || m_bytes.isEmpty()) {
        return;
    }
    QString line = (m_in ? QStringLiteral("< ") : QStringLiteral("> ")) + Hex(m_bytes);
    if (m_refused > 0) {
        line += QStringLiteral(" (%1 line changes refused)").arg(m_refused);
    }
    qCDebug(lcWire).noquote() << WireStamp() << m_port.Device() << line;
    m_bytes.clear();
    m_refused = 0;
}
