// marquell-cli info: the header of a dongle file, as the "Header Information" dialog shows it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "CliCommand.h"
#include "CliSession.h"
#include "DongleHeader.h"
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

    if (!parser.parse(arguments)) {
        err << "marquell-cli info: " << parser.errorText() << "\n";
        return kUsageError;
    }
    if (parser.isSet(helpOption)) {
        out << HelpText(parser, arguments.first());
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    static const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("de"),
                                           QStringLiteral("zh")};
    const int language = static_cast<int>(kLanguages.indexOf(parser.value(langOption))) + 1;
    if (files.size() != 1 || language < 1) {
        err << "marquell-cli info: "
            << (language < 1 ? QStringLiteral("--lang takes en, de or zh")
                             : QStringLiteral("expects exactly one FILE"))
            << "\n\n"
            << HelpText(parser, arguments.first());
        return kUsageError;
    }

    ProgramState state;
    state.activeLanguage = language;
    state.messageLanguage = language;
    InfoShell shell(err, state.Text(QStringLiteral("ReadingFileHeader")));
    if (!ReadHeaderFromFile(state, shell, files.first())) {
        return kCouldNotOpen;
    }

    const DecodedHeader decoded =
        DecodeHeader(state.headerBuffer, language, parser.isSet(addressesOption),
                     parser.isSet(allVersionsOption));
    out << TerminalShell::HeaderOutput(state.headerBuffer, decoded, language,
                                       parser.isSet(jsonOption));
    return 0;
}

const CliCommandRegistrar kInfoCommand({QStringLiteral("info"),
                                        QStringLiteral("show the header of a dongle file"),
                                        RunInfo});

}  // namespace
