#include "DongleFile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

#include "EventPump.h"
#include "ProgramState.h"
#include "Reporting.h"
#include "ResultCode.h"
#include "Shell.h"

namespace {

constexpr qint64 kBlockSize = 256;

// Addresses and byte counts in the log: upper-case hex, at least six digits; a negative value
// (the -1 of an empty file) shows as its 32-bit pattern.
QString HexCount(qint32 value) {
    return QString::number(static_cast<quint32>(value), 16).toUpper().rightJustified(6, u'0');
}

void Pump(ProgramState& state) {
    if (state.pump != nullptr) {
        state.pump->ProcessEvents();
    }
}

bool FailOpen(ProgramState& state, Shell& shell) {
    ReportError(state, shell, rcFileNotOpenable);
    shell.ProgressClear();
    return false;
}

// Too large for the image: nothing beyond the image is touched, and the caller's own report
// (the file cannot be loaded) is the one the user sees.
bool Refuse(Shell& shell) {
    shell.ProgressClear();
    return false;
}

}  // namespace

bool LoadImageFile(ProgramState& state, Shell& shell, const QString& fileName) {
    // Read access alone: a dongle file on a write-protected medium is as good as any other.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return FailOpen(state, shell);
    }
    const qint64 fileSize = file.size();
    if (fileSize > MemoryImage::kSize) {
        return Refuse(shell);
    }

    shell.Log(state.Text(QStringLiteral("ReadingFile")));
    state.memoryImage.imageMaxAddress = 0;
    shell.ProgressStart(static_cast<qint32>(fileSize), true);
    Pump(state);

    quint8* image = state.memoryImage.Data();
    qint64 total = 0;
    char block[kBlockSize];
    for (;;) {
        const qint64 count = file.read(block, kBlockSize);
        if (count < 0) {
            // A medium that fails after the open is no better than one that cannot be opened.
            return FailOpen(state, shell);
        }
        if (count == 0) {
            break;
        }
        if (total + count > MemoryImage::kSize) {
            // A file whose size was not known in advance (a pipe, a file still growing).
            return Refuse(shell);
        }
        std::memcpy(image + total, block, static_cast<size_t>(count));
        total += count;
        shell.ProgressStep(static_cast<qint32>(total), true);
        Pump(state);
    }
    file.close();

    state.memoryImage.imageMaxAddress = static_cast<qint32>(total) - 1;
    shell.Log(state.Text(QStringLiteral("FileLoaded")) +
              HexCount(state.memoryImage.imageMaxAddress));
    shell.ProgressClear();
    return true;
}

bool SaveImageFile(ProgramState& state, Shell& shell, const QString& fileName) {
    // QSaveFile writes a temporary file in the target's folder and renames it over the target
    // on commit, so an existing dongle file survives any failure on the way.
    QSaveFile file(fileName);
    const auto fail = [&]() {
        file.cancelWriting();
        ReportError(state, shell, rcFileNotWriteable);
        shell.ProgressClear();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        return fail();
    }

    const qint32 maxAddress = state.memoryImage.imageMaxAddress;
    shell.Log(state.Text(QStringLiteral("WritingFile")));
    shell.ProgressStart(maxAddress, true);
    Pump(state);

    const quint8* image = state.memoryImage.Data();
    const qint64 end = std::min<qint64>(maxAddress, MemoryImage::kSize);
    qint64 total = 0;
    for (qint64 position = 0; position < end; position += kBlockSize) {
        const qint64 written =
            file.write(reinterpret_cast<const char*>(image + position), kBlockSize);
        if (written != kBlockSize) {
            return fail();
        }
        total += written;
        shell.ProgressStep(static_cast<qint32>(total), true);
        Pump(state);
    }
    // The last buffered bytes go out inside commit, which renames the file over the target even
    // when they could not all be written (a disk that fills up in the last block); writing them
    // out first is the only way to hear of it.
    if (!file.flush() || !file.commit()) {
        return fail();
    }

    shell.Log(state.Text(QStringLiteral("FileSaved")) + HexCount(maxAddress));
    shell.ProgressClear();
    return true;
}
