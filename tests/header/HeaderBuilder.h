// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>

#include "ProgramState.h"

// Builds dongle headers field by field for the tests: erased (0xFF) where nothing was put.
class HeaderBuilder {
public:
    HeaderBuilder() { bytes.fill(0xFF); }

    HeaderBuilder& Magic() { return Byte(0, 0xBB).Byte(1, 'Q').Byte(2, 'V').Byte(3, 0xBF); }
    HeaderBuilder& Byte(int offset, quint8 value) {
        bytes[static_cast<size_t>(offset)] = value;
        return *this;
    }
    HeaderBuilder& Little(int offset, quint32 value, int width) {
        for (int i = 0; i < width; ++i) {
            Byte(offset + i, static_cast<quint8>(value >> (8 * i)));
        }
        return *this;
    }
    HeaderBuilder& Big(int offset, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            Byte(offset + i, static_cast<quint8>(value >> (8 * (3 - i))));
        }
        return *this;
    }
    HeaderBuilder& Text(int offset, const char* text) {
        std::memcpy(bytes.data() + offset, text, std::strlen(text));
        return *this;
    }
    HeaderBuilder& Type(quint32 type) { return Little(10, type, 2); }

    // A formatted header of the given type with every common field set.
    static HeaderBuilder Formatted(quint32 type) {
        HeaderBuilder header;
        header.Magic()
            .Little(4, 0x10000, 4)
            .Little(8, 3, 2)
            .Type(type)
            .Text(12, "QV01")
            .Text(16, "FM200")
            .Text(21, "STANDARD")
            .Text(29, "V3.07a")
            .Byte(41, 2)
            .Big(42, 0x00012A7F);
        return header;
    }

    HeaderBuffer bytes;
};
