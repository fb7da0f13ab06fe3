// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <optional>

#include "HeaderDecoder.h"
#include "ProgramState.h"
#include "Shell.h"

// The workflows' Shell on a terminal: log lines, boxes and questions go to stderr, the header
// dialog to stdout (as `marquell-cli info` prints a header), so that a script can keep the header
// and still see what happened. No dialog is shown: a command gives its workflow the FILE, and the
// actions and size its options chose. Shared by the dongle and the control commands.
class TerminalShell : public Shell {
public:
    // The streams are those of the process unless a test gives its own.
    explicit TerminalShell(FILE* in = stdin, FILE* out = stdout, FILE* err = stderr);

    // --yes: every question is answered OK or Yes.
    bool assumeYes = false;
    // Language of what the shell says itself: the header dialog's group captions, answers,
    // prompts and notes (1 English, 2 Deutsch, 3 Chinese).
    int language = 1;
    // Print the header dialog on stdout; off where the command prints the header itself.
    bool printHeaders = true;

    void Log(const QString& line) override;
    void ProgressStart(qint32 maximum, bool hex) override;
    void ProgressStep(qint32 position, bool hex) override;
    void ProgressClear() override;
    void ProgressTimeLeft(qint64 seconds) override;
    MessageAnswer Ask(const QString& caption, const QString& text, MessageIcon icon,
                      MessageButtons buttons) override;
    std::optional<QString> ChooseOpenFile(const FileDialogRequest& request) override;
    std::optional<QString> ChooseSaveFile(const FileDialogRequest& request) override;
    void ShowHeaderDialog(const QString& caption, const HeaderLines& lines) override;
    void ChooseWriteActions(WriteActions& actions) override;
    void ShowWriteActions(const WriteActions& actions) override;
    QString ChooseMemorySize() override;
    void SetBusy(bool busy) override;

    // The names --actions takes, in the order the workflow runs them.
    static QString ActionNames(const WriteActions& actions);
    // The same as the "Write-Actions" dialog names them in `language`.
    static QString ActionCaptions(const WriteActions& actions, int language);
    // A box as one line in `language`: its caption (without the exclamation mark of a box title)
    // and its text, "Error: …", "错误：…".
    static QString BoxLine(const QString& caption, const QString& text, int language);
    // An answer as the box's button says it in `language`, without its mnemonic.
    static QString AnswerName(MessageAnswer answer, int language);

private:
    void WriteErr(const QString& text);
    void EraseProgressLine();
    void DrawProgress();
    // Reads one answer line from the terminal; nullopt at end of input or when interrupted.
    std::optional<QString> ReadAnswerLine();

    FILE* m_in;
    FILE* m_out;
    FILE* m_err;
    bool m_progressOnTerminal;
    bool m_questionsOnTerminal;
    QString m_lastLine;  // the line logged last, until a box follows

    // The progress in hand.
    bool m_progressActive = false;
    bool m_progressDrawn = false;
    bool m_progressHex = true;
    qint32 m_progressMaximum = 0;
    qint32 m_progressPosition = 0;
    QElapsedTimer m_progressClock;  // since ProgressStart
    qint64 m_lastDrawMs = -1;
    // The time left as the loop told it, and when (-1: not told since ProgressStart).
    qint64 m_toldSecondsLeft = -1;
    qint64 m_toldAtMs = 0;
};
