// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalShell.h"

#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>

#include "Catalogue.h"
#include "DongleHeader.h"
#include "HeaderOutput.h"
#include "HexText.h"
#include "LogText.h"

namespace {

// The progress line is redrawn at most this often; a read steps thousands of times a second.
constexpr qint64 kRedrawIntervalMs = 100;
constexpr int kBarWidth = 24;

QString Text(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

QString FormatDuration(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString FormatRate(double bytesPerSecond) {
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        return QString::number(bytesPerSecond / (1024.0 * 1024.0), 'f', 1) +
               QStringLiteral(" MiB/s");
    }
    return QString::number(bytesPerSecond / 1024.0, 'f', 1) + QStringLiteral(" KiB/s");
}

// Boxes carry a carriage return between a question and the file it is about; on a terminal that
// would overwrite the question.
// A box's text on the terminal: its line breaks (CR in the program's boxes) as lines, and every
// other control character of what it quotes (a file name) shown as its code.
QString ForTerminal(QString text) {
    text.replace(QChar(13), QChar(u'\n'));
    QStringList lines = text.split(QChar(u'\n'));
    for (QString& line : lines) {
        line = EscapeControls(line);
    }
    return lines.join(QChar(u'\n'));
}

// The words the question takes for yes and no: those of every language the program speaks, so
// that "ja" or "y" is understood whatever --lang says. Each language's words stand in the
// catalogue, separated by commas.
std::optional<bool> YesOrNo(const QString& answer) {
    const QString word = answer.trimmed().toLower();
    const auto said = [&](const char* key) {
        for (int language = 1; language <= Catalogue::kLanguages; ++language) {
            for (const QString& listed : Text(key, language).split(QLatin1Char(','))) {
                if (!listed.trimmed().isEmpty() && listed.trimmed().toLower() == word) {
                    return true;
                }
            }
        }
        return false;
    };
    if (said("CliAnswerYes")) {
        return true;
    }
    if (said("CliAnswerNo")) {
        return false;
    }
    return std::nullopt;
}

}  // namespace

TerminalShell::TerminalShell(FILE* in, FILE* out, FILE* err)
    : m_in(in),
      m_out(out),
      m_err(err),
      m_progressOnTerminal(::isatty(::fileno(err)) == 1),
      m_questionsOnTerminal(::isatty(::fileno(in)) == 1) {}

void TerminalShell::WriteErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), m_err);
    std::fflush(m_err);
}

void TerminalShell::EraseProgressLine() {
    if (m_progressDrawn) {
        WriteErr(QStringLiteral("\r\033[K"));
        m_progressDrawn = false;
    }
}

void TerminalShell::Log(const QString& line) {
    EraseProgressLine();
    WriteErr(EscapeControls(line) + u'\n');
    m_lastLine = line;
    // The bar comes back with the next step.
    m_lastDrawMs = -1;
}

void TerminalShell::ProgressStart(qint32 maximum, bool hex) {
    m_progressActive = true;
    m_progressHex = hex;
    m_progressMaximum = maximum;
    m_progressPosition = 0;
    m_progressClock.start();
    m_lastDrawMs = -1;
    m_toldSecondsLeft = -1;
    DrawProgress();
}

void TerminalShell::ProgressTimeLeft(qint64 seconds) {
    m_toldSecondsLeft = seconds;
    m_toldAtMs = m_progressClock.elapsed();
}

void TerminalShell::ProgressStep(qint32 position, bool hex) {
    m_progressHex = hex;
    m_progressPosition = position;
    DrawProgress();
}

void TerminalShell::ProgressClear() {
    EraseProgressLine();
    m_progressActive = false;
}

void TerminalShell::DrawProgress() {
    if (!m_progressOnTerminal || !m_progressActive) {
        return;
    }
    const qint64 nowMs = m_progressClock.elapsed();
    if (m_lastDrawMs >= 0 && nowMs - m_lastDrawMs < kRedrawIntervalMs) {
        return;
    }
    m_lastDrawMs = nowMs;

    const qint64 maximum = std::max<qint64>(m_progressMaximum, 0);
    const qint64 position = std::clamp<qint64>(m_progressPosition, 0, std::max<qint64>(maximum, 0));
    const int filled = maximum > 0 ? static_cast<int>(position * kBarWidth / maximum) : 0;
    QString line = QStringLiteral("[") + QString(filled, u'#') + QString(kBarWidth - filled, u'.') +
                   QStringLiteral("] ");
    line += ProgressFraction(m_progressPosition, m_progressMaximum, m_progressHex);
    const double seconds = static_cast<double>(nowMs) / 1000.0;
    if (m_progressHex && seconds > 0.2 && position > 0) {
        line += QStringLiteral("  ") + FormatRate(static_cast<double>(position) / seconds);
    }
    if (seconds > 0.2 && position > 0 && position < maximum) {
        // The loop's own measure where it gave one (it knows which pages cost nothing), else
        // the position's.
        const double left =
            m_toldSecondsLeft >= 0
                ? std::max(0.0, static_cast<double>(m_toldSecondsLeft) -
                                    static_cast<double>(nowMs - m_toldAtMs) / 1000.0)
                : seconds * static_cast<double>(maximum - position) / static_cast<double>(position);
        line += QStringLiteral("  ") + FormatDuration(static_cast<qint64>(left + 0.5)) +
                Text("CliTimeLeft", language);
    }
    WriteErr(QStringLiteral("\r\033[K") + line);
    m_progressDrawn = true;
}

std::optional<QString> TerminalShell::ReadAnswerLine() {
    // Plain read(2): a Ctrl-C interrupts it (EINTR), and that counts as No.
    QByteArray line;
    for (;;) {
        char c = 0;
        const ssize_t count = ::read(::fileno(m_in), &c, 1);
        if (count < 0 && errno == EINTR) {
            return std::nullopt;
        }
        if (count <= 0) {
            return line.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(line));
        }
        if (c == '\n') {
            return QString::fromUtf8(line).trimmed();
        }
        line.append(c);
    }
}

MessageAnswer TerminalShell::Ask(const QString& caption, const QString& text, MessageIcon icon,
                                 MessageButtons buttons) {
    Q_UNUSED(icon);
    EraseProgressLine();
    const QString box = BoxLine(caption, ForTerminal(text), language);
    const bool alreadyLogged = text == m_lastLine;
    m_lastLine.clear();
    if (buttons == MessageButtons::Ok) {
        // An error is logged and then shown in a box; on a terminal once is enough.
        if (!alreadyLogged) {
            WriteErr(box + u'\n');
        }
        return MessageAnswer::Ok;
    }
    const bool yesNo = buttons == MessageButtons::YesNo;
    const MessageAnswer accept = yesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    const MessageAnswer decline = yesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    if (assumeYes) {
        WriteErr(box + QStringLiteral(" -> ") + AnswerName(accept, language) +
                 Text("CliAnsweredByYes", language) + u'\n');
        return accept;
    }
    if (!m_questionsOnTerminal) {
        WriteErr(box + QStringLiteral(" -> ") + AnswerName(decline, language) +
                 Text("CliNoTerminal", language) + AnswerName(accept, language) +
                 QStringLiteral(")\n"));
        return decline;
    }
    for (;;) {
        WriteErr(box + Text("CliPromptYesNo", language));
        const std::optional<QString> answer = ReadAnswerLine();
        if (!answer) {
            WriteErr(QStringLiteral("\n-> ") + AnswerName(decline, language) + u'\n');
            return decline;
        }
        if (const std::optional<bool> yes = YesOrNo(*answer)) {
            return *yes ? accept : decline;
        }
    }
}

std::optional<QString> TerminalShell::ChooseOpenFile(const FileDialogRequest& request) {
    Q_UNUSED(request);
    return std::nullopt;
}

std::optional<QString> TerminalShell::ChooseSaveFile(const FileDialogRequest& request) {
    Q_UNUSED(request);
    return std::nullopt;
}

void TerminalShell::ShowHeaderDialog(const QString& caption, const HeaderLines& lines) {
    if (!printHeaders) {
        return;
    }
    EraseProgressLine();
    WriteErr(caption + Text("LabelSeparator", language).trimmed() + u'\n');
    DecodedHeader decoded;
    decoded.shown = true;
    decoded.lines = lines;
    std::fputs(HeaderText(decoded, language).toUtf8().constData(), m_out);
    std::fflush(m_out);
}

// Never asked by a command, which gives its workflow the actions (--actions) or none: the preset
// stays, and is named as chosen ones are.
void TerminalShell::ChooseWriteActions(WriteActions& actions) {
    ShowWriteActions(actions);
}

void TerminalShell::ShowWriteActions(const WriteActions& actions) {
    const QString names = ActionCaptions(actions, language);
    Log(Catalogue::Builtin().Caption(QStringLiteral("TForm2"), QStringLiteral("TForm2"), language) +
        Text("LabelSeparator", language) +
        (names.isEmpty() ? Text("CliActionsNone", language) : names));
}

// Never asked by a command, which gives its workflow the size (--size) or none: the workflow's
// default amount applies.
QString TerminalShell::ChooseMemorySize() {
    return {};
}

void TerminalShell::SetBusy(bool busy) {
    Q_UNUSED(busy);
}

QString TerminalShell::ActionNames(const WriteActions& actions) {
    QStringList names;
    if (actions.erase) {
        names << QStringLiteral("erase");
    }
    if (actions.blankCheck) {
        names << QStringLiteral("blank-check");
    }
    if (actions.program) {
        names << QStringLiteral("program");
    }
    if (actions.verify) {
        names << QStringLiteral("verify");
    }
    if (actions.programAndVerify) {
        names << QStringLiteral("program-and-verify");
    }
    return names.join(u',');
}

QString TerminalShell::ActionCaptions(const WriteActions& actions, int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    const struct {
        bool chosen;
        const char* checkBox;
    } kActions[] = {{actions.erase, "CheckBox1"},
                    {actions.blankCheck, "CheckBox2"},
                    {actions.program, "CheckBox3"},
                    {actions.verify, "CheckBox4"},
                    {actions.programAndVerify, "CheckBox5"}};
    QStringList names;
    for (const auto& action : kActions) {
        if (action.chosen) {
            names << catalogue.Caption(QStringLiteral("TForm2"), QLatin1String(action.checkBox),
                                       language);
        }
    }
    return names.join(Text("ListSeparator", language));
}

QString TerminalShell::BoxLine(const QString& caption, const QString& text, int language) {
    QString title = caption;
    while (title.endsWith(u'!') || title.endsWith(u'！')) {
        title.chop(1);
    }
    return title + Text("LabelSeparator", language) + text;
}

QString TerminalShell::AnswerName(MessageAnswer answer, int language) {
    const char* key = "No";
    switch (answer) {
        case MessageAnswer::Ok:
            key = "OK";
            break;
        case MessageAnswer::Cancel:
            key = "Cancel";
            break;
        case MessageAnswer::Yes:
            key = "Yes";
            break;
        case MessageAnswer::No:
            break;
    }
    return Catalogue::Builtin().DialogText(QLatin1String(key), language).remove(u'&');
}
