// marquell-cli info: the header of a dongle file, as the "Header Information" dialog shows it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include "Catalogue.h"
#include "CliCommand.h"
#include "DongleHeader.h"
#include "HeaderDecoder.h"
#include "ProgramState.h"
#include "Shell.h"

namespace {

// Only what reading a header file needs: an error box goes to stderr; the progress line
// "Reading header from file ..." is left out so that stdout carries the header alone.
class InfoShell : public Shell {
public:
    explicit InfoShell(QTextStream& err) : m_err(err) {}

    void Log(const QString&) override {}
    void ProgressStart(qint32, bool) override {}
    void ProgressStep(qint32, bool) override {}
    void ProgressClear() override {}
    MessageAnswer Ask(const QString&, const QString& text, MessageIcon,
                      MessageButtons buttons) override {
        m_err << text << "\n";
        m_err.flush();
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
};

constexpr int kCouldNotOpen = rcFileNotOpenable;

// The dialog's group caption; the dialog has no captions of its own in Chinese, and there the
// English ones are the better heading than none.
QString GroupCaption(const char* component, int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    const QString caption =
        catalogue.Caption(QStringLiteral("TForm4"), QLatin1String(component), language);
    return caption.isEmpty()
               ? catalogue.Caption(QStringLiteral("TForm4"), QLatin1String(component), 1)
               : caption;
}

void PrintGroup(QTextStream& out, const QString& caption, const QStringList& lines) {
    out << caption << "\n";
    for (const QString& line : lines) {
        out << "  " << line << "\n";
    }
}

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
    const QCommandLineOption addressesOption(
        QStringLiteral("addresses"),
        QStringLiteral("Add the block lines and the data pointers, as with AddressWin.txt."));
    const QCommandLineOption allVersionsOption(
        QStringLiteral("all-versions"),
        QStringLiteral("List every program version of the header (option bit 7)."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON object instead of text."));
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
    InfoShell shell(err);
    if (!ReadHeaderFromFile(state, shell, files.first())) {
        return kCouldNotOpen;
    }

    const bool addressWin = parser.isSet(addressesOption);
    const DecodedHeader decoded =
        DecodeHeader(state.headerBuffer, language, addressWin, parser.isSet(allVersionsOption));
    const HeaderLines& lines = decoded.lines;
    const bool showPointers = decoded.shown && lines.pointersShown;

    if (parser.isSet(jsonOption)) {
        // The values a fresh program would hold after showing this header.
        const ProgramState fresh;
        QJsonObject object;
        object[QStringLiteral("shown")] = decoded.shown;
        object[QStringLiteral("valid")] = IsHeaderValid(state.headerBuffer);
        object[QStringLiteral("format")] = QJsonArray::fromStringList(lines.format);
        object[QStringLiteral("contents")] = QJsonArray::fromStringList(lines.contents);
        object[QStringLiteral("pointers")] =
            QJsonArray::fromStringList(showPointers ? lines.pointers : QStringList());
        object[QStringLiteral("controlTypeCode")] =
            decoded.controlTypeCode.value_or(fresh.controlTypeCode);
        object[QStringLiteral("machineStartAddress")] =
            static_cast<qint64>(decoded.machineStartAddress.value_or(fresh.machineStartAddress));
        object[QStringLiteral("machineEndAddress")] =
            static_cast<qint64>(decoded.machineEndAddress.value_or(fresh.machineEndAddress));
        object[QStringLiteral("highestDataAddress")] =
            static_cast<qint64>(GetHighestDataAddress(state.headerBuffer));
        out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        return 0;
    }

    PrintGroup(out, GroupCaption("GroupBox1", language), lines.format);
    if (!decoded.shown) {
        out << "(no header magic: the header dialog would not be shown)\n";
        return 0;
    }
    PrintGroup(out, GroupCaption("GroupBox2", language), lines.contents);
    if (showPointers) {
        PrintGroup(out, GroupCaption("GroupBox3", language), lines.pointers);
    }
    return 0;
}

const CliCommandRegistrar kInfoCommand({QStringLiteral("info"),
                                        QStringLiteral("show the header of a dongle file"),
                                        RunInfo});

}  // namespace
