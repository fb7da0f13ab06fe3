// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleWorkflows.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "DongleDriver.h"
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

namespace {

// Every page loop works through a buffer of this size; the dongles have 256-byte pages, and a
// driver that reports a larger page than fits is refused instead of overrunning the buffer.
constexpr qint32 kPageBufferSize = 512;

// Without a MaxAddressWin.txt size that is a number, this many KB are read.
constexpr qint64 kDefaultMemorySizeKb = 64;

const QString kActionWinMarker = QStringLiteral("ActionWin.txt");
const QString kMaxAddressWinMarker = QStringLiteral("MaxAddressWin.txt");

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

// "79 min", "45 s", "2 h 05 min": a time told ahead, to the unit that matters.
QString RoughDuration(double seconds) {
    const qint64 s = std::llround(seconds);
    if (s < 100) {
        return QString::number(s) + QStringLiteral(" s");
    }
    const qint64 minutes = std::llround(seconds / 60.0);
    if (minutes < 100) {
        return QString::number(minutes) + QStringLiteral(" min");
    }
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// "192 KiB", "0.5 KiB".
QString KiB(qint64 bytes) {
    return (bytes % 1024 == 0 ? QString::number(bytes / 1024)
                              : QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1)) +
           QStringLiteral(" KiB");
}

// The clock of a page loop. After each page it tells the shell the time the loop still needs,
// measured on the pages done so far; pages that cost nothing (erased pages a write passes over)
// count neither way, which the position alone cannot tell. The first page is left out of the
// measure: it carries the setting up (a read command) and, in a write, the header, whose bytes are
// mostly erased and quick to clock; until a second page is done nothing is told.
//
// Through a USB serial adapter every line call of the directly wired dongle is a USB round trip,
// which makes a page take seconds and a dongle an hour. On such a line the log also says, before
// the loop has gone far, how long the whole of it will take.
class PageClock {
public:
    static constexpr qint64 kMeasuredPages = 2;

    PageClock(ProgramState& state, Shell& shell, qint64 bytes, qint64 workPages)
        : m_state(state),
          m_shell(shell),
          m_bytes(bytes),
          m_workPages(workPages),
          m_stopwatch(state) {
        const TDongleDriver* driver = state.dongleDriver;
        m_slowLine = driver != nullptr && driver->IsDirectDongle() && driver->PortBridge().present;
        m_tell = m_slowLine && workPages > 1 + kMeasuredPages;
    }

    // The dongle is clocked on the modem lines of a USB adapter: seconds a page.
    bool SlowLine() const { return m_slowLine; }

    // After a page that took its time (`worked`) or was passed over; with `progress` the shell
    // hears the time left.
    void PageDone(bool worked, bool progress) {
        const double elapsed = static_cast<double>(m_stopwatch.ElapsedMs()) / 1000.0;
        if (worked && ++m_done == 1) {
            m_firstSeconds = elapsed;
        }
        if (m_done < 2) {
            return;
        }
        const double perPage = (elapsed - m_firstSeconds) / static_cast<double>(m_done - 1);
        if (progress) {
            m_shell.ProgressTimeLeft(
                std::llround(perPage * static_cast<double>(m_workPages - m_done)));
        }
        if (m_tell && m_done == 1 + kMeasuredPages) {
            m_tell = false;
            const QString about = m_state.Text(QStringLiteral("UsbAdapterTimeAbout"));
            if (!about.isEmpty()) {
                const double total =
                    m_firstSeconds + perPage * static_cast<double>(m_workPages - 1);
                m_shell.Log(about + RoughDuration(total) +
                            m_state.Text(QStringLiteral("UsbAdapterTimeFor")) + KiB(m_bytes));
            }
        }
    }

private:
    ProgramState& m_state;
    Shell& m_shell;
    qint64 m_bytes;
    qint64 m_workPages;
    Stopwatch m_stopwatch;
    bool m_slowLine = false;
    bool m_tell = false;
    qint64 m_done = 0;
    double m_firstSeconds = 0;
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

// How the workflows on a dongle end, whichever step ended them: the result becomes the exit code
// and the dongle is closed.
DongleOutcome Finish(ProgramState& state, const DongleOutcome& outcome) {
    state.exitCode = outcome.result;
    CloseDongle(state);
    return outcome;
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

// The shape of a transfer loop: how many units (sectors or pages) it walks, how far its progress
// runs and whether that counts bytes in hex, and whether the dongle's state is asked once every
// unit went well (the loops that read pages end so, so that a dongle pulled during the last page
// is not taken for one that answered).
struct LoopShape {
    qint64 units = 0;
    qint32 progressMaximum = 0;
    bool hex = true;
    bool closingCheck = false;
};

// The frame every transfer loop shares: the progress from its start to its clear, the units in
// order while each succeeds, and the stop flag after each; a stop outweighs what the unit gave, so
// that an action the user stopped counts as stopped.
ResultCode TransferLoop(ProgramState& state, Shell& shell, const LoopShape& shape,
                        const std::function<ResultCode(qint32 unit)>& unit) {
    shell.ProgressStart(shape.progressMaximum, shape.hex);
    ResultCode result = rcOk;
    for (qint64 n = 0; n < shape.units && result == rcOk; ++n) {
        result = unit(static_cast<qint32>(n));
        if (state.stopRequested) {
            result = rcStopped;
        }
    }
    if (result == rcOk && shape.closingCheck) {
        result = state.dongleDriver->CheckState();
    }
    shell.ProgressClear();
    return result;
}

// What a page loop does to page `n`, which starts at address `offset` and holds `pageSize` bytes.
using PageStep = std::function<ResultCode(qint32 n, qint64 offset, qint32 pageSize)>;
// Whether the page at `offset` is passed over without a word to the dongle.
using PageSkipped = std::function<bool(qint64 offset, qint32 pageSize)>;

// A transfer loop over the pages from address 0 up to `length`: the dongle's page size must fit
// the page buffer, and the progress shows the bytes done after each page. `skipped` (may be
// empty) tells the pages the step passes over, so that the time told counts only the others.
ResultCode PageLoop(ProgramState& state, Shell& shell, qint64 length, bool closingCheck,
                    const PageStep& page, const PageSkipped& skipped = {}) {
    const qint32 pageSize = UsablePageSize(*state.dongleDriver);
    if (pageSize == 0) {
        return rcCommandOutOfRange;
    }
    const qint64 pages = length > 0 ? (length + pageSize - 1) / pageSize : 0;
    qint64 workPages = pages;
    if (skipped) {
        for (qint64 n = 0; n < pages; ++n) {
            workPages -= skipped(n * pageSize, pageSize) ? 1 : 0;
        }
    }
    PageClock clock(state, shell, pages * pageSize, workPages);
    return TransferLoop(state, shell, {pages, ProgressValue(length), true, closingCheck},
                        [&](qint32 n) {
                            const qint64 offset = qint64{n} * pageSize;
                            const ResultCode result = page(n, offset, pageSize);
                            clock.PageDone(!skipped || !skipped(offset, pageSize), true);
                            shell.ProgressStep(ProgressValue(offset + pageSize), true);
                            return result;
                        });
}

// The header read, with its time told on a slow line. Elsewhere its sixteen pages take well
// under a second and are read whole, a stop or not, so that the dongle the search found is shown;
// through a USB adapter they take minutes, and a stop ends the read after the page in hand
// (rcStopped).
ResultCode ReadHeader(ProgramState& state, Shell& shell, const PageReader& readPage = {}) {
    PageClock clock(state, shell, kHeaderSize, kHeaderPages);
    TDongleDriver* driver = state.dongleDriver;
    return ReadHeaderFromDongle(state, [&](qint32 n, quint8* page) {
        const ResultCode result = readPage ? readPage(n, page) : driver->ReadPage(n, page);
        clock.PageDone(true, false);
        return result == rcOk && clock.SlowLine() && state.stopRequested ? rcStopped : result;
    });
}

// A page read twice: the Ostrabox's replies carry no check, so a byte changed on the line would be
// taken for the dongle's. Once two copies differ, a copy is taken only when two reads in a row
// agree: a byte that reads wrong on every other read gives equal copies one read apart (the first
// and the third), and taking those would take the wrong byte half the time. Up to three more reads
// follow; a page that never reads the same twice in a row fails with rcVerifyNotOK. `reread` tells
// whether the page needed more than two reads.
ResultCode ReadPageTwice(TDongleDriver& driver, qint32 n, quint8* page, bool& reread) {
    constexpr int kReads = 2 + 3;
    const qint32 pageSize = std::clamp(driver.GetSizePage(), 1, kPageBufferSize);
    std::array<std::array<quint8, kPageBufferSize>, 2> copies;
    reread = false;
    for (int k = 0; k < kReads; ++k) {
        std::array<quint8, kPageBufferSize>& copy = copies[k % 2];
        const std::array<quint8, kPageBufferSize>& previous = copies[(k + 1) % 2];
        copy.fill(0xFF);
        const ResultCode result = driver.ReadPage(n, copy.data());
        if (result != rcOk) {
            return result;
        }
        if (k > 0 && std::equal(previous.begin(), previous.begin() + pageSize, copy.begin())) {
            std::copy_n(copy.begin(), pageSize, page);
            return rcOk;
        }
        reread = k > 0;
    }
    return rcVerifyNotOK;
}

// How the read workflow reads a page: once, or twice with `verifyRead`, naming the address of a
// page that never reads the same twice in a row. `reread` counts the pages that needed more than
// two reads (it may be null).
PageReader ReadPageFor(ProgramState& state, Shell& shell, bool verifyRead,
                       qint64* reread = nullptr) {
    TDongleDriver& driver = *state.dongleDriver;
    if (!verifyRead) {
        return [&driver](qint32 n, quint8* page) { return driver.ReadPage(n, page); };
    }
    return [&state, &shell, &driver, reread](qint32 n, quint8* page) {
        bool again = false;
        const ResultCode result = ReadPageTwice(driver, n, page, again);
        if (again && reread != nullptr) {
            ++*reread;
        }
        if (result == rcVerifyNotOK) {
            shell.Log(state.Text(QStringLiteral("PageReadUnstable")) +
                      HexAddress(qint64{n} * driver.GetSizePage()));
        }
        return result;
    };
}

qint64 ReadLengthWanted(ProgramState& state, Shell& shell, const ReadRequest& request) {
    std::optional<qint64> kb = request.memorySizeKb;
    if (!kb && state.MarkerExists(kMaxAddressWinMarker)) {
        bool isNumber = false;
        const qint64 typed = shell.ChooseMemorySize().trimmed().toLongLong(&isNumber, 10);
        kb = isNumber ? typed : kDefaultMemorySizeKb;
    }
    if (!kb) {
        return GetHighestDataAddress(state.headerBuffer);
    }
    // A typed size of millions of KB must not wrap around before it is limited.
    return std::clamp<qint64>(*kb, 0, MemoryImage::kSize) * 1024;
}

// Reads the dongle into the memory image from address 0 up to `wanted` bytes, as far as the image
// and the dongle reach, and logs how far.
ResultCode ReadDongleUpTo(ProgramState& state, Shell& shell, qint64 wanted, bool verifyRead) {
    MemoryImage& image = state.memoryImage;
    image.readLength = LimitReadLength(*state.dongleDriver, wanted);
    image.imageMaxAddress = image.readLength;
    shell.Log(state.Text(QStringLiteral("MaxAdr")) + HexAddress(image.readLength));
    shell.Log(state.Text(QStringLiteral("ReadingDongle")));
    return ReadDongle(state, shell, verifyRead);
}

// A dongle file shorter than the data range its own header names: the bytes it does not reach
// count as erased up to the range's end, as its checksums count them. Without this a write would
// erase and verify only what the file covers, and the dongle would keep old data inside the range
// its new header promises (and its checksum would no longer be the file's). The image beyond the
// file is 0xFF already; the actions are stretched over it, never beyond the dongle. A file without
// the header magic has no header whose ranges could be meant, and is written as it is.
void CoverHeaderRange(ProgramState& state, Shell& shell) {
    MemoryImage& image = state.memoryImage;
    HeaderBuffer header;
    std::copy_n(image.Data(), header.size(), header.begin());
    if (!HasHeaderMagic(header)) {
        return;
    }
    const qint64 rangeEnd = GetHighestDataAddress(header);
    const qint64 dongleEnd = qint64{state.dongleDriver->GetMaxAddress()};
    const qint64 end = std::min({rangeEnd, dongleEnd, qint64{MemoryImage::kSize} - 1});
    if (end <= image.imageMaxAddress) {
        return;
    }
    shell.Log(state.Text(QStringLiteral("FileShorterThanRange")) +
              HexAddress(image.imageMaxAddress) + QStringLiteral(" / ") + HexAddress(rangeEnd));
    image.imageMaxAddress = static_cast<qint32>(end);
}

// The opening the workflows on a dongle's contents share. It asks for the dongle to be plugged in,
// searches (the search remembers the port), reads the header and, for a valid one, shows it as the
// dongle's current content and asks the workflow's question about it.
struct DongleOpening {
    // After the plug-in question, before the search: false ends the workflow.
    std::function<bool()> beforeSearch;
    // The header's pages are read twice each, as the data is (ReadRequest::verifyRead).
    bool verifyRead = false;
    // Whether a header that does not read ends the workflow.
    bool headerMustRead = true;
    // The question about a valid header (Yes goes on); nullptr: the header is only shown.
    const char* question = nullptr;
};

// False when the workflow ends in its opening; `outcome` then holds the search's or the header
// read's result, or a declined question.
bool OpenDongle(ProgramState& state, Shell& shell, const DongleOpening& opening,
                DongleOutcome& outcome) {
    if (!AskPlugIn(state, shell)) {
        return false;
    }
    if (opening.beforeSearch && !opening.beforeSearch()) {
        return false;
    }
    outcome.result = SearchDongle(state, shell);
    if (outcome.result != rcOk) {
        return false;
    }

    shell.Log(state.Text(QStringLiteral("ReadingHeader")));
    const ResultCode headerResult = ReadHeader(
        state, shell, opening.verifyRead ? ReadPageFor(state, shell, true) : PageReader());
    if (headerResult == rcStopped || (headerResult != rcOk && opening.headerMustRead)) {
        outcome.result = headerResult;
        ReportError(state, shell, headerResult);
        return false;
    }
    if (!IsHeaderValid(state.headerBuffer)) {
        return true;
    }
    ShowHeader(state, shell, state.Text(QStringLiteral("CurrentContent")));
    if (opening.question != nullptr &&
        shell.Ask(state.Text(QStringLiteral("Confirm")),
                  state.Text(QLatin1String(opening.question)), MessageIcon::Question,
                  MessageButtons::YesNo) != MessageAnswer::Yes) {
        state.stopRequested = true;
        outcome.unfinished = rcStopped;
        return false;
    }
    return true;
}

}  // namespace

DongleOutcome RunWriteDongle(ProgramState& state, Shell& shell, const WriteRequest& request) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;

    if (!ChooseSourceFile(state, shell, request.fileName)) {
        return Finish(state, outcome);
    }
    DongleOpening opening;
    // The header is erased anyway: one that does not read stops nothing.
    opening.headerMustRead = false;
    opening.question = "AskDongleEraseAllowed";
    if (!OpenDongle(state, shell, opening, outcome)) {
        return Finish(state, outcome);
    }

    WriteActions actions = PresetWriteActions(state);
    if (request.actions) {
        actions = *request.actions;
        shell.ShowWriteActions(actions);
    } else if (state.MarkerExists(kActionWinMarker)) {
        shell.ChooseWriteActions(actions);
    }

    state.memoryImage.Fill();
    const Stopwatch stopwatch(state);
    const ResultCode loaded = LoadDongleFile(state, shell, state.lastOpenFileName);
    if (loaded != rcOk) {
        // A stop while waiting for a pipe's writer is no file error. A file that cannot be opened
        // is reported twice, as the write always has (cannot be opened, cannot be read); the code
        // is the first, the same in every command.
        if (loaded != rcStopped) {
            ReportError(state, shell, rcFileNotReadable);
        }
        outcome.unfinished = loaded;
        return Finish(state, outcome);
    }

    MemoryImage& image = state.memoryImage;
    // A file that cannot be written into this dongle is refused before the first erase: an empty
    // file would cost the dongle its header, and a file larger than the dongle the whole dongle,
    // erased before the first page beyond it fails.
    if (image.imageMaxAddress < 0) {
        shell.Log(state.Text(QStringLiteral("FileEmpty")));
        ReportError(state, shell, rcFileNotReadable);
        outcome.unfinished = rcFileNotReadable;
        return Finish(state, outcome);
    }
    const qint64 dongleSize = qint64{state.dongleDriver->GetMaxAddress()} + 1;
    if (image.imageMaxAddress >= dongleSize) {
        shell.Log(state.Text(QStringLiteral("FileLargerThanDongle")) +
                  HexAddress(qint64{image.imageMaxAddress} + 1) + QStringLiteral(" / ") +
                  HexAddress(dongleSize));
        result = rcCommandOutOfRange;
        ReportError(state, shell, result);
        return Finish(state, outcome);
    }
    outcome.loadedBytes = qint64{image.imageMaxAddress} + 1;
    CoverHeaderRange(state, shell);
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
            return Finish(state, outcome);
        }
    }

    LogRequiredTime(state, shell, stopwatch);
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
    shell.Ask(state.Text(QStringLiteral("Information")), state.Text(QStringLiteral("DongleReady")),
              MessageIcon::Information, MessageButtons::Ok);
    outcome.completed = true;
    return Finish(state, outcome);
}

DongleOutcome RunVerifyDongle(ProgramState& state, Shell& shell, const QString& fileName) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;

    if (!ChooseSourceFile(state, shell, fileName)) {
        return Finish(state, outcome);
    }
    // The header only tells which dongle this is; nothing on the dongle changes, so nothing is
    // asked.
    if (!OpenDongle(state, shell, {}, outcome)) {
        return Finish(state, outcome);
    }

    state.memoryImage.Fill();
    const Stopwatch stopwatch(state);
    const ResultCode loaded = LoadDongleFile(state, shell, state.lastOpenFileName);
    if (loaded != rcOk) {
        if (loaded != rcStopped) {
            ReportError(state, shell, rcFileNotReadable);
        }
        outcome.unfinished = loaded;
        return Finish(state, outcome);
    }

    MemoryImage& image = state.memoryImage;
    // An empty file compares nothing, and a dongle does not hold it just because no byte
    // differed.
    if (image.imageMaxAddress < 0) {
        shell.Log(state.Text(QStringLiteral("FileEmptyNothingToCompare")));
        ReportError(state, shell, rcFileNotReadable);
        outcome.unfinished = rcFileNotReadable;
        return Finish(state, outcome);
    }
    outcome.loadedBytes = qint64{image.imageMaxAddress} + 1;
    CoverHeaderRange(state, shell);
    image.readLength = image.imageMaxAddress + 1;
    shell.Log(state.Text(QStringLiteral("DongleVerifying")));
    result = VerifyDongle(state, shell);
    if (result != rcOk) {
        ReportError(state, shell, result);
        return Finish(state, outcome);
    }

    LogRequiredTime(state, shell, stopwatch);
    shell.Log(state.Text(QStringLiteral("DongleMatchesFile")));
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
    outcome.completed = true;
    return Finish(state, outcome);
}

DongleOutcome RunReadDongle(ProgramState& state, Shell& shell, const ReadRequest& request) {
    DongleOutcome outcome;
    ResultCode& result = outcome.result;

    if (!ChooseTargetFile(state, shell, request.fileName)) {
        return Finish(state, outcome);
    }
    // A folder can never take the dongle file: refused before anything is asked (the overwrite
    // question would offer to overwrite the folder) and before the dongle is read for nothing.
    if (QFileInfo(state.lastSaveFileName).isDir()) {
        shell.Log(state.Text(QStringLiteral("FileIsFolder")) + state.lastSaveFileName);
        ReportError(state, shell, rcFileNotWriteable);
        result = rcFileNotWriteable;
        return Finish(state, outcome);
    }
    DongleOpening opening;
    opening.beforeSearch = [&state, &shell]() {
        if (QFileInfo::exists(state.lastSaveFileName) &&
            shell.Ask(
                state.Text(QStringLiteral("Warning")),
                state.Text(QStringLiteral("AskFileOverwrite")) + QChar(13) + state.lastSaveFileName,
                MessageIcon::Warning, MessageButtons::OkCancel) != MessageAnswer::Ok) {
            shell.Log(state.Text(QStringLiteral("ActionStopped")));
            return false;
        }
        return true;
    };
    // The header must read: one that could not be read is not a blank dongle, and going on would
    // read nothing (the amount comes from the header), let the adapter identify itself again and
    // save an empty file as a successful copy of a dongle full of data.
    opening.verifyRead = request.verifyRead;
    opening.question = "AskDongleUpload";
    if (!OpenDongle(state, shell, opening, outcome)) {
        return Finish(state, outcome);
    }
    const bool sizeChosen =
        request.memorySizeKb.has_value() || state.MarkerExists(kMaxAddressWinMarker);
    if (!IsHeaderValid(state.headerBuffer) && !sizeChosen) {
        // An erased or foreign header says nothing about how much the dongle holds, and the
        // dongle may hold data behind it: reading nothing and saving an empty file would replace
        // the user's backup with nothing and call it a copy of the dongle.
        const QString text = state.Text(QStringLiteral("ErrorNoValidHeader"));
        shell.Log(text);
        shell.Ask(state.Text(QStringLiteral("Error")), text, MessageIcon::Error,
                  MessageButtons::Ok);
        outcome.unfinished = rcHeaderNotValid;
        return Finish(state, outcome);
    }

    const qint64 wanted = ReadLengthWanted(state, shell, request);
    state.memoryImage.Fill();
    const Stopwatch stopwatch(state);
    result = ReadDongleUpTo(state, shell, wanted, request.verifyRead);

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
    return Finish(state, outcome);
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
            result = ReadHeader(state, shell);
            if (result == rcOk) {
                // A chip that reads differently every time would pass with whatever it gave
                // this once; a second reading of the sixteen pages is cheap and catches most.
                const HeaderBuffer first = state.headerBuffer;
                result = ReadHeader(state, shell);
                if (result == rcOk && state.headerBuffer != first) {
                    outcome.headerReadsAgree = false;
                    shell.Log(state.Text(QStringLiteral("HeaderReadsDiffer")));
                }
            }
            // A header that names no data (an erased dongle) leaves nothing to read.
            const qint64 dataEnd = GetHighestDataAddress(state.headerBuffer);
            if (result == rcOk && readData && dataEnd > 0) {
                result = ReadDongleUpTo(state, shell, dataEnd, false);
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

void RunReadFileInfo(ProgramState& state, Shell& shell, const QString& fileName) {
    if (!ChooseSourceFile(state, shell, fileName, QStringLiteral("DNG"))) {
        return;
    }
    if (!ReadHeaderFromFile(state, shell, state.lastOpenFileName)) {
        return;
    }
    ShowHeader(state, shell, state.Text(QStringLiteral("HeaderInfoFile")));
    shell.Log(state.Text(QStringLiteral("ActionFinished")));
}

ResultCode EraseDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint32 lastSector = LastSector(state);
    // Sectors count in units, and each shows before it is erased: an erase takes long enough
    // that the bar should say which sector is in hand.
    return TransferLoop(state, shell, {lastSector + 1, lastSector + 1, false, false},
                        [&](qint32 sector) {
                            shell.ProgressStep(sector, false);
                            return driver.EraseSector(sector);
                        });
}

ResultCode BlankCheckDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const qint64 checkLength = (qint64{LastSector(state)} + 1) * driver.GetSizeSector();
    quint8 page[kPageBufferSize];
    return PageLoop(state, shell, checkLength, true, [&](qint32 n, qint64, qint32 pageSize) {
        const ResultCode result = driver.ReadPage(n, page);
        return result == rcOk && !AllErased(page, pageSize) ? rcBlankCheckNotOK : result;
    });
}

ResultCode ProgramDongle(ProgramState& state, Shell& shell, bool verified) {
    TDongleDriver& driver = *state.dongleDriver;
    const quint8* image = state.memoryImage.Data();
    const qint32 writeLength = std::min(state.memoryImage.writeLength, MemoryImage::kSize);
    // Erased flash already reads 0xFF: such pages are not sent at all.
    const PageSkipped erased = [image](qint64 offset, qint32 pageSize) {
        return AllErased(image + offset, pageSize);
    };
    return PageLoop(
        state, shell, writeLength, false,
        [&](qint32 n, qint64 offset, qint32 pageSize) {
            if (erased(offset, pageSize)) {
                return rcOk;
            }
            return verified ? driver.WritePageVerified(n, image + offset)
                            : driver.WritePage(n, image + offset);
        },
        erased);
}

ResultCode VerifyDongle(ProgramState& state, Shell& shell) {
    TDongleDriver& driver = *state.dongleDriver;
    const quint8* image = state.memoryImage.Data();
    const qint32 readLength = std::min(state.memoryImage.readLength, MemoryImage::kSize);
    quint8 page[kPageBufferSize];
    return PageLoop(state, shell, readLength, true, [&](qint32 n, qint64 offset, qint32 pageSize) {
        ResultCode result = driver.ReadPage(n, page);
        if (result != rcOk) {
            return result;
        }
        const quint8* expected = image + offset;
        if (AllErased(page, pageSize) && !AllErased(expected, pageSize)) {
            // The page never reached the dongle: one line says so, instead of a line for every
            // byte, and the dongle is not ready.
            shell.Log(QStringLiteral("Page empty: ") + HexAddress(offset));
            return rcCompareNotOK;
        }
        for (qint32 i = 0; i < pageSize; ++i) {
            if (page[i] != expected[i]) {
                result = rcCompareNotOK;
                shell.Log(QStringLiteral("Wrong byte: ") + HexAddress(offset + i) +
                          QStringLiteral("  ->  \"") + HexByte(expected[i]) +
                          QStringLiteral("\" <> \"") + HexByte(page[i]) + u'"');
            }
        }
        return result;
    });
}

ResultCode ReadDongle(ProgramState& state, Shell& shell, bool verifyRead) {
    // Whole pages land in the image, so the read ends with the last page that fits.
    const qint32 readLength = std::min(state.memoryImage.readLength, MemoryImage::kSize);
    quint8* image = state.memoryImage.Data();
    qint64 reread = 0;
    const PageReader readPage = ReadPageFor(state, shell, verifyRead, &reread);
    state.memoryImage.Fill();
    const ResultCode result =
        PageLoop(state, shell, readLength, true,
                 [&](qint32 n, qint64 offset, qint32) { return readPage(n, image + offset); });
    // How often the line or the dongle gave two different copies of a page: a few on a long
    // cable, many on a dongle that should not be trusted.
    if (verifyRead) {
        shell.Log(state.Text(QStringLiteral("PagesReadAgain")) + QString::number(reread));
    }
    return result;
}

WriteActions PresetWriteActions(const ProgramState& state) {
    WriteActions actions;
    actions.erase = true;
    actions.blankCheck = false;
    actions.program = !state.defaultProgramAndVerify;
    actions.verify = !state.defaultProgramAndVerify;
    actions.programAndVerify = state.defaultProgramAndVerify;
    return actions;
}

ResultCode EndResult(const DongleOutcome& outcome) {
    if (outcome.result != rcOk) {
        // A search that found no port to try is no success either.
        return outcome.result == rcNoPortTried ? rcDongleNotFound : outcome.result;
    }
    return outcome.completed ? rcOk : outcome.unfinished;
}
