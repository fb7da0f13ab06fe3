// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineDevice.h"

#include <QRegularExpression>
#include <QStringList>

void LineDevice::OnReceive(const QByteArray& bytes, quint64 nowUs) {
    if (m_hungUp) {
        return;
    }
    m_received += bytes.size();
    if (hangUpAfterBytes > 0 && m_received >= hangUpAfterBytes) {
        m_hungUp = true;
        link()->HangUp();
        return;
    }
    if (echo) {
        link()->Deliver(bytes, nowUs);
    }
    if (!noise.isEmpty()) {
        const qsizetype shift = m_bursts++ % noise.size();
        link()->Deliver(noise.mid(shift) + noise.left(shift), nowUs);
    }
}

bool LineDevice::ParseBytes(const QString& text, QByteArray* bytes) {
    bytes->clear();
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 0xFF || part.size() > 2) {
            return false;
        }
        bytes->append(static_cast<char>(value));
    }
    return !bytes->isEmpty();
}
