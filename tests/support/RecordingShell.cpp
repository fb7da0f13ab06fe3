// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShell.h"

#include <utility>

#include "HexText.h"

MessageAnswer RecordingShell::Accept(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

MessageAnswer RecordingShell::Decline(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::Ok:
            break;
    }
    return MessageAnswer::Ok;
}

QString RecordingShell::Name(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Question:
            return QStringLiteral("Question");
        case MessageIcon::Warning:
            return QStringLiteral("Warning");
        case MessageIcon::Error:
            return QStringLiteral("Error");
        case MessageIcon::Information:
            break;
    }
    return QStringLiteral("Information");
}

QString RecordingShell::Name(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return QStringLiteral("OkCancel");
        case MessageButtons::YesNo:
            return QStringLiteral("YesNo");
        case MessageButtons::Ok:
            break;
    }
    return QStringLiteral("Ok");
}

QString RecordingShell::Name(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Cancel:
            return QStringLiteral("Cancel");
        case MessageAnswer::Yes:
            return QStringLiteral("Yes");
        case MessageAnswer::No:
            return QStringLiteral("No");
        case MessageAnswer::Ok:
            break;
    }
    return QStringLiteral("Ok");
}

QString RecordingShell::FormatProgress(qint32 value, bool hex) {
    return ProgressText(value, hex);
}

void RecordingShell::Log(const QString& line) {
    transcript << QStringLiteral("log: ") + line;
    logLines << line;
    if (onLog) {
        onLog(line);
    }
}

void RecordingShell::ProgressStart(qint32 maximum, bool hex) {
    progress.append({ProgressEvent::Kind::Start, maximum, hex});
    progressMaximum = maximum;
    progressPosition = 0;
    progressLabel = FormatProgress(0, hex);
}

void RecordingShell::ProgressStep(qint32 position, bool hex) {
    progress.append({ProgressEvent::Kind::Step, position, hex});
    progressPosition = position;
    progressLabel = FormatProgress(position, hex);
}

void RecordingShell::ProgressClear() {
    progress.append({ProgressEvent::Kind::Clear, 0, false});
    progressPosition = 0;
    progressLabel.clear();
}

void RecordingShell::ProgressTimeLeft(qint64 seconds) {
    if (onTimeLeft) {
        onTimeLeft(seconds);
    }
}

MessageAnswer RecordingShell::Ask(const QString& caption, const QString& text, MessageIcon icon,
                                  MessageButtons buttons) {
    MessageAnswer answer = Accept(buttons);
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else if (defaultAnswer) {
        const bool negative =
            *defaultAnswer == MessageAnswer::Cancel || *defaultAnswer == MessageAnswer::No;
        answer = negative ? Decline(buttons) : Accept(buttons);
    }
    const Box box{caption, text, icon, buttons, answer};
    boxes.append(box);
    transcript << QStringLiteral("box: %1 | %2 | %3 | %4 -> %5")
                      .arg(caption, text, Name(icon), Name(buttons), Name(answer));
    if (onBox) {
        onBox(box);
    }
    return answer;
}

std::optional<QString> RecordingShell::ChooseOpenFile(const FileDialogRequest& request) {
    transcript << QStringLiteral("open-dialog: ") + request.title;
    openRequests.append(request);
    return openFileAnswer;
}

std::optional<QString> RecordingShell::ChooseSaveFile(const FileDialogRequest& request) {
    transcript << QStringLiteral("save-dialog: ") + request.title;
    saveRequests.append(request);
    return saveFileAnswer;
}

void RecordingShell::ShowHeaderDialog(const QString& caption, const HeaderLines& lines) {
    transcript << QStringLiteral("header: ") + caption;
    headers.append({caption, lines});
}

void RecordingShell::ChooseWriteActions(WriteActions& actions) {
    transcript << QStringLiteral("write-actions");
    if (onWriteActions) {
        onWriteActions(actions);
    }
}

void RecordingShell::ShowWriteActions(const WriteActions& actions) {
    QStringList names;
    const std::pair<bool, const char*> kNames[] = {
        {actions.erase, "erase"},
        {actions.blankCheck, "blank-check"},
        {actions.program, "program"},
        {actions.verify, "verify"},
        {actions.programAndVerify, "program-and-verify"}};
    for (const auto& [chosen, name] : kNames) {
        if (chosen) {
            names << QLatin1String(name);
        }
    }
    transcript << QStringLiteral("given-actions: ") + names.join(u',');
}

QString RecordingShell::ChooseMemorySize() {
    transcript << QStringLiteral("memory-size");
    return memorySizeText;
}

void RecordingShell::SetBusy(bool isBusy) {
    transcript << (isBusy ? QStringLiteral("busy") : QStringLiteral("idle"));
    busy = isBusy;
}
