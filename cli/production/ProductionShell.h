// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <cstdio>

#include "AddressRanges.h"
#include "Shell.h"

class RunLog;

// The Shell the console's workflows run through: the terminal shell, and what a production line
// needs around it. Every log line and every answered question also goes to the --log file; when
// stderr is not a terminal (a pipe, a file, a supervisor), progress is written as a percentage
// line at most once a second instead of the bar; the addresses the verify loop names are kept as
// ranges for the JSON report.
class ProductionShell : public Shell {
public:
    explicit ProductionShell(Shell& terminal, FILE* err = stderr);

    RunLog* log = nullptr;
    // Language of the questions and answers in the --log file.
    int language = 1;
    // Page size of the dongle, for a page that the verify found empty.
    qint32 pageSize = 256;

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

    // The differing addresses the verify reported since the last ClearDifferences.
    const AddressRanges& differences() const { return m_differences; }
    void ClearDifferences() { m_differences.Clear(); }

private:
    void WritePercentage();

    Shell& m_terminal;
    FILE* m_err;
    bool m_percentages;
    QString m_lastLine;

    qint32 m_maximum = 0;
    qint32 m_position = 0;
    bool m_hex = true;
    bool m_active = false;
    QElapsedTimer m_sinceWritten;

    AddressRanges m_differences;
};
