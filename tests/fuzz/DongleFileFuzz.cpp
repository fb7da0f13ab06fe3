// SPDX-License-Identifier: GPL-3.0-or-later
// Dongle file loading on any file: the file lands byte for byte at the start of the image, the
// image is never written beyond its 4 MiB, and imageMaxAddress agrees with the file length. A file
// larger than the image is refused without touching it.
//
// Input: byte 0 chooses the mode. 0x80: bytes 1..2 give k, and the file is 4 MiB - 512 +
// (k % 1024) bytes long (either side of the image size), made of the rest repeated (zeros without
// a rest); such a file costs milliseconds, so only the one value picks it. 0x40: the file does
// not exist at all. Any other value: the rest is the file. With bit 0x20 set as well (0xA0, or
// any value but 0x40 and 0x80 with that bit), the file comes through a pipe instead, as from
// /dev/stdin: read once, its size unknown until its writer ends it.

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <thread>

#include "DongleFile.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ProgramState.h"
#include "QuietShell.h"

namespace {

constexpr qint32 kUntouched = 0x5A5A5A5A;
constexpr quint8 kLargeFile = 0x80;
constexpr quint8 kMissingFile = 0x40;
constexpr quint8 kFromPipe = 0x20;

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
    if ((mode & ~kFromPipe) != kLargeFile) {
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

// Loads `file` through a pipe whose write end a thread feeds; the load opens the read end by name,
// as it opens /dev/stdin.
bool LoadThroughPipe(ProgramState& state, Shell& shell, const QByteArray& file) {
    // A load that refuses the file closes its end early: the writer then gets EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    FUZZ_CHECK(::pipe(fds) == 0);
    std::thread writer([&file, fd = fds[1]]() {
        qsizetype done = 0;
        while (done < file.size()) {
            const ssize_t n =
                ::write(fd, file.constData() + done, static_cast<size_t>(file.size() - done));
            if (n <= 0) {
                break;
            }
            done += n;
        }
        ::close(fd);
    });
    const bool loaded = LoadImageFile(state, shell, QStringLiteral("/proc/self/fd/%1").arg(fds[0]));
    ::close(fds[0]);
    writer.join();
    return loaded;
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
    const bool fromPipe = !missing && (mode & kFromPipe) != 0;
    const QByteArray file = missing ? QByteArray() : FileOf(input, mode);
    if (!missing && !fromPipe) {
        QFile out(fixture.fileName);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
        out.close();
    }

    image.imageMaxAddress = kUntouched;
    const bool loaded =
        fromPipe ? LoadThroughPipe(state, shell, file)
                 : LoadImageFile(state, shell, missing ? fixture.missingName : fixture.fileName);
    const quint8* bytes = image.Data();

    if (missing) {
        FUZZ_CHECK(!loaded && image.imageMaxAddress == kUntouched);
        FUZZ_CHECK(shell.boxes == 1);  // rcFileNotOpenable
        return 0;
    }
    if (file.size() > MemoryImage::kSize) {
        FUZZ_CHECK(!loaded && image.imageMaxAddress == kUntouched);
        FUZZ_CHECK(shell.boxes == 0);  // the caller reports it
        if (fromPipe) {
            // A pipe's size shows only as it is read: the image holds what came before the
            // refusal, and nothing beyond the image was written.
            FUZZ_CHECK(std::memcmp(bytes, file.constData(), MemoryImage::kSize) == 0);
            image.Fill();
        } else {
            FUZZ_CHECK(AllErased(bytes, MemoryImage::kSize));
        }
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
