// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleFile.h"

#include <algorithm>
#include <cstring>

#include "EventPump.h"
#include "HexText.h"
#include "InputFile.h"
#include "ProgramState.h"
#include "Reporting.h"
#include "ResultCode.h"
#include "Shell.h"
#include "TargetFile.h"

namespace {

constexpr qint64 kBlockSize = 256;

void Pump(ProgramState& state) {
    if (state.pump != nullptr) {
        state.pump->ProcessEvents();
    }
}

}  // namespace

StreamWait DongleFileWait(ProgramState& state) {
    StreamWait wait;
    wait.pump = state.pump;
    wait.stopRequested = &state.stopRequested;
    wait.silenceMs = kStreamSilenceMs;
    return wait;
}

bool ReportUnreadable(ProgramState& state, Shell& shell, const InputFile& file,
                      const QString& fileName) {
    switch (file.problem()) {
        case InputFile::Problem::Stopped:
            return false;
        case InputFile::Problem::Folder:
            shell.Log(state.Text(QStringLiteral("FileIsFolder")) + fileName);
            break;
        case InputFile::Problem::NoData:
            shell.Log(state.Text(QStringLiteral("FileNoData")) + fileName);
            break;
        default:
            break;
    }
    ReportError(state, shell, rcFileNotOpenable);
    return true;
}

ResultCode LoadDongleFile(ProgramState& state, Shell& shell, const QString& fileName) {
    // Read access alone: a dongle file on a write-protected medium is as good as any other.
    InputFile file(fileName, DongleFileWait(state));
    const auto fail = [&]() {
        const bool reported = ReportUnreadable(state, shell, file, fileName);
        shell.ProgressClear();
        return reported ? rcFileNotOpenable : rcStopped;
    };
    // Too large for the image: nothing beyond the image is touched, and the caller's own report
    // (the file cannot be loaded) follows the line that says why.
    const auto refuse = [&]() {
        shell.Log(state.Text(QStringLiteral("FileTooLarge")) + fileName);
        shell.ProgressClear();
        return rcFileNotReadable;
    };
    if (!file.Open()) {
        return fail();
    }
    const qint64 fileSize = file.Size().value_or(0);
    if (fileSize > MemoryImage::kSize) {
        return refuse();
    }

    shell.Log(state.Text(QStringLiteral("ReadingFile")));
    shell.ProgressStart(static_cast<qint32>(fileSize), true);
    Pump(state);

    quint8* image = state.memoryImage.Data();
    qint64 total = 0;
    char block[kBlockSize];
    for (;;) {
        const qint64 count = file.Read(block, kBlockSize);
        if (count < 0) {
            // A medium that fails after the open is no better than one that cannot be opened.
            return fail();
        }
        if (count == 0) {
            break;
        }
        if (total + count > MemoryImage::kSize) {
            // A file whose size was not known in advance (a pipe, a device, a file still growing).
            return refuse();
        }
        std::memcpy(image + total, block, static_cast<size_t>(count));
        total += count;
        shell.ProgressStep(static_cast<qint32>(total), true);
        Pump(state);
    }

    state.memoryImage.imageMaxAddress = static_cast<qint32>(total) - 1;
    shell.Log(state.Text(QStringLiteral("FileLoaded")) +
              HexAddress(state.memoryImage.imageMaxAddress));
    shell.ProgressClear();
    return rcOk;
}

bool LoadImageFile(ProgramState& state, Shell& shell, const QString& fileName) {
    return LoadDongleFile(state, shell, fileName) == rcOk;
}

bool SaveImageFile(ProgramState& state, Shell& shell, const QString& fileName) {
    const qint32 maxAddress = state.memoryImage.imageMaxAddress;
    const qint64 end = std::clamp<qint64>(maxAddress, 0, MemoryImage::kSize);
    const qint64 fileSize = (end + kBlockSize - 1) / kBlockSize * kBlockSize;

    TargetFile file(fileName, DongleFileWait(state));
    const auto fail = [&]() {
        file.Cancel();
        ReportError(state, shell, rcFileNotWriteable);
        shell.ProgressClear();
        return false;
    };
    if (!file.Open(fileSize)) {
        return fail();
    }
    if (file.mode() == TargetFile::Mode::InPlace) {
        shell.Log(state.Text(QStringLiteral("SaveInPlace")) + fileName);
    }

    shell.Log(state.Text(QStringLiteral("WritingFile")));
    shell.ProgressStart(maxAddress, true);
    Pump(state);

    const quint8* image = state.memoryImage.Data();
    qint64 total = 0;
    for (qint64 position = 0; position < end; position += kBlockSize) {
        if (!file.Write(reinterpret_cast<const char*>(image + position), kBlockSize)) {
            return fail();
        }
        total += kBlockSize;
        shell.ProgressStep(static_cast<qint32>(total), true);
        Pump(state);
    }
    if (!file.Commit()) {
        return fail();
    }

    shell.Log(state.Text(QStringLiteral("FileSaved")) + HexAddress(maxAddress));
    shell.ProgressClear();
    return true;
}
