// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <vector>

// The one 4 MiB copy of dongle memory (byte i is dongle address i) and the lengths the workflows
// keep beside it. Allocated once for the whole run.
class MemoryImage {
public:
    static constexpr qint32 kSize = 4 * 1024 * 1024;

    MemoryImage() : m_bytes(kSize, 0xFF) {}

    quint8* Data() { return m_bytes.data(); }
    const quint8* Data() const { return m_bytes.data(); }
    void Fill() { std::fill(m_bytes.begin(), m_bytes.end(), quint8{0xFF}); }

    qint32 imageMaxAddress = 0;
    qint32 readLength = 0;
    qint32 writeLength = 0;

private:
    std::vector<quint8> m_bytes;
};
