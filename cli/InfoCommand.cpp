// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli info: the header of a dongle file, as the "Header Information" dialog shows it.

#include <QJsonObject>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleHeader.h"
#include "DongleRun.h"
#include "FileChecks.h"
#include "HeaderOutput.h"
#include "HeaderWorkflows.h"
#include "LogText.h"
#include "NoDialogShell.h"
#include "ProgramState.h"
#include "Shell.h"

namespace {

// Only what reading a header file needs: the lines that say why a file cannot be read and the
// error box go to stderr, each once; the progress line "Reading header from file ..." is left out
// so that a header shows alone.
class InfoShell : public NoDialogShell {
public:
    InfoShell(QTextStream& err, QString progressLine)
        : m_err(err), m_progressLine(std::move(progressLine)) {}

    void Log(const QString& line) override {
        if (line != m_progressLine) {
            m_err << EscapeControls(line) << "\n";
            m_err.flush();
            m_lastLine = line;
        }
    }
    MessageAnswer Ask(const QString&, const QString& text, MessageIcon,
                      MessageButtons buttons) override {
        if (text != m_lastLine) {
            m_err << EscapeControls(text) << "\n";
            m_err.flush();
        }
        m_lastLine.clear();
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }

private:
    QTextStream& m_err;
    QString m_progressLine;
    QString m_lastLine;
};

constexpr int kCouldNotOpen = rcFileNotOpenable;

int RunInfo(const QStringList& arguments) {
    CliSession session(QStringLiteral("info"), {"CliAboutInfoCommand",
                                                {CliOption::Lang, CliOption::Addresses,
                                                 CliOption::AllVersions, CliOption::Json},
                                                {{"FILE", "CliFileInfo"}}});
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QString file = session.files().first();
    const int language = session.language();
    QTextStream out(stdout);
    QTextStream err(stderr);

    ProgramState state;
    state.activeLanguage = language;
    state.messageLanguage = language;
    InfoShell shell(err, state.Text(QStringLiteral("ReadingFileHeader")));
    CommandReport& report = *CommandReport::Current();
    report.Set(QStringLiteral("file"), file);
    report.Set(QStringLiteral("header"), QJsonValue::Null);
    report.Set(QStringLiteral("checksum"), QJsonValue::Null);
    if (!ReadHeaderFromFile(state, shell, file)) {
        report.SetCause(CheckSourceFile(file).problem);
        return kCouldNotOpen;
    }

    // The checksum needs the whole file; a pipe gave its bytes to the header already.
    const SourceCheck source = CheckSourceFile(file);
    std::optional<DataChecksum> checksum;
    if (source.ok && source.regular) {
        checksum = DongleRun::ChecksumOfFile(source.bytes);
    }
    report.Set(QStringLiteral("header"), HeaderJson(state.headerBuffer));
    report.Set(QStringLiteral("checksum"), CommandReport::ChecksumValue(checksum));
    if (session.isSet(CliOption::Json)) {
        return 0;
    }
    out << HeaderText(state.headerBuffer, language, session.isSet(CliOption::Addresses),
                      session.isSet(CliOption::AllVersions));
    // The header first, also where stdout and stderr share one terminal or pipe.
    out.flush();
    // Beside the header, as the log lines of the dongle commands are.
    for (const QString& line : DongleRun::ChecksumLines(state, checksum)) {
        err << line << "\n";
    }
    return 0;
}

const CliCommandRegistrar kInfoCommand({QStringLiteral("info"), "CliSummaryInfo", RunInfo});

}  // namespace
