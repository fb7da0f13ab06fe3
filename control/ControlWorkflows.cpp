// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlWorkflows.h"

#include <algorithm>
#include <array>

#include "DisplayWidth.h"
#include "DongleFile.h"
#include "DongleHeader.h"
#include "EventPump.h"
#include "FileChoice.h"
#include "HeaderDecoder.h"
#include "HeaderWorkflows.h"
#include "HexText.h"
#include "ProgramState.h"
#include "Reporting.h"
#include "Shell.h"
#include "ZRC3Driver.h"

namespace {

// Header types 4 and 5 use the section layout, which carries no machine range for a control.
constexpr quint32 kFirstSectionType = 4;
constexpr quint32 kLastSectionType = 5;
constexpr quint32 kBlockSize = 32;

QString Text(const ProgramState& state, const char* key) {
    return state.Text(QLatin1String(key));
}

// Logs a text and shows it in an error box.
void LogError(ProgramState& state, Shell& shell, const QString& text) {
    shell.Log(text);
    shell.Ask(Text(state, "Error"), text, MessageIcon::Error, MessageButtons::Ok);
}

bool AskPlugInControl(ProgramState& state, Shell& shell) {
    return shell.Ask(Text(state, "Confirm"), Text(state, "PlugInControl"), MessageIcon::Question,
                     MessageButtons::OkCancel) == MessageAnswer::Ok;
}

void ShowDisconnectHint(ProgramState& state, Shell& shell) {
    shell.Ask(Text(state, "Information"), Text(state, "DiscconnectInControl"),
              MessageIcon::Information, MessageButtons::Ok);
}

// Search, then both loaders. True with the main loader running; otherwise `outcome` says why not
// and the log has said so.
bool ConnectControl(ProgramState& state, Shell& shell, ControlOutcome& outcome) {
    TZRC3Driver& driver = *state.controlDriver;
    outcome.search = driver.Open(shell, state);
    if (outcome.search != rcDongleNotConnected) {
        state.savedComPort = driver.GetComPort();
    }
    if (outcome.search != rcOk) {
        LogError(state, shell, Text(state, "NoControl"));
        outcome.failure = outcome.search;
        return false;
    }
    shell.Log(Text(state, "Send Preloader"));
    outcome.step = driver.PreLoaderSenden();
    if (outcome.step != TZRC3Driver::rcPreLoaderOk) {
        shell.Log(Text(state, "Preloader error"));
        outcome.failure = outcome.step;
        return false;
    }
    shell.Log(Text(state, "Send Hauptloader"));
    outcome.step = driver.HauptLoaderSenden();
    if (outcome.step != TZRC3Driver::rcMainLoaderOk) {
        shell.Log(Text(state, "Hauptloader error"));
        outcome.failure = outcome.step;
        return false;
    }
    return true;
}

// A file is programmed only when its header names a ZRC3 program. A header without the magic, or
// in the section layout, leaves the control type and the range of the header decoded before it;
// programming the control over that stale range would write whatever the file holds there, so
// such files are refused like a file for another control.
bool IsFileForThisControl(const ProgramState& state) {
    if (!HasHeaderMagic(state.headerBuffer)) {
        return false;
    }
    const quint32 type = ReadHeaderNumber(state.headerBuffer, kHeaderTypeOffset, 2, false);
    if (type >= kFirstSectionType && type <= kLastSectionType) {
        return false;
    }
    return state.controlTypeCode == 0;
}

// Whether the file's machine range holds something to program. An empty range, one whose start
// lies above its end, one reaching beyond the end of the file, or a file that is only a header
// would leave the control erased and blank after "Control is ready!": such files are refused
// before the control is touched, with what is wrong with them.
bool IsRangeProgrammable(ProgramState& state, Shell& shell) {
    const quint32 start = state.machineStartAddress;
    const quint32 end = state.machineEndAddress;
    const qint64 fileSize = qint64{state.memoryImage.imageMaxAddress} + 1;
    const QString range = HexAddress(start) + QStringLiteral(" .. ") + HexAddress(end);
    QString problem;
    if (fileSize <= kHeaderSize) {
        problem = Text(state, "FileOnlyHeader");
    } else if (start == end) {
        problem = Text(state, "RangeEmpty") + range;
    } else if (start > end) {
        problem = Text(state, "RangeReversed") + range;
    } else if (end > fileSize) {
        problem = Text(state, "RangeBeyondFile") + HexAddress(end) + QStringLiteral(" / ") +
                  HexAddress(static_cast<quint64>(fileSize));
    }
    if (problem.isEmpty()) {
        return true;
    }
    LogError(state, shell, problem);
    return false;
}

}  // namespace

ControlOutcome RunReadControlInfo(ProgramState& state, Shell& shell) {
    ControlOutcome outcome;
    state.controlTypeCode = 0;
    TZRC3Driver& driver = *state.controlDriver;
    const auto finish = [&]() {
        driver.Close();
        if (outcome.search == rcOk) {
            ShowDisconnectHint(state, shell);
        }
        return outcome;
    };

    if (!AskPlugInControl(state, shell)) {
        outcome.failure = rcStopped;
        return finish();
    }
    if (!ConnectControl(state, shell, outcome)) {
        return finish();
    }
    shell.Log(Text(state, "ReadVersionsinfoZRC"));
    outcome.step = driver.GetOldVersionData(state.headerBuffer);
    if (outcome.step != TZRC3Driver::rcVersionDataOk) {
        outcome.failure = outcome.step;
        return finish();
    }
    ShowHeader(state, shell, Text(state, "CurrentContentControl"));
    shell.Log(Text(state, "ActionFinished"));
    outcome.completed = true;
    return finish();
}

ControlOutcome RunWriteControl(ProgramState& state, Shell& shell, const QString& fileName) {
    ControlOutcome outcome;
    TZRC3Driver& driver = *state.controlDriver;
    const auto finish = [&]() {
        state.exitCode = outcome.search;
        driver.Close();
        if (outcome.search == rcOk && outcome.step != TZRC3Driver::rcBlockWriteOk) {
            ShowDisconnectHint(state, shell);
        }
        return outcome;
    };

    if (!ChooseSourceFile(state, shell, fileName)) {
        outcome.failure = rcStopped;
        return finish();
    }

    // The file is read once, here, and its header taken from the image that is programmed: a
    // pipe cannot be read a second time, and a file that changes meanwhile must not give a header
    // of one content and a program of another. A file that cannot be loaded is refused before the
    // control is asked for.
    state.memoryImage.Fill();
    const ResultCode loaded = LoadDongleFile(state, shell, state.lastOpenFileName);
    if (loaded != rcOk) {
        if (loaded == rcFileNotReadable) {
            ReportError(state, shell, rcFileNotReadable);
        }
        outcome.failure = loaded;
        return finish();
    }
    std::copy_n(state.memoryImage.Data(), kHeaderSize, state.headerBuffer.begin());
    ShowHeader(state, shell, Text(state, "HeaderInfoFile"));
    shell.Log(Text(state, "ActionFinished"));

    if (!IsFileForThisControl(state)) {
        LogError(state, shell, JoinSentences(Text(state, "WrongControl"), Text(state, "NoVORIRI")));
        outcome.failure = rcDongleNotValid;
        return finish();
    }
    if (!IsRangeProgrammable(state, shell)) {
        outcome.failure = rcFileNotReadable;
        return finish();
    }

    if (!AskPlugInControl(state, shell)) {
        outcome.failure = rcStopped;
        return finish();
    }
    if (!ConnectControl(state, shell, outcome)) {
        return finish();
    }

    shell.Log(Text(state, "ReadVersionsinfoZRC"));
    outcome.step = driver.GetOldVersionData(state.headerBuffer);
    // A control whose version block cannot be read is programmed all the same: it may hold no
    // program that answers, which is when it most needs one.
    if (outcome.step == TZRC3Driver::rcVersionDataOk) {
        ShowHeader(state, shell, Text(state, "CurrentContentControl"));
        if (shell.Ask(Text(state, "Confirm"), Text(state, "AskControlEraseAllowed"),
                      MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
            state.stopRequested = true;
            outcome.failure = rcStopped;
            return finish();
        }
    }

    const quint64 t0 = state.pump->NowMs();
    shell.Log(Text(state, "ControlErasing"));
    outcome.step = driver.Erase();
    if (outcome.step != TZRC3Driver::rcControlEraseOk) {
        LogError(state, shell, Text(state, "ErrorErasing"));
        outcome.failure = outcome.step;
        return finish();
    }

    shell.Log(Text(state, "ControlDownload"));
    outcome.step = WriteControlMemory(state, shell);
    if (outcome.step != TZRC3Driver::rcBlockWriteOk) {
        LogError(state, shell, Text(state, "ErrorWriting"));
        outcome.failure = outcome.step;
        return finish();
    }

    shell.Log(Text(state, "RequiredTime") + QString::number((state.pump->NowMs() - t0) / 1000) +
              QStringLiteral(" sec"));
    shell.Log(Text(state, "ActionFinished"));
    shell.Ask(
        Text(state, "Information"),
        Text(state, "ControlReady") + QStringLiteral("\r\n") + Text(state, "DiscconnectInControl"),
        MessageIcon::Information, MessageButtons::Ok);
    outcome.completed = true;
    return finish();
}

quint8 WriteControlMemory(ProgramState& state, Shell& shell) {
    TZRC3Driver& driver = *state.controlDriver;
    const quint8* image = state.memoryImage.Data();
    const quint32 end = state.machineEndAddress;
    quint32 pos = state.machineStartAddress;
    quint32 adr = 0;
    quint8 result = TZRC3Driver::rcBlockWriteOk;

    shell.ProgressStart(qint32(end - pos), true);
    while (pos < end && result == TZRC3Driver::rcBlockWriteOk) {
        // Whole blocks go out, so the last one may reach past the range; bytes past the image
        // count as erased.
        std::array<quint8, kBlockSize> block;
        block.fill(0xFF);
        if (pos < quint32(MemoryImage::kSize)) {
            const quint32 available = std::min(kBlockSize, quint32(MemoryImage::kSize) - pos);
            std::copy_n(image + pos, available, block.begin());
        }
        // An erased control already holds 0xFF there.
        const bool blank =
            std::all_of(block.begin(), block.end(), [](quint8 b) { return b == 0xFF; });
        if (!blank) {
            result = driver.WriteBuffer(block.data(), adr, kBlockSize);
        }
        pos += kBlockSize;
        adr += kBlockSize;
        shell.ProgressStep(qint32(adr), true);
        state.pump->ProcessEvents();
        if (state.stopRequested) {
            result = TZRC3Driver::rcBlockWriteStopped;
        }
    }
    shell.ProgressClear();
    return result;
}
