// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "Shell.h"

// A Shell for tests: answers from a script and records everything the workflows did, both as one
// readable transcript and per kind of event.
//
// Transcript lines: "log: <line>", "box: <caption> | <text> | <icon> | <buttons> -> <answer>",
// "open-dialog: <title>", "save-dialog: <title>", "header: <caption>", "write-actions",
// "given-actions: <names, as --actions takes them>", "memory-size", "busy", "idle". Progress is
// kept out of the transcript (a read loop steps thousands of times); see `progress` and
// `progressLabel`.
class RecordingShell : public Shell {
public:
    struct Box {
        QString caption;
        QString text;
        MessageIcon icon = MessageIcon::Information;
        MessageButtons buttons = MessageButtons::Ok;
        MessageAnswer answer = MessageAnswer::Ok;
    };
    struct Header {
        QString caption;
        HeaderLines lines;
    };
    struct ProgressEvent {
        enum class Kind { Start, Step, Clear };
        Kind kind = Kind::Clear;
        qint32 value = 0;  // maximum for Start, position for Step, 0 for Clear
        bool hex = false;
    };

    // The positive answer of a button set: Ok for Ok and OkCancel, Yes for YesNo.
    static MessageAnswer Accept(MessageButtons buttons);
    // The negative answer of a button set: Cancel for OkCancel, No for YesNo, Ok for Ok.
    static MessageAnswer Decline(MessageButtons buttons);
    static QString Name(MessageIcon icon);
    static QString Name(MessageButtons buttons);
    static QString Name(MessageAnswer answer);
    // The progress label as the window shows it.
    static QString FormatProgress(qint32 value, bool hex);

    // Answers for the next boxes, in order; each is returned as given.
    void QueueAnswer(MessageAnswer answer) { m_answers.push_back(answer); }
    int QueuedAnswers() const { return static_cast<int>(m_answers.size()); }

    // Script.
    // Answer once the queue is empty: unset accepts every box; Ok/Yes accept and Cancel/No decline
    // whatever the button set is.
    std::optional<MessageAnswer> defaultAnswer;
    std::optional<QString> openFileAnswer;  // nullopt: the user cancels the dialog
    std::optional<QString> saveFileAnswer;
    std::function<void(WriteActions&)> onWriteActions;  // unset: the preset is taken as it is
    QString memorySizeText = QStringLiteral("64");
    // Called after a line or box was recorded, to act in the middle of a workflow.
    std::function<void(const QString& line)> onLog;
    std::function<void(const Box& box)> onBox;
    // Called with each time left a loop tells (ProgressTimeLeft).
    std::function<void(qint64 seconds)> onTimeLeft;

    // Record.
    QStringList transcript;
    QStringList logLines;
    QList<Box> boxes;
    QList<Header> headers;
    QList<FileDialogRequest> openRequests;
    QList<FileDialogRequest> saveRequests;
    QList<ProgressEvent> progress;
    qint32 progressMaximum = 0;
    qint32 progressPosition = 0;
    QString progressLabel;
    bool busy = false;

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

private:
    std::deque<MessageAnswer> m_answers;
};
