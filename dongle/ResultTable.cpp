// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultTable.h"

#include <array>

namespace {

constexpr bool kReported = true;
constexpr bool kSaidByItsStep = false;
constexpr bool kConsole = true;
constexpr bool kWindow = true;
constexpr bool kNot = false;

// clang-format off
constexpr std::array kRows = std::to_array<ResultRow>({
    {rcOk, "rcOk", nullptr, nullptr, kSaidByItsStep, kConsole, kWindow,
     "The action ran to its end."},
    {kUsageErrorStatus, "usageError", nullptr, nullptr, kSaidByItsStep, kConsole, kWindow,
     "An unknown command or option, a missing or extra FILE, options that cannot go together; "
     "the message names the problem."},
    {kNoDisplayStatus, "noDisplay", "ProgramNoDisplay", nullptr, kSaidByItsStep, kNot, kWindow,
     "marquell only: there is no display to open the window on (neither DISPLAY nor "
     "WAYLAND_DISPLAY is set, or the display cannot be opened); marquell-cli works without one."},
    {rcDongleNotValid, "rcDongleNotValid", "ErrorDongleNotValid", "WrongControl", kReported,
     kConsole, kWindow,
     "The Ostrabox does not accept the dongle's type. control-write: the file is made for "
     "another control type."},
    {rcDongleNotConnected, "rcDongleNotConnected", "ErrorDongleNotConnected", "NoControl",
     kReported, kConsole, kWindow,
     "Nothing to work on is connected: the Ostrabox answers with an empty slot (dongle "
     "commands), or no control answers in its bootstrap mode (control commands)."},
    {rcDongleNotFound, "rcDongleNotFound", "ErrorDongleNotFound", nullptr, kReported, kConsole,
     kWindow,
     "No dongle or Ostrabox answers on any port tried, or the one found stopped answering "
     "during the action (pulled, a reply cut short). A station that never reached its adapter."},
    {rcCommandNotSupported, "rcCommandNotSupported", "ErrorCommandUnsupported", nullptr,
     kReported, kConsole, kWindow, "The Ostrabox does not support a command it was sent."},
    {rcCommandOutOfRange, "rcCommandOutOfRange", "ErrorCommandOutOfRange", nullptr, kReported,
     kConsole, kWindow,
     "A page or sector beyond the dongle's memory. write: the file is larger than the dongle "
     "(refused before the first erase)."},
    {rcCommandOutOfTime, "rcCommandOutOfTime", "ErrorCommandOutOfTime", nullptr, kReported,
     kConsole, kWindow, "The dongle's memory chip did not finish an erase or a write in time."},
    {rcVerifyNotOK, "rcVerifyNotOK", "ErrorVerifyNotOK", nullptr, kReported, kConsole, kWindow,
     "A page of the dongle does not read back reliably: written with read-back (program and "
     "verify, the default write), it differed in all three tries; read --verify: it never read "
     "the same twice in a row (the log names its address)."},
    {rcStopped, "rcStopped", "ActionStopped", nullptr, kSaidByItsStep, kConsole, kWindow,
     "Stopped: Cancel, Esc, Ctrl-C, SIGTERM or SIGHUP, or a question answered No or Cancel."},
    {rcPreLoaderRecordError, "rcPreLoaderRecordError", "Preloader error", nullptr,
     kSaidByItsStep, kConsole, kNot,
     "A line of the control's pre-loader fails its check (a damaged program)."},
    {rcPreLoaderNoAck, "rcPreLoaderNoAck", "Preloader error", nullptr, kSaidByItsStep, kConsole,
     kNot, "The control did not acknowledge the pre-loader."},
    {rcMainLoaderRecordError, "rcMainLoaderRecordError", "Hauptloader error", nullptr,
     kSaidByItsStep, kConsole, kNot,
     "A line of the control's main loader fails its check (a damaged program)."},
    {rcMainLoaderNoAck, "rcMainLoaderNoAck", "Hauptloader error", nullptr, kSaidByItsStep,
     kConsole, kNot, "The control did not acknowledge the main loader."},
    {rcVersionDataError, "rcVersionDataError", "ErrorVersionData", nullptr, kSaidByItsStep,
     kConsole, kNot, "control-info: the control's version block could not be read."},
    {rcControlEraseError, "rcControlEraseError", "ErrorErasing", nullptr, kSaidByItsStep,
     kConsole, kNot, "control-write: the control did not confirm its erase."},
    {rcBlockWriteError, "rcBlockWriteError", "ErrorWriting", nullptr, kSaidByItsStep, kConsole,
     kNot, "control-write: a block written to the control was not confirmed."},
    {rcBlockWriteStopped, "rcBlockWriteStopped", "ActionStopped", nullptr, kSaidByItsStep,
     kConsole, kNot, "control-write: the programming was stopped between two blocks."},
    {rcFileNotOpenable, "rcFileNotOpenable", "ErrorFileNotOpen", nullptr, kReported, kConsole,
     kWindow,
     "The dongle file cannot be opened: it is missing, not permitted, a folder, or a FIFO that "
     "nobody writes. records: the records cannot be read (a missing file, a database that does "
     "not answer)."},
    {rcFileNotReadable, "rcFileNotReadable", "ErrorFileNotReadable", nullptr, kReported,
     kConsole, kWindow,
     "The dongle file opened but cannot be used: a read error, larger than 4 MiB, empty (write, "
     "verify), a machine range with nothing to program (control-write). write: not the file "
     "--expect-sha256 names; a station's file changed on the disk since it was loaded."},
    {rcFileNotWriteable, "rcFileNotWriteable", "ErrorFileNotWritable", nullptr, kReported,
     kConsole, kWindow,
     "The dongle file cannot be written: the target is a folder, its folder is missing or takes "
     "no file, the disk is full, a FIFO nobody reads. A record of the run (--log, --records) "
     "cannot be written."},
    {rcBlankCheckNotOK, "rcBlankCheckNotOK", "ErrorBlankCheckNotOK", nullptr, kReported, kConsole,
     kWindow, "The blank check found a byte that is not erased."},
    {rcCompareNotOK, "rcCompareNotOK", "ErrorVerifyNotOK", nullptr, kReported, kConsole, kWindow,
     "The dongle differs from the file: the verify step of a write, the verify command (the log "
     "names the differing bytes). diff: the files differ (exit status 1)."},
    {rcHeaderNotValid, "rcHeaderNotValid", "ErrorNoValidHeader", nullptr, kSaidByItsStep,
     kConsole, kWindow,
     "read: the dongle holds no valid header and no amount to read was chosen; nothing is "
     "saved."},
    {rcUnexpectedReply, "rcUnexpectedReply", "ErrorUnexpectedReply", nullptr, kReported,
     kConsole, kWindow,
     "The Ostrabox answered with a status byte its protocol does not have (the message names "
     "the byte)."},
    {rcPortHungUp, "rcPortHungUp", "ErrorPortHungUp", nullptr, kReported, kConsole, kWindow,
     "The port's line went away during the action: the adapter was unplugged, its USB device "
     "is gone (the message names the device and the address). A read leaves no file."},
    // The drivers' own states between steps: never the result of a run.
    {rcNoPortTried, "rcNoPortTried", "ErrorDongleNotFound", nullptr, kSaidByItsStep, kNot, kNot,
     "A search that had no port to try; it ends as rcDongleNotFound."},
    {rcSearching, "rcSearching", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The search is about to try a port."},
    {rcBusy, "rcBusy", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The Ostrabox is still erasing or writing."},
    {rcPreLoaderOk, "rcPreLoaderOk", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The control acknowledged the pre-loader."},
    {rcMainLoaderOk, "rcMainLoaderOk", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The control acknowledged the main loader."},
    {rcVersionDataOk, "rcVersionDataOk", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The control's version block was read."},
    {rcControlEraseOk, "rcControlEraseOk", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "The control confirmed its erase."},
    {rcBlockWriteOk, "rcBlockWriteOk", nullptr, nullptr, kSaidByItsStep, kNot, kNot,
     "Every block was confirmed by the control."},
});
// clang-format on

}  // namespace

std::span<const ResultRow> ResultRows() {
    return kRows;
}

const ResultRow* FindResult(int code) {
    for (const ResultRow& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

int ConsoleExitStatus(int code) {
    if (code == rcOk) {
        return 0;
    }
    return code == rcNoPortTried ? rcDongleNotFound : code;
}

int WindowExitStatus(int code) {
    return code == rcNoPortTried ? rcDongleNotFound : code;
}
