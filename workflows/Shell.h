// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "HeaderDecoder.h"

// What the workflows need from a user interface, and nothing more. The desktop program implements
// it with widgets and message boxes, the console front end on the terminal, the tests with a
// scripted answer list and a recorded transcript.

enum class MessageIcon { Question, Warning, Error, Information };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// An open or save dialog as the workflows prepare it. `filter` is the catalogue's form:
// description|pattern|description|pattern; `filterIndex` counts from 1.
struct FileDialogRequest {
    QString title;
    QString defaultSuffix;
    QString filter;
    int filterIndex = 1;
    QString directory;
    QString fileName;
};

// The check boxes of the "Write-Actions" dialog.
struct WriteActions {
    bool erase = true;
    bool blankCheck = false;
    bool program = true;
    bool verify = true;
    bool programAndVerify = false;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Appends one line to the log.
    virtual void Log(const QString& line) = 0;

    // Progress display: bar maximum/position and a label formatted as upper-case hex with at least
    // six digits (hex) or plain decimal.
    virtual void ProgressStart(qint32 maximum, bool hex) = 0;
    virtual void ProgressStep(qint32 position, bool hex) = 0;
    virtual void ProgressClear() = 0;
    // The time the loop in hand still needs, in seconds, as the loop itself measures it on the
    // pages it has done; pages it passes over without a word to the dongle (erased pages of a
    // write) count neither way, which the position alone cannot tell. Sent before each step; a
    // shell that shows a time left shows this one until the next ProgressStart.
    virtual void ProgressTimeLeft(qint64 seconds) { Q_UNUSED(seconds); }

    // A modal message box; returns the button chosen (closing the box counts as Cancel or No).
    virtual MessageAnswer Ask(const QString& caption, const QString& text, MessageIcon icon,
                              MessageButtons buttons) = 0;

    // File dialogs; nullopt when the user cancelled.
    virtual std::optional<QString> ChooseOpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> ChooseSaveFile(const FileDialogRequest& request) = 0;

    // Shows the header dialog modally with `caption`; returns when the user closed it.
    virtual void ShowHeaderDialog(const QString& caption, const HeaderLines& lines) = 0;

    // The "Write-Actions" dialog: shown modally with `actions` preset; the boxes as they are when
    // it closes decide (there is no cancel).
    virtual void ChooseWriteActions(WriteActions& actions) = 0;
    // The actions of a write that were chosen before it started, told where the dialog would
    // have come up: before the file is loaded and the first of them runs.
    virtual void ShowWriteActions(const WriteActions& actions) { Q_UNUSED(actions); }

    // The "Select Memory Size" dialog: the text of its size box when it closes (no cancel).
    virtual QString ChooseMemorySize() = 0;

    // Busy: action buttons disabled, Cancel shown; idle: the reverse. Only the look of the window:
    // the stop flag and its log line are handled by the caller (see SetIdle in ActionFrame.h).
    virtual void SetBusy(bool busy) = 0;
};
