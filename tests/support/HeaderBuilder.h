// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "DongleHeader.h"
#include "ProgramState.h"

// Builds dongle headers field by field for the tests, the one way every test makes a header:
// erased (0xFF) where nothing was put. Numbers go in as the header keeps them: sizes and table
// pointers little-endian, the dongle ID and the addresses big-endian.
class HeaderBuilder {
public:
    HeaderBuilder() { bytes.fill(0xFF); }
    // The header at the start of `file` (erased where the file is shorter), to change a field.
    static HeaderBuilder Of(const QByteArray& file) {
        HeaderBuilder header;
        std::copy_n(file.constData(), std::min<qsizetype>(file.size(), kHeaderSize),
                    reinterpret_cast<char*>(header.bytes.data()));
        return header;
    }

    HeaderBuilder& Magic() {
        WriteHeaderMagic(bytes);
        return *this;
    }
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
    HeaderBuilder& Type(quint32 type) { return Little(kHeaderTypeOffset, type, 2); }
    // The end address of data range `n` (1 to 4); the largest of them is the highest data address.
    HeaderBuilder& DataRangeEnd(int n, quint32 end) { return Big(48 + 16 * (n - 1) + 4, end); }
    // Range 3: the machine range (or section) that a control is programmed from.
    HeaderBuilder& MachineRange(quint32 start, quint32 end) {
        return Big(kMachineStartOffset, start).Big(kMachineEndOffset, end);
    }

    // A formatted header of the given type with every common field set.
    static HeaderBuilder Formatted(quint32 type) {
        HeaderBuilder header;
        header.Magic()
            .Little(4, 0x10000, 4)
            .Little(8, 3, 2)
            .Type(type)
            .Text(kDescriptionOffset, "QV01")
            .Text(kMachineClassOffset, "FM200")
            .Text(kMachineSubclassOffset, "STANDARD")
            .Text(kProgramVersionOffset, "V3.07a")
            .Byte(41, 2)
            .Big(42, 0x00012A7F);
        return header;
    }

    // A dongle file of `size` bytes that starts with this header (cut where it is shorter) and
    // is erased after it.
    QByteArray File(qint64 size = kHeaderSize) const {
        QByteArray file(reinterpret_cast<const char*>(bytes.data()), kHeaderSize);
        file.resize(size, char(0xFF));
        return file;
    }
    // Writes this header over the start of `file`, as far as the file reaches.
    void Into(QByteArray& file) const {
        const qsizetype reach = std::min<qsizetype>(file.size(), kHeaderSize);
        file.replace(0, reach, File().left(reach));
    }

    HeaderBuffer bytes;
};
