// SPDX-License-Identifier: GPL-3.0-or-later
// make_sample_dongle: writes the sample dongle file resources/sample.dng.
//
// The file is a formatted ZRC3 machine program dongle in the data-range layout, 192 KiB long:
//   - a 4096-byte header: magic, block size 64 KiB and count 3, type 1 (machine program),
//     description "QV01", machine class "FM200", subclass "STANDARD", program version "V3.07a",
//     program date 08.08.2013 (stored day first as "080813"), active data page 0, dongle ID
//     0x00012A7F; data range 3 is the machine range 0x00001000..0x0002FFFF with the 32-bit sum of
//     its bytes as checksum; range 1 and range 4 are erased (0xFFFFFFFF), range 2 is all zero;
//     every other header byte is erased (0xFF);
//   - the machine range filled with pseudo-random program bytes from a fixed-seed xorshift
//     generator, so the file is the same on every run.
//
// Run from the build tree:  tools/make_sample_dongle <path>/resources/sample.dng
// (without an argument it writes sample.dng in the current folder).

#include <QByteArray>
#include <QFile>
#include <QTextStream>
#include <cstring>

namespace {

constexpr int kHeaderSize = 4096;
constexpr quint32 kMachineStart = 0x00001000;
constexpr quint32 kMachineEnd = 0x0002FFFF;
constexpr int kFileSize = kMachineEnd + 1;

void PutLittle(QByteArray& bytes, int offset, quint32 value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void PutBig(QByteArray& bytes, int offset, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
    }
}

void PutText(QByteArray& bytes, int offset, const char* text) {
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

// One data range: start, end and checksum, big-endian; the fourth word is not used.
void PutRange(QByteArray& bytes, int range, quint32 start, quint32 end, quint32 checksum) {
    const int base = 48 + 16 * (range - 1);
    PutBig(bytes, base, start);
    PutBig(bytes, base + 4, end);
    PutBig(bytes, base + 8, checksum);
}

}  // namespace

int main(int argc, char* argv[]) {
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("sample.dng");
    QByteArray bytes(kFileSize, char(0xFF));

    quint32 state = 0x5EED1234;
    quint32 checksum = 0;
    for (quint32 address = kMachineStart; address <= kMachineEnd; ++address) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const quint8 byte = static_cast<quint8>(state >> 24);
        bytes[static_cast<int>(address)] = static_cast<char>(byte);
        checksum += byte;
    }

    const quint8 magic[4] = {0xBB, 0x51, 0x56, 0xBF};
    std::memcpy(bytes.data(), magic, sizeof magic);
    PutLittle(bytes, 4, 0x10000, 4);  // block size
    PutLittle(bytes, 8, 3, 2);        // block count
    PutLittle(bytes, 10, 1, 2);       // type: machine program
    PutText(bytes, 12, "QV01");
    PutText(bytes, 16, "FM200");
    PutText(bytes, 21, "STANDARD");
    PutText(bytes, 29, "V3.07a");
    PutText(bytes, 35, "080813");
    bytes[41] = 0;  // active data page
    PutBig(bytes, 42, 0x00012A7F);
    PutRange(bytes, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    PutRange(bytes, 2, 0, 0, 0);
    PutRange(bytes, 3, kMachineStart, kMachineEnd, checksum);
    PutRange(bytes, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    static_assert(kMachineStart >= kHeaderSize, "the machine range follows the header");

    QTextStream err(stderr);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != kFileSize) {
        err << "make_sample_dongle: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
