// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>

// The fuzz input read from the front, so that a seed file reads in the order the target uses it.
// Past the end every byte reads as 0 and every byte string as empty.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_position >= m_size; }
    std::size_t Remaining() const { return m_size - m_position; }

    quint8 Byte() { return Empty() ? quint8{0} : m_data[m_position++]; }

    // Two bytes, high byte first, as a signed number (so negative page numbers come up too).
    qint32 Signed16() {
        const quint8 high = Byte();
        return static_cast<qint16>(static_cast<quint16>(high << 8 | Byte()));
    }

    quint32 Unsigned32() {
        quint32 value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | Byte();
        }
        return value;
    }

    // Up to `count` bytes.
    QByteArray Bytes(std::size_t count) {
        const std::size_t n = std::min(count, Remaining());
        const QByteArray bytes(reinterpret_cast<const char*>(m_data + m_position),
                               static_cast<qsizetype>(n));
        m_position += n;
        return bytes;
    }

    QByteArray Rest() { return Bytes(Remaining()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};
