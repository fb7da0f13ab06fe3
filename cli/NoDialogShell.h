// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Shell.h"

// A shell of the console's own commands that shows no progress and no dialog: no file chooser,
// header dialog or choice of actions or size; a subclass says what it logs and answers.
class NoDialogShell : public Shell {
public:
    void ProgressStart(qint32, bool) override {}
    void ProgressStep(qint32, bool) override {}
    void ProgressClear() override {}
    std::optional<QString> ChooseOpenFile(const FileDialogRequest&) override { return {}; }
    std::optional<QString> ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    void ShowHeaderDialog(const QString&, const HeaderLines&) override {}
    void ChooseWriteActions(WriteActions&) override {}
    QString ChooseMemorySize() override { return {}; }
    void SetBusy(bool) override {}
};
