// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Shell.h"

// A Shell that shows nothing and answers every box with `answer`; it only counts what the code
// under test asked of it.
class QuietShell : public Shell {
public:
    MessageAnswer answer = MessageAnswer::Ok;
    int logLines = 0;
    int boxes = 0;
    int headers = 0;

    void Log(const QString&) override { ++logLines; }
    void ProgressStart(qint32, bool) override {}
    void ProgressStep(qint32, bool) override {}
    void ProgressClear() override {}
    MessageAnswer Ask(const QString&, const QString&, MessageIcon, MessageButtons) override {
        ++boxes;
        return answer;
    }
    std::optional<QString> ChooseOpenFile(const FileDialogRequest&) override { return {}; }
    std::optional<QString> ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    void ShowHeaderDialog(const QString&, const HeaderLines&) override { ++headers; }
    void ChooseWriteActions(WriteActions&) override {}
    QString ChooseMemorySize() override { return {}; }
    void SetBusy(bool) override {}
};
