// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli info: the header of a dongle file, as the "Header Information" dialog shows it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonObject>
#include <QTextStream>

#include "Catalogue.h"
#include "CliCommand.h"
#include "CliSession.h"
#include "CommandReport.h"
#include "DongleHeader.h"
#include "DongleRun.h"
#include "FileChecks.h"
#include "HeaderDecoder.h"
#include "ProgramState.h"
#include "Shell.h"
#include "TerminalShell.h"

namespace {

// Only what reading a header file needs: the lines that say why a file cannot be read and the
// error box go to stderr, each once; the progress line "Reading header from file ..." is left out
// so that a header shows alone.
class InfoShell : public Shell {
public:
    InfoShell(QTextStream& err, QString progressLine)
        : m_err(err), m_progressLine(std::move(progressLine)) {}

    void Log(const QString& line) override {
        if (line != m_progressLine) {
            m_err << line << "\n";
            m_err.flush();
            m_lastLine = line;
        }
    }
    void ProgressStart(qint32, bool) override {}
    void ProgressStep(qint32, bool) override {}
    void ProgressClear() override {}
    MessageAnswer Ask(const QString&, const QString& text, MessageIcon,
                      MessageButtons buttons) override {
        if (text != m_lastLine) {
            m_err << text << "\n";
            m_err.flush();
        }
        m_lastLine.clear();
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    std::optional<QString> ChooseOpenFile(const FileDialogRequest&) override { return {}; }
    std::optional<QString> ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    void ShowHeaderDialog(const QString&, const HeaderLines&) override {}
    void ChooseWriteActions(WriteActions&) override {}
    QString ChooseMemorySize() override { return {}; }
    void SetBusy(bool) override {}

private:
    QTextStream& m_err;
    QString m_progressLine;
    QString m_lastLine;
};

constexpr int kCouldNotOpen = rcFileNotOpenable;

// The parser names the program by its file path; the usage line should name the command.
QString HelpText(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    const QString program = QCoreApplication::arguments().value(0);
    const qsizetype at = text.indexOf(program);
    if (!program.isEmpty() && at >= 0) {
        text.replace(at, program.size(), command);
    }
    return text;
}

int RunInfo(const QStringList& arguments) {
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the header of a dongle file as the header dialog shows it."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption langOption(
        QStringLiteral("lang"), QStringLiteral("Language of the lines: en, de or zh (default en)."),
        QStringLiteral("language"), QStringLiteral("en"));
    const QCommandLineOption addressesOption = CliSession::AddressesOption();
    const QCommandLineOption allVersionsOption = CliSession::AllVersionsOption();
    const QCommandLineOption jsonOption = CliSession::JsonOption();
    parser.addOptions({langOption, addressesOption, allVersionsOption, jsonOption});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The dongle file."));

    const int requested = CliSession::RequestedLanguage(arguments);
    const auto text = [requested](const char* key) {
        return Catalogue::Builtin().Text(QLatin1String(key), requested);
    };
    CommandReport& report = *CommandReport::Current();
    if (!parser.parse(arguments)) {
        report.SetUsageError(parser.errorText());
        err << "marquell-cli info: " << parser.errorText() << "\n";
        return kUsageError;
    }
    if (parser.isSet(helpOption)) {
        report.Suppress();
        out << HelpText(parser, arguments.first());
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    static const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("de"),
                                           QStringLiteral("zh")};
    const int language = static_cast<int>(kLanguages.indexOf(parser.value(langOption))) + 1;
    if (files.size() != 1 || language < 1) {
        report.SetUsageError(language < 1 ? QStringLiteral("--lang takes en, de or zh")
                                          : QStringLiteral("expects exactly one FILE"));
        err << "marquell-cli info: "
            << (language < 1 ? text("CliLangValues") : text("CliExpectsOneFile")) << "\n\n"
            << HelpText(parser, arguments.first());
        return kUsageError;
    }

    ProgramState state;
    state.activeLanguage = language;
    state.messageLanguage = language;
    const bool json = parser.isSet(jsonOption);
    InfoShell shell(err, state.Text(QStringLiteral("ReadingFileHeader")));
    report.Set(QStringLiteral("file"), files.first());
    report.Set(QStringLiteral("header"), QJsonValue::Null);
    report.Set(QStringLiteral("checksum"), QJsonValue::Null);
    if (!ReadHeaderFromFile(state, shell, files.first())) {
        report.SetCause(CheckSourceFile(files.first()).problem);
        return kCouldNotOpen;
    }

    // The checksum needs the whole file; a pipe gave its bytes to the header already.
    const SourceCheck source = CheckSourceFile(files.first());
    std::optional<DataChecksum> checksum;
    if (source.ok && source.regular) {
        checksum = DongleRun::ChecksumOfFile(source.bytes);
    }
    report.Set(QStringLiteral("header"), CommandReport::HeaderObject(state.headerBuffer));
    report.Set(QStringLiteral("checksum"), CommandReport::ChecksumValue(checksum));
    if (json) {
        return 0;
    }
    const DecodedHeader decoded =
        DecodeHeader(state.headerBuffer, language, parser.isSet(addressesOption),
                     parser.isSet(allVersionsOption));
    out << TerminalShell::FormatHeader(decoded, language);
    // Beside the header, as the log lines of the dongle commands are.
    for (const QString& line : DongleRun::ChecksumLines(state, checksum)) {
        err << line << "\n";
    }
    return 0;
}

const CliCommandRegistrar kInfoCommand({QStringLiteral("info"),
                                        QStringLiteral("show the header of a dongle file"),
                                        RunInfo});

}  // namespace
