// Dongle file loading on any file: the file lands byte for byte at the start of the image, the
// image is never written beyond its 4 MiB, and imageMaxAddress agrees with the file length. A file
// larger than the image is refused without touching it.
//
// Input: byte 0 chooses the mode. 0x80: bytes 1..2 give k, and the file is 4 MiB - 512 +
// (k % 1024) bytes long (either side of the image size), made of the rest repeated (zeros without
// a rest); such a file costs milliseconds, so only the one value picks it. 0x40: the file does
// not exist at all. Any other value: the rest is the file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

#include "DongleFile.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ProgramState.h"
#include "QuietShell.h"

namespace {

constexpr qint32 kUntouched = 0x5A5A5A5A;
constexpr quint8 kLargeFile = 0x80;
constexpr quint8 kMissingFile = 0x40;

struct Fixture {
    QTemporaryDir folder;
    QString fileName = folder.filePath(QStringLiteral("fuzz.dng"));
    QString missingName = folder.filePath(QStringLiteral("missing.dng"));
    ProgramState state;
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

QByteArray FileOf(FuzzInput& input, quint8 mode) {
    if (mode != kLargeFile) {
        return input.Rest();
    }
    const quint32 k = static_cast<quint16>(input.Signed16()) % 1024;
    const qsizetype size = MemoryImage::kSize - 512 + static_cast<qsizetype>(k);
    const QByteArray pattern = input.Rest();
    if (pattern.isEmpty()) {
        return QByteArray(size, '\0');
    }
    return pattern.repeated(size / pattern.size() + 1).left(size);
}

bool AllErased(const quint8* from, qsizetype count) {
    return std::all_of(from, from + count, [](quint8 b) { return b == 0xFF; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& fixture = TheFixture();
    FUZZ_CHECK(fixture.folder.isValid());
    ProgramState& state = fixture.state;
    MemoryImage& image = state.memoryImage;
    QuietShell shell;

    FuzzInput input(data, size);
    const quint8 mode = input.Byte();
    const bool missing = mode == kMissingFile;
    const QByteArray file = missing ? QByteArray() : FileOf(input, mode);
    if (!missing) {
        QFile out(fixture.fileName);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
        out.close();
    }

    image.imageMaxAddress = kUntouched;
    const bool loaded =
        LoadImageFile(state, shell, missing ? fixture.missingName : fixture.fileName);
    const quint8* bytes = image.Data();

    if (missing) {
        FUZZ_CHECK(!loaded && image.imageMaxAddress == kUntouched);
        FUZZ_CHECK(shell.boxes == 1);  // rcFileNotOpenable
        return 0;
    }
    if (file.size() > MemoryImage::kSize) {
        FUZZ_CHECK(!loaded && image.imageMaxAddress == kUntouched);
        FUZZ_CHECK(AllErased(bytes, MemoryImage::kSize));
        return 0;
    }

    FUZZ_CHECK(loaded);
    FUZZ_CHECK(image.imageMaxAddress == file.size() - 1);
    FUZZ_CHECK(std::memcmp(bytes, file.constData(), static_cast<size_t>(file.size())) == 0);
    // What the file did not supply stays erased.
    const qsizetype tail = std::min<qsizetype>(MemoryImage::kSize - file.size(), 4096);
    FUZZ_CHECK(AllErased(bytes + file.size(), tail));

    // Erased again for the next input, as the workflows do before every load.
    std::fill_n(image.Data(), file.size(), quint8{0xFF});
    return 0;
}
