// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleWorkflows.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "DongleDriver.h"
#include "DongleFile.h"
#include "DongleHeader.h"
#include "EventPump.h"
#include "FileChoice.h"
#include "HeaderDecoder.h"
#include "ProgramState.h"
#include "Reporting.h"
#include "Shell.h"

namespace {

// Every page loop works through a buffer of this size; the dongles have 256-byte pages, and a
// driver that reports a larger page than fits is refused instead of overrunning the buffer.
constexpr qint32 kPageBufferSize = 512;

// Without a MaxAddressWin.txt size that is a number, this many KB are read.
constexpr qint64 kDefaultMemorySizeKb = 64;

const QString kActionWinMarker = QStringLiteral("ActionWin.txt");
const QString kMaxAddressWinMarker = QStringLiteral("MaxAddressWin.txt");

// Addresses and byte counts in the log: upper-case hex, at least six digits.
QString Hex6(qint64 value) {
    return QString::number(static_cast<quint32>(value), 16).toUpper().rightJustified(6, u'0');
}

QString Hex2(quint8 value) {
    return QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

// The progress display counts in 32 bits; a loop over 64-bit offsets never goes beyond 2^31.
qint32 ProgressValue(qint64 value) {
    return static_cast<qint32>(std::min<qint64>(value, std::numeric_limits<qint32>::max()));
}

bool AllErased(const quint8* bytes, qint32 count) {
    return std::all_of(bytes, bytes + count, [](quint8 b) { return b == 0xFF; });
}

// Milliseconds on the pump's clock, so that a test on virtual time measures virtual time.
class Stopwatch {
public:
    explicit Stopwatch(ProgramState& state) : m_pump(state.pump) {
        if (m_pump != nullptr) {
            m_startMs = m_pump->NowMs();
        } else {
            m_timer.start();
        }
    }
    quint64 ElapsedMs() const {
        return m_pump != nullptr ? m_pump->NowMs() - m_startMs
                                 : static_cast<quint64>(m_timer.elapsed());
    }

private:
    EventPump* m_pump;
    quint64 m_startMs = 0;
    QElapsedTimer m_timer;
};

void LogRequiredTime(ProgramState& state, Shell& shell, const Stopwatch& stopwatch) {
    shell.Log(state.Text(QStringLiteral("RequiredTime")) +
              QString::number(stopwatch.ElapsedMs() / 1000) + QStringLiteral(" sec"));
}

bool AskPlugIn(ProgramState& state, Shell& shell) {
    return shell.Ask(state.Text(QStringLiteral("Confirm")),
                     state.Text(QStringLiteral("PlugInDongle")), MessageIcon::Question,
                     MessageButtons::OkCancel) == MessageAnswer::Ok;
}

// The search at the start of every device action. The port is remembered unless nothing was found
// or the user stopped the search; a failing search is reported here.
ResultCode SearchDongle(ProgramState& state, Shell& shell) {
    if (state.dongleDriver == nullptr) {
        ReportError(state, shell, rcDongleNotFound);
        return rcDongleNotFound;
    }
    const ResultCode result =
        state.dongleDriver->Open(MakeSearchProgress(state, shell), MakeSearchReport(state, shell));
    if (result != rcDongleNotFound && result != rcStopped) {
        state.savedComPort = state.dongleDriver->GetComPort();
    }
    if (result != rcOk) {
        ReportError(state, shell, result);
    }
    return result;
}

void CloseDongle(ProgramState& state) {
    if (state.dongleDriver != nullptr) {
        state.dongleDriver->Close();
    }
}

// Last sector of erase and blank check: the whole dongle with CBEraseAll, otherwise up to the
// sector that holds the highest loaded address (sector 0 for an empty file, whose -1 truncates
// towards zero).
qint32 LastSector(ProgramState& state) {
    TDongleDriver& driver = *state.dongleDriver;
    if (state.eraseAll) {
        return driver.GetMaxSector();
    }
    const qint32 sectorSize = std::max(driver.GetSizeSector(), 1);
    return state.memoryImage.imageMaxAddress / sectorSize;
}

// The page size of the open dongle, or 0 when it does not fit the page buffer.
qint32 UsablePageSize(const TDongleDriver& driver) {
    const qint32 pageSize = driver.GetSizePage();
    return pageSize >= 1 && pageSize <= kPageBufferSize ? pageSize : 0;
}

// How much of the dongle a read may cover: never beyond the memory image, nor beyond the dongle.
qint32 LimitReadLength(const TDongleDriver& driver, qint64 wanted) {
    const qint64 dongleSize = std::max<qint64>(qint64{driver.GetMaxAddress()} + 1, 0);
    const qint64 limit = std::min<qint64>(MemoryImage::kSize, dongleSize);
    return static_cast<qint32>(std::clamp<qint64>(wanted, 0, limit));
}

// A page read twice: the Ostrabox's replies carry no check, so a byte changed on the line would be
// taken for the dongle's. Copies that differ are followed by up to three more reads, until two
// copies agree; a page that never reads the same twice fails with rcVerifyNotOK.
ResultCode ReadPageTwice(TDongleDriver& driver, qint32 n, quint8* page) {
    constexpr int kReads = 2 + 3;
    const qint32 pageSize = std::clamp(driver.GetSizePage(), 1, kPageBufferSize);
    std::array<std::array<quint8, kPageBufferSize>, kReads> copies;
    for (int k = 0; k < kReads; ++k) {
        copies[k].fill(0xFF);
        const ResultCode result = driver.ReadPage(n, copies[k].data());
        if (result != rcOk) {
            return result;
        }
        for (int j = 0; j < k; ++j) {
            if (std::equal(copies[j].begin(), copies[j].begin() + pageSize, copies[k].begin())) {
                std::copy_n(copies[k].begin(), pageSize, page);
                return rcOk;
            }
        }
    }
    return rcVerifyNotOK;
}

// How the read workflow reads a page: once, or twice with verifyRead, naming the address of a
// page that never reads the same twice.
PageReader ReadPageFor(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    if (!state.verifyRead) {
        return [&driver](qint32 n, quint8* page) { return driver.ReadPage(n, page); };
    }
    return [&state, &shell, &driver](qint32 n, quint8* page) {
        const ResultCode result = ReadPageTwice(driver, n, page);
        if (result == rcVerifyNotOK) {
            shell.Log(state.Text(QStringLiteral("PageReadUnstable")) +
                      Hex6(qint64{n} * driver.GetSizePage()));
        }
        return result;
    };
}

qint64 ReadLengthWanted(ProgramState& state, Shell& shell) {
    if (state.MarkerExists(kMaxAddressWinMarker)) {
        bool isNumber = false;
        qint64 kb = shell.ChooseMemorySize().trimmed().toLongLong(&isNumber, 10);
        if (!isNumber) {
            kb = kDefaultMemorySizeKb;
        }
        // A typed size of millions of KB must not wrap around before it is limited.
        return std::clamp<qint64>(kb, 0, MemoryImage::kSize) * 1024;
    }
    return GetHighestDataAddress(state.headerBuffer);
}

}  // namespace

DongleOutcome RunWriteDongle(ProgramState& state, Shell& shell) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;
    const auto finish = [&]() {
        state.exitCode = result;
        CloseDongle(state);
        return outcome;
    };

    if (!ChooseSourceFile(state, shell)) {
        return finish();
    }

    if (!AskPlugIn(state, shell)) {
        return finish();
    }
    result = SearchDongle(state, shell);
    if (result != rcOk) {
        return finish();
    }

    shell.Log(state.Text(QStringLiteral("ReadingHeader")));
    ReadHeaderFromDongle(state);
    if (IsHeaderValid(state.headerBuffer)) {
        ShowHeader(state, shell, state.Text(QStringLiteral("CurrentContent")));
        if (shell.Ask(state.Text(QStringLiteral("Confirm")),
                      state.Text(QStringLiteral("AskDongleEraseAllowed")), MessageIcon::Question,
                      MessageButtons::YesNo) != MessageAnswer::Yes) {
            state.stopRequested = true;
            outcome.unfinished = rcStopped;
            return finish();
        }
    }

    WriteActions actions;
    actions.erase = true;
    actions.blankCheck = false;
    actions.program = !state.defaultProgramAndVerify;
    actions.verify = !state.defaultProgramAndVerify;
    actions.programAndVerify = state.defaultProgramAndVerify;
    if (state.MarkerExists(kActionWinMarker)) {
        shell.ChooseWriteActions(actions);
    }

    state.memoryImage.Fill();
    const Stopwatch stopwatch(state);
    const ResultCode loaded = LoadDongleFile(state, shell, state.lastOpenFileName);
    if (loaded != rcOk) {
        // A stop while waiting for a pipe's writer is no file error.
        if (loaded != rcStopped) {
            ReportError(state, shell, rcFileNotReadable);
        }
        outcome.unfinished = loaded == rcStopped ? rcStopped : rcFileNotReadable;
        return finish();
    }

    MemoryImage& image = state.memoryImage;
    // A file that cannot be written into this dongle is refused before the first erase: an empty
    // file would cost the dongle its header, and a file larger than the dongle the whole dongle,
    // erased before the first page beyond it fails.
    if (image.imageMaxAddress < 0) {
        shell.Log(state.Text(QStringLiteral("FileEmpty")));
        ReportError(state, shell, rcFileNotReadable);
        outcome.unfinished = rcFileNotReadable;
        return finish();
    }
    const qint64 dongleSize = qint64{state.dongleDriver->GetMaxAddress()} + 1;
    if (image.imageMaxAddress >= dongleSize) {
        shell.Log(state.Text(QStringLiteral("FileLargerThanDongle")) +
                  Hex6(qint64{image.imageMaxAddress} + 1) + QStringLiteral(" / ") +
                  Hex6(dongleSize));
        result = rcCommandOutOfRange;
        ReportError(state, shell, result);
        return finish();
    }
    struct Step {
        bool chosen;
        const char* logKey;
        std::function<ResultCode()> loop;
    };
    const Step steps[] = {
        {actions.erase, "DongleErasing", [&] { return EraseDongle(state, shell); }},
        {actions.blankCheck, "DongleBlankChecking", [&] { return BlankCheckDongle(state, shell); }},
        {actions.program, "DongleProgramming",
         [&] {
             image.writeLength = image.imageMaxAddress + 1;
             return ProgramDongle(state, shell, false);
         }},
        {actions.verify, "DongleVerifying",
         [&] {
             image.readLength = image.imageMaxAddress + 1;
             return VerifyDongle(state, shell);
         }},
        {actions.programAndVerify, "DongleProgrammingAndVerifying",
         [&] {
             image.writeLength = image.imageMaxAddress + 1;
             return ProgramDongle(state, shell, true);
         }},
    };
    for (const Step& step : steps) {
        if (!step.chosen) {
            continue;
        }
        shell.Log(state.Text(QLatin1String(step.logKey)));
        result = step.loop();
        if (result != rcOk) {
            ReportError(state, shell, result);
            // Also after a stop: a half-written dongle must not boot a machine.
            shell.Ask(state.Text(QStringLiteral("Error")),
                      state.Text(QStringLiteral("DoNotUseDongle")), MessageIcon::Error,
                      MessageButtons::Ok);
            return finish();
        }
    }

    LogRequiredTime(state, shell, stopwatch);
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
    shell.Ask(state.Text(QStringLiteral("Information")), state.Text(QStringLiteral("DongleReady")),
              MessageIcon::Information, MessageButtons::Ok);
    outcome.completed = true;
    return finish();
}

DongleOutcome RunVerifyDongle(ProgramState& state, Shell& shell) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;
    const auto finish = [&]() {
        state.exitCode = result;
        CloseDongle(state);
        return outcome;
    };

    if (!ChooseSourceFile(state, shell)) {
        return finish();
    }
    if (!AskPlugIn(state, shell)) {
        return finish();
    }
    result = SearchDongle(state, shell);
    if (result != rcOk) {
        return finish();
    }

    // The header only tells which dongle this is; nothing on the dongle changes, so nothing is
    // asked.
    shell.Log(state.Text(QStringLiteral("ReadingHeader")));
    const ResultCode headerResult = ReadHeaderFromDongle(state);
    if (headerResult != rcOk) {
        result = headerResult;
        ReportError(state, shell, result);
        return finish();
    }
    if (IsHeaderValid(state.headerBuffer)) {
        ShowHeader(state, shell, state.Text(QStringLiteral("CurrentContent")));
    }

    state.memoryImage.Fill();
    const Stopwatch stopwatch(state);
    if (!LoadImageFile(state, shell, state.lastOpenFileName)) {
        ReportError(state, shell, rcFileNotReadable);
        outcome.unfinished = rcFileNotReadable;
        return finish();
    }

    MemoryImage& image = state.memoryImage;
    image.readLength = image.imageMaxAddress + 1;
    shell.Log(state.Text(QStringLiteral("DongleVerifying")));
    result = VerifyDongle(state, shell);
    if (result != rcOk) {
        ReportError(state, shell, result);
        return finish();
    }

    LogRequiredTime(state, shell, stopwatch);
    shell.Log(state.Text(QStringLiteral("DongleMatchesFile")));
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
    outcome.completed = true;
    return finish();
}

DongleOutcome RunReadDongle(ProgramState& state, Shell& shell) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;
    const auto finish = [&]() {
        state.exitCode = result;
        CloseDongle(state);
        return outcome;
    };

    if (!ChooseTargetFile(state, shell)) {
        return finish();
    }

    if (!AskPlugIn(state, shell)) {
        return finish();
    }
    if (QFileInfo::exists(state.lastSaveFileName) &&
        shell.Ask(
            state.Text(QStringLiteral("Warning")),
            state.Text(QStringLiteral("AskFileOverwrite")) + QChar(13) + state.lastSaveFileName,
            MessageIcon::Warning, MessageButtons::OkCancel) != MessageAnswer::Ok) {
        shell.Log(state.Text(QStringLiteral("ActionStopped")));
        return finish();
    }

    result = SearchDongle(state, shell);
    if (result != rcOk) {
        return finish();
    }

    shell.Log(state.Text(QStringLiteral("ReadingHeader")));
    // A header that could not be read is not a blank dongle: going on would read nothing (the
    // amount comes from the header), let the adapter identify itself again and save an empty file
    // as a successful copy of a dongle full of data.
    const ResultCode headerResult = ReadHeaderFromDongle(state, ReadPageFor(state, shell));
    if (headerResult != rcOk) {
        result = headerResult;
        ReportError(state, shell, result);
        return finish();
    }
    if (IsHeaderValid(state.headerBuffer)) {
        ShowHeader(state, shell, state.Text(QStringLiteral("CurrentContent")));
        if (shell.Ask(state.Text(QStringLiteral("Confirm")),
                      state.Text(QStringLiteral("AskDongleUpload")), MessageIcon::Question,
                      MessageButtons::YesNo) != MessageAnswer::Yes) {
            state.stopRequested = true;
            outcome.unfinished = rcStopped;
            return finish();
        }
    } else if (!state.MarkerExists(kMaxAddressWinMarker)) {
        // An erased or foreign header says nothing about how much the dongle holds, and the
        // dongle may hold data behind it: reading nothing and saving an empty file would replace
        // the user's backup with nothing and call it a copy of the dongle.
        const QString text = state.Text(QStringLiteral("ErrorNoValidHeader"));
        shell.Log(text);
        shell.Ask(state.Text(QStringLiteral("Error")), text, MessageIcon::Error,
                  MessageButtons::Ok);
        outcome.unfinished = rcHeaderNotValid;
        return finish();
    }

    MemoryImage& image = state.memoryImage;
    image.readLength = LimitReadLength(*state.dongleDriver, ReadLengthWanted(state, shell));
    image.imageMaxAddress = image.readLength;
    image.Fill();
    const Stopwatch stopwatch(state);

    shell.Log(state.Text(QStringLiteral("MaxAdr")) + Hex6(image.readLength));
    shell.Log(state.Text(QStringLiteral("ReadingDongle")));
    result = ReadDongle(state, shell);

    if (result == rcOk) {
        const bool saved = SaveImageFile(state, shell, state.lastSaveFileName);
        // The dongle was read to its end before the save began, and a save cannot be stopped: a
        // stop request that came since changed nothing and is not reported as if it had.
        if (saved) {
            state.stopRequested = false;
        }
        LogRequiredTime(state, shell, stopwatch);
        if (saved) {
            shell.Log(state.Text(QStringLiteral("FileReady")));
            shell.Log(state.Text(QStringLiteral("ActionFinished")));
            outcome.completed = true;
        } else {
            ReportError(state, shell, rcFileNotWriteable);
            outcome.unfinished = rcFileNotWriteable;
        }
    } else {
        ReportError(state, shell, result);
    }
    return finish();
}

DongleOutcome RunReadDongleInfo(ProgramState& state, Shell& shell, bool readData) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;

    if (AskPlugIn(state, shell)) {
        result = SearchDongle(state, shell);
        // A failed search leaves its last port open; the next search or the end of the program
        // closes it.
        if (result == rcOk) {
            state.memoryImage.Fill();
            shell.Log(state.Text(QStringLiteral("ReadingHeader")));
            result = ReadHeaderFromDongle(state);
            if (result == rcOk && readData) {
                MemoryImage& image = state.memoryImage;
                image.readLength =
                    LimitReadLength(*state.dongleDriver, GetHighestDataAddress(state.headerBuffer));
                image.imageMaxAddress = image.readLength;
                shell.Log(state.Text(QStringLiteral("MaxAdr")) + Hex6(image.readLength));
                shell.Log(state.Text(QStringLiteral("ReadingDongle")));
                result = ReadDongle(state, shell);
            }
            CloseDongle(state);
            if (result != rcOk) {
                ReportError(state, shell, result);
            } else {
                ShowHeader(state, shell, state.Text(QStringLiteral("HeaderInfoDongle")));
                shell.Log(state.Text(QStringLiteral("ActionFinished")));
                outcome.completed = true;
            }
        }
    }
    state.exitCode = result;
    return outcome;
}

void BtnWriteClick(ProgramState& state, Shell& shell) {
    RunWriteDongle(state, shell);
}

void BtnReadClick(ProgramState& state, Shell& shell) {
    RunReadDongle(state, shell);
}

void BtnReadDongleInfoClick(ProgramState& state, Shell& shell) {
    RunReadDongleInfo(state, shell);
}

void BtnReadFileInfoClick(ProgramState& state, Shell& shell) {
    // The file information always asks: the command line's file does not stand in for it.
    const std::optional<QString> chosen =
        shell.ChooseOpenFile(OpenDialogRequest(state, QStringLiteral("DNG")));
    if (!chosen) {
        return;
    }
    state.lastOpenFileName = *chosen;
    if (!ReadHeaderFromFile(state, shell, state.lastOpenFileName)) {
        return;
    }
    ShowHeader(state, shell, state.Text(QStringLiteral("HeaderInfoFile")));
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
}

ResultCode EraseDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint32 lastSector = LastSector(state);
    shell.ProgressStart(lastSector + 1, false);
    ResultCode result = rcOk;
    for (qint32 sector = 0; sector <= lastSector && result == rcOk; ++sector) {
        shell.ProgressStep(sector, false);
        result = driver.EraseSector(sector);
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    shell.ProgressClear();
    return result;
}

ResultCode BlankCheckDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint64 sectorSize = driver.GetSizeSector();
    const qint32 lastSector = LastSector(state);
    const qint32 pageSize = UsablePageSize(driver);
    if (pageSize == 0) {
        return rcCommandOutOfRange;
    }
    const qint64 checkLength = (qint64{lastSector} + 1) * sectorSize;

    shell.ProgressStart(ProgressValue(checkLength), true);
    ResultCode result = rcOk;
    quint8 page[kPageBufferSize];
    qint32 n = 0;
    for (qint64 offset = 0; offset < checkLength && result == rcOk; ++n) {
        result = driver.ReadPage(n, page);
        if (result == rcOk && !AllErased(page, pageSize)) {
            result = rcBlankCheckNotOK;
        }
        offset += pageSize;
        shell.ProgressStep(ProgressValue(offset), true);
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    if (result == rcOk) {
        result = driver.CheckState();
    }
    shell.ProgressClear();
    return result;
}

ResultCode ProgramDongle(ProgramState& state, Shell& shell, bool verified) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint32 pageSize = UsablePageSize(driver);
    if (pageSize == 0) {
        return rcCommandOutOfRange;
    }
    const qint32 writeLength = std::min(state.memoryImage.writeLength, MemoryImage::kSize);
    const quint8* image = state.memoryImage.Data();

    shell.ProgressStart(writeLength, true);
    ResultCode result = rcOk;
    qint32 n = 0;
    for (qint64 offset = 0; offset < writeLength && result == rcOk; ++n) {
        // Erased flash already reads 0xFF: such pages are not sent at all.
        if (!AllErased(image + offset, pageSize)) {
            result = verified ? driver.WritePageVerified(n, image + offset)
                              : driver.WritePage(n, image + offset);
        }
        offset += pageSize;
        shell.ProgressStep(ProgressValue(offset), true);
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    shell.ProgressClear();
    return result;
}

ResultCode VerifyDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint32 pageSize = UsablePageSize(driver);
    if (pageSize == 0) {
        return rcCommandOutOfRange;
    }
    const qint32 readLength = std::min(state.memoryImage.readLength, MemoryImage::kSize);
    const quint8* image = state.memoryImage.Data();

    shell.ProgressStart(readLength, true);
    ResultCode result = rcOk;
    quint8 page[kPageBufferSize];
    qint32 n = 0;
    for (qint64 offset = 0; offset < readLength && result == rcOk; ++n) {
        result = driver.ReadPage(n, page);
        if (result == rcOk) {
            const quint8* expected = image + offset;
            if (AllErased(page, pageSize) && !AllErased(expected, pageSize)) {
                // The page never reached the dongle: one line says so, instead of a line for
                // every byte, and the dongle is not ready.
                shell.Log(QStringLiteral("Page empty: ") + Hex6(offset));
                result = rcCompareNotOK;
            } else {
                for (qint32 i = 0; i < pageSize; ++i) {
                    if (page[i] != expected[i]) {
                        result = rcCompareNotOK;
                        shell.Log(QStringLiteral("Wrong byte: ") + Hex6(offset + i) +
                                  QStringLiteral("  ->  \"") + Hex2(expected[i]) +
                                  QStringLiteral("\" <> \"") + Hex2(page[i]) + u'"');
                    }
                }
            }
        }
        offset += pageSize;
        shell.ProgressStep(ProgressValue(offset), true);
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    if (result == rcOk) {
        result = driver.CheckState();
    }
    shell.ProgressClear();
    return result;
}

ResultCode ReadDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint32 pageSize = UsablePageSize(driver);
    if (pageSize == 0) {
        return rcCommandOutOfRange;
    }
    // Whole pages land in the image, so the read ends with the last page that fits.
    const qint32 readLength = std::min(state.memoryImage.readLength, MemoryImage::kSize);
    quint8* image = state.memoryImage.Data();

    const PageReader readPage = ReadPageFor(state, shell);
    shell.ProgressStart(readLength, true);
    ResultCode result = rcOk;
    state.memoryImage.Fill();
    qint32 n = 0;
    for (qint64 offset = 0; offset < readLength && result == rcOk; ++n) {
        result = readPage(n, image + offset);
        offset += pageSize;
        shell.ProgressStep(ProgressValue(offset), true);
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    if (result == rcOk) {
        result = driver.CheckState();
    }
    shell.ProgressClear();
    return result;
}
