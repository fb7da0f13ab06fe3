// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductionShell.h"

#include <unistd.h>

#include <QRegularExpression>
#include <algorithm>

#include "HexText.h"
#include "RunLog.h"
#include "TerminalShell.h"

namespace {

constexpr qint64 kPercentageIntervalMs = 1000;

}  // namespace

ProductionShell::ProductionShell(Shell& terminal, FILE* err)
    : m_terminal(terminal), m_err(err), m_percentages(::isatty(::fileno(err)) != 1) {}

void ProductionShell::Log(const QString& line) {
    // A dongle of an unknown type is logged by the search and reported again by the workflow;
    // a console says it once.
    if (line == m_lastLine) {
        return;
    }
    m_terminal.Log(line);
    if (log != nullptr) {
        log->Line(line);
    }
    m_lastLine = line;

    // The verify loop names every differing byte and every page that never reached the dongle in
    // lines the program never translates.
    static const QRegularExpression kWrongByte(QStringLiteral("^Wrong byte: ([0-9A-F]{6,8}) "));
    static const QRegularExpression kPageEmpty(QStringLiteral("^Page empty: ([0-9A-F]{6,8})$"));
    QRegularExpressionMatch match = kWrongByte.match(line);
    if (match.hasMatch()) {
        const qint64 address = match.captured(1).toLongLong(nullptr, 16);
        m_differences.Add(address, address);
        return;
    }
    match = kPageEmpty.match(line);
    if (match.hasMatch()) {
        const qint64 address = match.captured(1).toLongLong(nullptr, 16);
        m_differences.Add(address, address + std::max(pageSize, 1) - 1);
    }
}

void ProductionShell::ProgressStart(qint32 maximum, bool hex) {
    m_terminal.ProgressStart(maximum, hex);
    m_maximum = maximum;
    m_position = 0;
    m_hex = hex;
    m_active = true;
    m_sinceWritten.start();
}

void ProductionShell::ProgressStep(qint32 position, bool hex) {
    m_terminal.ProgressStep(position, hex);
    m_position = position;
    m_hex = hex;
    if (m_percentages && m_active && m_sinceWritten.elapsed() >= kPercentageIntervalMs) {
        WritePercentage();
        m_sinceWritten.start();
    }
}

void ProductionShell::ProgressClear() {
    m_terminal.ProgressClear();
    m_active = false;
}

void ProductionShell::ProgressTimeLeft(qint64 seconds) {
    m_terminal.ProgressTimeLeft(seconds);
}

void ProductionShell::WritePercentage() {
    const qint64 maximum = std::max<qint64>(m_maximum, 1);
    const qint64 percent = std::clamp<qint64>(qint64{m_position} * 100 / maximum, 0, 100);
    QString line = QString::number(percent).rightJustified(3) + QStringLiteral("%  ");
    line += ProgressFraction(m_position, m_maximum, m_hex);
    std::fputs((line + u'\n').toUtf8().constData(), m_err);
    std::fflush(m_err);
}

MessageAnswer ProductionShell::Ask(const QString& caption, const QString& text, MessageIcon icon,
                                   MessageButtons buttons) {
    const MessageAnswer answer = m_terminal.Ask(caption, text, icon, buttons);
    // An error box repeats the line logged just before it.
    if (log != nullptr && !(buttons == MessageButtons::Ok && text == m_lastLine)) {
        // The box's lines as one line of the log.
        QString shown = text;
        shown.replace(QChar(13), u' ').replace(QChar(10), u' ');
        log->Line(TerminalShell::BoxLine(caption, shown, language) +
                  (buttons == MessageButtons::Ok
                       ? QString()
                       : QStringLiteral(" -> ") + TerminalShell::AnswerName(answer, language)));
    }
    m_lastLine.clear();
    return answer;
}

std::optional<QString> ProductionShell::ChooseOpenFile(const FileDialogRequest& request) {
    return m_terminal.ChooseOpenFile(request);
}

std::optional<QString> ProductionShell::ChooseSaveFile(const FileDialogRequest& request) {
    return m_terminal.ChooseSaveFile(request);
}

void ProductionShell::ShowHeaderDialog(const QString& caption, const HeaderLines& lines) {
    m_terminal.ShowHeaderDialog(caption, lines);
}

void ProductionShell::ChooseWriteActions(WriteActions& actions) {
    m_terminal.ChooseWriteActions(actions);
}

void ProductionShell::ShowWriteActions(const WriteActions& actions) {
    m_terminal.ShowWriteActions(actions);
}

QString ProductionShell::ChooseMemorySize() {
    return m_terminal.ChooseMemorySize();
}

void ProductionShell::SetBusy(bool busy) {
    m_terminal.SetBusy(busy);
}
