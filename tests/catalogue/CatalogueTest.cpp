// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <vector>

#include "Catalogue.h"
#include "TestLanguages.h"

namespace {

const Catalogue& Builtin() {
    return Catalogue::Builtin();
}

// Every message row of the main window with its English text.
struct MessageRow {
    const char* key;
    const char* english;
};
const MessageRow kMessages[] = {
    {"ActionFinished", "Action finished successfully."},
    {"ActionStopped", "Action stopped!"},
    {"AdditionalPrograms", "---Additional Programs---"},
    {"AskControlEraseAllowed", "Erase this content from control?"},
    {"AskDongleEraseAllowed", "Erase this content from dongle?"},
    {"AskDongleUpload", "Upload this content from dongle?"},
    {"AskFileOverwrite", "The selected file ist already existing, do you want to overwrite it?"},
    {"CommandFile", "File name  =  "},
    {"CommandLineMode", "Working in command line mode ..."},
    {"CommandName", "Command    =  "},
    {"CommandNo", "no command"},
    {"CommandRead", "Read dongle"},
    {"CommandUnknown", "unknown command"},
    {"CommandWrite", "Write dongle"},
    {"Confirm", "Confirm"},
    {"ConnectionOK", "Connected with control!"},
    {"ControlDownload", "Programming control memory ..."},
    {"ControlErasing", "Erasing control memory ..."},
    {"ControlReady", "Control is ready!"},
    {"ControlType", "Supported control   =  "},
    {"CurrentContent", "Current dongle content"},
    {"CurrentContentControl", "Current control content"},
    {"DiscconnectInControl", "Please, switch off the control, before you disconnect the Ostrabox!"},
    {"DongleBlankChecking", "Checking erased memory ..."},
    {"DongleDescription", "Dongle description =  "},
    {"DongleErasing", "Erasing dongle memory ..."},
    {"DongleFound", "Dongle found."},
    {"DongleLookingForAtCOM", "Looking for dongle at COM"},
    {"DongleProgramming", "Programming dongle memory ..."},
    {"DongleProgrammingAndVerifying", "Programming and verifying dongle memory ..."},
    {"DongleReady", "Dongle is ready."},
    {"DongleVerifying", "Verifying dongle content ... "},
    {"DoNotUseDongle", "Do NOT use this dongle to boot a machine!"},
    {"Error", "Error"},
    {"ErrorBlankCheckNotOK", "Error: Memory cell has invalid content!"},
    {"ErrorCommandOutOfRange", "Error: Wrong command parameters called!"},
    {"ErrorCommandOutOfTime", "Error: Timeout occured!"},
    {"ErrorCommandUnsupported", "Error: Unsupported command called!"},
    {"ErrorDongleNotConnected", "Error: No dongle plugged in Ostrabox!"},
    {"ErrorDongleNotFound", "Error: No dongle or Ostrabox found!"},
    {"ErrorDongleNotValid", "Error: Unknown dongle type!"},
    {"ErrorErasing", "Error: Connot erase the control memory!"},
    {"ErrorFileNotOpen", "Error: Dongle file cannot be opened!"},
    {"ErrorFileNotReadable", "Error: Cannot read dongle file!"},
    {"ErrorFileNotWritable", "Error: Cannot write dongle file!"},
    {"ErrorVerifyNotOK", "Error: Dongle data is wrong!"},
    {"ErrorWriting", "Error: Cannot write to control!"},
    {"FileLoaded", "File loaded:  max. address = "},
    {"FileReady", "File is ready."},
    {"FileSaved", "File saved:  max. address = "},
    {"FormatIDFormatted", "Format ID     =  formatted"},
    {"FormatIDUnformatted", "Format ID     =  unformatted"},
    {"Hauptloader error", "Error: Cannot write mainloader!"},
    {"HeaderInfoDongle", "Header information from dongle"},
    {"HeaderInfoFile", "Header information from file"},
    {"Information", "Informations"},
    {"Initialized", "Initialized and ready for use."},
    {"Initializing", "Initializing ..."},
    {"MachineClass", "Machine class        =  "},
    {"MachineSubClass", "Machine subclass  =  "},
    {"MaxAdr", "max. address = "},
    {"NoControl", "Error: No control found!"},
    {"NOVORIRI", "Please use a VORIRI."},
    {"OpendialogFilter", "Dongle files (*.dng)|*.dng|All|*.*"},
    {"OpendialogTitle", "Select file to open"},
    {"OpenPort", "Open Port: "},
    {"Permissions", "Permissions            =  "},
    {"PlugInControl", "Please plug in Control"},
    {"PlugInDongle", "Please plug in dongle"},
    {"Preloader error", "Error: Cannot write preloader!"},
    {"ProgrammingNotOK", "Error: Dongle programming NOT OK!"},
    {"ReadingDongle", "Reading dongle ..."},
    {"ReadingFile", "Reading file ... "},
    {"ReadingFileHeader", "Reading header from file ..."},
    {"ReadingHeader", "Reading header from dongle ..."},
    {"ReadVersionsinfoZRC", "Reading header from control ..."},
    {"RequiredTime", "Required Time = "},
    {"ResetVORIRI", "Please reset the ZRC3 by turning the power off and on!"},
    {"SavedialogFilter", "Dongle files (*.dng)|*.dng|All|*.*"},
    {"SavedialogTitle", "Select file to save"},
    {"Send Hauptloader", "Sending Mainloader..."},
    {"Send Preloader", "Sending Preloader..."},
    {"SoftDate", "Program Date         =  "},
    {"SoftVersionBoot", "Bootloader version =  "},
    {"SoftVersionParam", "Parameter version  =  "},
    {"SoftVersionProg", "Program version     =  "},
    {"TypeInvalid", "Type            =  Invalid"},
    {"TypeLanguage", "Type            =  Language"},
    {"TypeMachData", "Type            =  Machine Data"},
    {"TypeMachProg", "Type            =  Machine Program"},
    {"TypeUnknown", "Type            =  unknown"},
    {"Warning", "Warning"},
    {"WithBaudrate", " with Baudrate: "},
    {"WritingFile", "Writing file ..."},
    {"WrongControl", "Error: Wrong control type!"},
};

TEST(CatalogueMessages, HasExactlyTheMessageRowsOfTheMainWindow) {
    QSet<QString> expected;
    for (const MessageRow& row : kMessages) {
        expected.insert(QString::fromUtf8(row.key));
    }
    ASSERT_EQ(expected.size(), 95);

    const QStringList keys = Builtin().MessageKeys();
    EXPECT_EQ(keys.size(), 95) << "duplicate or extra rows";
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), expected);
}

TEST(CatalogueMessages, EveryRowHasItsEnglishText) {
    for (const MessageRow& row : kMessages) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(Builtin().Text(QString::fromUtf8(row.key), kEnglish),
                  QString::fromUtf8(row.english));
    }
}

// The texts the program adds to the window's messages have an English text, and none hides
// behind a message row of the same key (the message row would win).
TEST(CatalogueMessages, EveryAddedTextHasItsEnglishTextAndItsOwnKey) {
    const QStringList messageKeys = Builtin().MessageKeys();
    for (const QString& key : Builtin().ExtraKeys()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(messageKeys.contains(key, Qt::CaseInsensitive));
        EXPECT_FALSE(Builtin().Text(key, kEnglish).isEmpty());
    }
}

// A language the program ships gives every text itself: a cell it leaves empty would show the
// English text in its place. The forms' fonts, sizes and lists are no texts, and a language may
// leave them to the form.
TEST(CatalogueLanguages, EveryLanguageGivesEveryText) {
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        const QStringList untranslated = Builtin().Untranslated(language);
        EXPECT_TRUE(untranslated.isEmpty()) << Catalogue::LanguageCode(language).toStdString()
                                            << " lacks " << untranslated.join(u", ").toStdString();
    }
}

TEST(CatalogueParse, AddedTextsAreLookedUpLikeMessagesWhichComeFirst) {
    const Catalogue catalogue = Catalogue::Parse(
        "section\tkey\ten\tde\tzh\n"
        "string\tShared\tmessage\tNachricht\t消息\n"
        "extra\tShared\tadded\tzusätzlich\t附加\n"
        "extra\tOnlyAdded\tadded\tzusätzlich\t附加\n");
    EXPECT_EQ(catalogue.Text(QStringLiteral("shared"), 1), QStringLiteral("message"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("onlyadded"), 2), QStringLiteral("zusätzlich"));
    EXPECT_EQ(catalogue.MessageKeys(), QStringList{QStringLiteral("Shared")});
    EXPECT_EQ(catalogue.ExtraKeys(),
              (QStringList{QStringLiteral("Shared"), QStringLiteral("OnlyAdded")}));
}

TEST(CatalogueMessages, FixedTranslationsAreExact) {
    struct Row {
        const char* key;
        const char* english;
        const char* deutsch;
        const char* chinese;
    };
    const Row rows[] = {
        {"ActionFinished", "Action finished successfully.", "Aktion erfolgreich abgeschlossen.",
         "操作完成."},
        {"PlugInDongle", "Please plug in dongle", "Bitte Dongle aufstecken", "请接入程序盒"},
        {"ErrorDongleNotFound", "Error: No dongle or Ostrabox found!",
         "Fehler: Keinen Dongle oder Ostrabox gefunden!", "错误: 未发现程序盒或其连接器!"},
        // The one given Chinese text that said the opposite of the English ("found at"): it now
        // says what the search does while it looks.
        {"DongleLookingForAtCOM", "Looking for dongle at COM", "Suche Dongle an COM",
         "正在查找程序盒于 COM"},
        // The Chinese header named a date a number, cut "formatted" short and called the highest
        // address a character segment: it now says what the English says.
        {"FormatIDFormatted", "Format ID     =  formatted", "Format ID     =  formatiert",
         "格式 ID  =  已格式化"},
        {"TypeMachProg", "Type            =  Machine Program",
         "Typ              =  Maschinen-Programm", "类               =  程序"},
        {"ControlType",
         "Supported control   =  ", "Unterstützte Steuerung  =  ", "支持的控制箱  =  "},
        {"MachineClass",
         "Machine class        =  ", "Maschinen-Klasse         =  ", "型号         =  "},
        {"SoftDate",
         "Program Date         =  ", "Programm-Datum           =  ", "程序日期           =  "},
        {"AdditionalPrograms", "---Additional Programs---", "--- Zusätzliche Programme ---",
         "---额外程序---"},
        {"FileLoaded", "File loaded:  max. address = ", "Datei geladen:  max. Adresse = ",
         "文件载入: 最大地址  =  "},
        {"RequiredTime", "Required Time = ", "Benötigte Zeit = ", "耗时 = "},
        {"NOVORIRI", "Please use a VORIRI.", "Bitte nutzen Sie eine VORIRI.",
         "请使用 ZRC III型控制箱"},
        // The Chinese named the dongle where the English names the Ostrabox.
        {"DiscconnectInControl",
         "Please, switch off the control, before you disconnect the Ostrabox!",
         "Bitte schalten Sie die Steuerung aus, bevor Sie den Ostrabox entfernen!",
         "在拔下程序盒接口之前,请切断控制箱电源"},
        {"Confirm", "Confirm", "Bestätigen", "确认"},
        {"Error", "Error", "Fehler", "错误!"},
        {"ErrorCommandOutOfTime", "Error: Timeout occured!",
         "Fehler: Zeitüberschreitung aufgetreten!", nullptr},
        {"OpendialogFilter", "Dongle files (*.dng)|*.dng|All|*.*",
         "Dongle-Dateien (*.dng)|*.dng|Alle|*.*", "程序盒文件 (*.dng)|*.dng|所有文件|*.*"},
        {"SavedialogFilter", "Dongle files (*.dng)|*.dng|All|*.*",
         "Dongle-Dateien (*.dng)|*.dng|Alle|*.*", "程序盒文件 (*.dng)|*.dng|所有文件|*.*"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromUtf8(row.key);
        EXPECT_EQ(Builtin().Text(key, kEnglish), QString::fromUtf8(row.english));
        EXPECT_EQ(Builtin().Text(key, kDeutsch), QString::fromUtf8(row.deutsch));
        if (row.chinese != nullptr) {
            EXPECT_EQ(Builtin().Text(key, kChinese), QString::fromUtf8(row.chinese));
        }
    }
}

// Values are appended straight after these labels, so each language must keep the two spaces.
TEST(CatalogueMessages, LabelsEndInEqualsAndTwoSpacesInEveryLanguage) {
    const char* labels[] = {"CommandFile",       "CommandName",    "ControlType",
                            "DongleDescription", "MachineClass",   "MachineSubClass",
                            "Permissions",       "SoftDate",       "SoftVersionBoot",
                            "SoftVersionParam",  "SoftVersionProg"};
    for (const char* label : labels) {
        for (int language = 1; language <= Catalogue::kLanguages; ++language) {
            SCOPED_TRACE(std::string(label) + " language " + std::to_string(language));
            const QString text = Builtin().Text(QString::fromUtf8(label), language);
            EXPECT_TRUE(text.endsWith(QStringLiteral("=  ")));
            EXPECT_FALSE(text.endsWith(QStringLiteral("=   ")));
            EXPECT_GT(text.size(), 3);
        }
    }
}

// The type and format lines carry their value after the label, in every language.
TEST(CatalogueMessages, TypeAndFormatRowsCarryTheirValue) {
    const char* rows[] = {"TypeInvalid", "TypeLanguage",      "TypeMachData",       "TypeMachProg",
                          "TypeUnknown", "FormatIDFormatted", "FormatIDUnformatted"};
    for (const char* row : rows) {
        for (int language = 1; language <= Catalogue::kLanguages; ++language) {
            SCOPED_TRACE(std::string(row) + " language " + std::to_string(language));
            const QString text = Builtin().Text(QString::fromUtf8(row), language);
            const qsizetype equals = text.indexOf(QStringLiteral("=  "));
            ASSERT_GT(equals, 0);
            EXPECT_FALSE(text.mid(equals + 3).trimmed().isEmpty());
        }
    }
    // All type rows of one language share the same label, so the values line up.
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        const QString prog = Builtin().Text(QStringLiteral("TypeMachProg"), language);
        const QString label = prog.left(prog.indexOf(QStringLiteral("=  ")) + 3);
        for (const char* row : {"TypeInvalid", "TypeLanguage", "TypeMachData", "TypeUnknown"}) {
            EXPECT_TRUE(Builtin().Text(QString::fromUtf8(row), language).startsWith(label))
                << row << " language " << language;
        }
    }
}

TEST(CatalogueLookup, KeysCompareWithoutRegardToCase) {
    EXPECT_EQ(Builtin().Text(QStringLiteral("NoVORIRI"), kEnglish),
              QStringLiteral("Please use a VORIRI."));
    EXPECT_EQ(Builtin().Text(QStringLiteral("actionstopped"), kDeutsch),
              Builtin().Text(QStringLiteral("ActionStopped"), kDeutsch));
    EXPECT_EQ(Builtin().Text(QStringLiteral("SEND HAUPTLOADER"), kEnglish),
              QStringLiteral("Sending Mainloader..."));
    EXPECT_EQ(Builtin().Caption(QStringLiteral("tform1"), QStringLiteral("btnquit"), kDeutsch),
              QStringLiteral("&Ende"));
    EXPECT_EQ(Builtin().DialogText(QStringLiteral("save AS type:"), kEnglish),
              QStringLiteral("Save as &type:"));
}

// The one table of languages: the codes --lang takes, found back from their numbers, and the
// choice of them the console's help names, in each language's words.
TEST(CatalogueLanguages, CodesAndTheChoiceOfThem) {
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        const QString code = Catalogue::LanguageCode(language);
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(Catalogue::LanguageOfCode(code), language);
        EXPECT_EQ(Catalogue::LanguageNumber(code.toStdString()), language);
    }
    const struct {
        int language;
        const char* choice;
    } rows[] = {
        {kEnglish, "en, de or zh"}, {kDeutsch, "en, de oder zh"}, {kChinese, "en、de 或 zh"}};
    for (const auto& row : rows) {
        EXPECT_EQ(Builtin().LanguageChoice(row.language), QString::fromUtf8(row.choice));
    }
    EXPECT_EQ(Catalogue::LanguageOfCode(QLatin1String(kUnknownLanguage)), std::nullopt);
    EXPECT_EQ(Catalogue::LanguageOfCode(QStringLiteral("DE")), std::nullopt);
    EXPECT_TRUE(Catalogue::LanguageCode(0).isEmpty());
    EXPECT_TRUE(Catalogue::LanguageCode(Catalogue::kLanguages + 1).isEmpty());
}

TEST(CatalogueLookup, MissingRowsAndLanguagesGiveEmptyText) {
    EXPECT_TRUE(Builtin().Text(QStringLiteral("NoSuchKey"), kEnglish).isEmpty());
    EXPECT_TRUE(Builtin().Text(QString(), kEnglish).isEmpty());
    EXPECT_TRUE(Builtin().Text(QStringLiteral("Error"), 0).isEmpty());
    EXPECT_TRUE(Builtin().Text(QStringLiteral("Error"), Catalogue::kLanguages + 1).isEmpty());
    // A section is not searched for another section's key.
    EXPECT_TRUE(Builtin().Text(QStringLiteral("Yes To All"), kEnglish).isEmpty());
    EXPECT_TRUE(Builtin().DialogText(QStringLiteral("ActionStopped"), kEnglish).isEmpty());
    EXPECT_TRUE(
        Builtin().Caption(QStringLiteral("TForm2"), QStringLiteral("BtnQuit"), kEnglish).isEmpty());
}

TEST(CatalogueCaptions, MainWindowInThreeLanguages) {
    struct Row {
        const char* component;
        const char* english;
        const char* deutsch;
        const char* chinese;
    };
    const Row rows[] = {
        {"TForm1", "Reading and writing Quorvane Dongles & ZRC-Controls",
         "Lesen und Schreiben von Quorvane Dongle & ZRC-Steuerungen",
         "读取或写入 QV 程序盒与控制箱"},
        {"BtnCancel", "&Cancel", "&Abbrechen", "取消"},
        {"BtnQuit", "&Quit", "&Ende", "关闭"},
        {"BtnRead", "Dongle -> PC", "Dongle -> PC", "程序盒 -> 电脑"},
        // The Chinese info buttons had lost their "Info" and read like the full read.
        {"BtnReadControlInfo", "Read ZRC-Control Info", "Lese ZRC-Steuerungs Info",
         "读取控制箱信息"},
        {"BtnReadDongleInfo", "Read Dongle &Info", "Lese Dongle &Info", "读取程序盒信息"},
        {"BtnReadFileInfo", "Read &File Info", "Lese &Datei Info", "读取文件信息"},
        {"BtnWrite", "&PC -> Dongle", "&PC -> Dongle", "电脑 -> 程序盒"},
        {"BtnWriteControl", "PC -> ZRC-Control", "PC -> ZRC-Steuerungen", "电脑 -> 控制箱"},
        {"CBConnector", "QV Ostrabox", "QV Ostrabox", "程序盒接口"},
        {"CBDirect", "RS232 (= COM port)", "RS232 (= COM-Port)", "RS232 (= COM-口)"},
        // Flash is erased, not deleted; the search is for devices, not files.
        {"CBEraseAll", "always complete erase", "immer komplett löschen", "总是彻底擦除"},
        {"GBHardware", "Search for devices at:", "Suche nach Dongle an:", "查找设备于:"},
        {"GBOptions", "Options:", "Optionen:", "设定:"},
        {"LLanguage", "Language:", "Sprache:", "语言:"},
    };
    const QString form = QStringLiteral("TForm1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        const QString component = QString::fromUtf8(row.component);
        EXPECT_EQ(Builtin().Caption(form, component, kEnglish), QString::fromUtf8(row.english));
        EXPECT_EQ(Builtin().Caption(form, component, kDeutsch), QString::fromUtf8(row.deutsch));
        EXPECT_EQ(Builtin().Caption(form, component, kChinese), QString::fromUtf8(row.chinese));
    }
}

// The dialogs' catalogue came with English and Deutsch captions only; a Chinese user would see
// the captions of the language chosen before. They have Chinese captions of their own.
TEST(CatalogueCaptions, DialogsInThreeLanguages) {
    struct Row {
        const char* form;
        const char* component;
        const char* english;
        const char* deutsch;
        const char* chinese;
    };
    const Row rows[] = {
        {"TForm2", "TForm2", "Write-Actions", "Schreib-Aktionen", "写入操作"},
        {"TForm2", "GroupBox1", "Actions:", "Aktionen:", "操作："},
        {"TForm2", "CheckBox1", "Erase", "Löschen", "擦除"},
        {"TForm2", "CheckBox2", "Blank-Check", "Gelöschtes prüfen", "查空"},
        {"TForm2", "CheckBox3", "Program", "Programmieren", "写入"},
        {"TForm2", "CheckBox4", "Verify", "Programmiertes prüfen", "校验"},
        {"TForm2", "CheckBox5", "Program and verify", "Programmieren und prüfen", "写入并校验"},
        {"TForm2", "BtnOK", "&OK", "&OK", "确定"},
        {"TForm3", "TForm3", "Select Memory Size", "Speichergröße auswählen", "选择存储器容量"},
        {"TForm3", "Label1", "Memory Size (KB)", "Speichergröße (KB)", "存储器容量 (KB)"},
        {"TForm3", "BtnOK", "&OK", "&OK", "确定"},
        {"TForm4", "TForm4", "Header Information", "Header Informationen", "标头信息"},
        {"TForm4", "BtnOK", "&OK", "&OK", "确定"},
        {"TForm4", "GroupBox1", "Memory format", "Speicherformatierung", "存储器格式"},
        {"TForm4", "GroupBox2", "Memory contents", "Speicherinhalt", "存储器内容"},
        {"TForm4", "GroupBox3", "Memory data pointers", "Speicherdatenzeiger", "存储器数据指针"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.form) + "." + row.component);
        const QString form = QString::fromUtf8(row.form);
        const QString component = QString::fromUtf8(row.component);
        EXPECT_EQ(Builtin().Caption(form, component, kEnglish), QString::fromUtf8(row.english));
        EXPECT_EQ(Builtin().Caption(form, component, kDeutsch), QString::fromUtf8(row.deutsch));
        EXPECT_EQ(Builtin().Caption(form, component, kChinese), QString::fromUtf8(row.chinese));
    }
}

// The words a review in each language asked for, in the rows our own translators wrote (the
// rows that came with the catalogue keep their words, even where they differ).
TEST(CatalogueMessages, ReviewedWordsInTheOwnTranslations) {
    struct Rule {
        int language;
        const char* word;
        bool wanted;
        std::vector<const char*> keys;  // empty: every message row
    };
    const Rule rules[] = {
        // Flash is erased, not deleted; a blank check is its own word.
        {kChinese,
         "擦除",
         true,
         {"AskControlEraseAllowed", "AskDongleEraseAllowed", "ControlErasing", "DongleErasing",
          "ErrorErasing"}},
        {kChinese, "删除", false, {}},
        {kChinese, "查空", true, {"DongleBlankChecking"}},
        {kChinese, "上传", false, {}},
        {kChinese, "读取", true, {"AskDongleUpload"}},
        {kChinese, "最大地址", true, {"MaxAdr", "FileSaved"}},
        {kChinese, "文件已保存", true, {"FileSaved"}},
        {kChinese, "已完成", false, {}},
        {kChinese, "已就绪", true, {"ControlReady", "DongleReady", "FileReady"}},
        {kChinese, "程序盒标头", true, {"HeaderInfoDongle", "ReadingHeader"}},
        {kChinese, "控制箱版本信息", true, {"ReadVersionsinfoZRC"}},
        {kChinese, "Ostrabox", false, {}},
        {kChinese, "程序盒接口", true, {"ErrorDongleNotConnected"}},
        {kDeutsch, "hochladen", false, {}},
        {kDeutsch, "auslesen", true, {"AskDongleUpload"}},
        {kDeutsch, "im Ostrabox", false, {}},
        {kDeutsch, "in der Ostrabox", true, {"ErrorDongleNotConnected"}},
        {kDeutsch, "ist fertig", false, {}},
        {kDeutsch, "ist einsatzbereit", true, {"DongleReady"}},
        {kDeutsch, "ist bereit", true, {"ControlReady"}},
        {kDeutsch, "wurde gespeichert", true, {"FileReady"}},
        {kDeutsch, "Ungültig", false, {}},
        {kDeutsch, "aus der Datei", true, {"HeaderInfoFile", "ReadingFileHeader"}},
        {kDeutsch, "Befehl mit falschen Parametern aufgerufen!", true, {"ErrorCommandOutOfRange"}},
    };
    // Given with the catalogue in these words, and kept.
    const QStringList given = {QStringLiteral("FileLoaded")};
    for (const Rule& rule : rules) {
        const QString word = QString::fromUtf8(rule.word);
        QStringList keys;
        for (const char* key : rule.keys) {
            keys << QString::fromUtf8(key);
        }
        if (keys.isEmpty()) {
            keys = Builtin().MessageKeys();
        }
        for (const QString& key : keys) {
            if (!rule.wanted && given.contains(key)) {
                continue;
            }
            EXPECT_EQ(Builtin().Text(key, rule.language).contains(word), rule.wanted)
                << key.toStdString() << " language " << rule.language << ": "
                << Builtin().Text(key, rule.language).toStdString();
        }
    }
}

// Every text of the program's own in German or Chinese: the message rows' translations (but
// the cells the catalogue came with, which keep their words), the texts it adds, the Chinese
// captions of the dialogs, and the desktop entry, the AppStream data and the file type.
struct OwnText {
    QString where;
    int language;
    QString text;
};

QList<OwnText> DesktopFileTexts() {
    QList<OwnText> texts;
    QFile entry(QStringLiteral(MARQUELL_SOURCE_DIR "/app/marquell.desktop"));
    EXPECT_TRUE(entry.open(QIODevice::ReadOnly));
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        const QString key = line.section(u'=', 0, 0);
        const int language = key.endsWith(QStringLiteral("[de]"))      ? kDeutsch
                             : key.endsWith(QStringLiteral("[zh_CN]")) ? kChinese
                                                                       : 0;
        // Keywords are a list of words, each of them checked alone.
        for (const QString& value : key.startsWith(QStringLiteral("Keywords"))
                                        ? line.section(u'=', 1).split(u';', Qt::SkipEmptyParts)
                                        : QStringList{line.section(u'=', 1)}) {
            if (language != 0) {
                texts.append({QStringLiteral("marquell.desktop ") + key, language, value});
            }
        }
    }
    for (const char* name :
         {"/dist/io.github.marquell.Marquell.metainfo.xml.in", "/dist/marquell-mime.xml"}) {
        QFile file(QStringLiteral(MARQUELL_SOURCE_DIR) + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            const QStringView lang = xml.attributes().value(QStringLiteral("xml:lang"));
            const int language = lang == u"de" ? kDeutsch : lang == u"zh_CN" ? kChinese : 0;
            if (language != 0) {
                const QString where = QLatin1String(name).mid(6) + u' ' + xml.name().toString();
                texts.append(
                    {where, language,
                     xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified()});
            }
        }
        EXPECT_FALSE(xml.hasError()) << name << ": " << xml.errorString().toStdString();
    }
    return texts;
}

QList<OwnText> OwnTexts() {
    // Message rows whose German and Chinese came with the catalogue.
    const QStringList given = {QStringLiteral("ActionFinished"),
                               QStringLiteral("PlugInDongle"),
                               QStringLiteral("ErrorDongleNotFound"),
                               QStringLiteral("DongleLookingForAtCOM"),
                               QStringLiteral("FormatIDFormatted"),
                               QStringLiteral("TypeMachProg"),
                               QStringLiteral("ControlType"),
                               QStringLiteral("MachineClass"),
                               QStringLiteral("SoftDate"),
                               QStringLiteral("AdditionalPrograms"),
                               QStringLiteral("FileLoaded"),
                               QStringLiteral("RequiredTime"),
                               QStringLiteral("NOVORIRI"),
                               QStringLiteral("DiscconnectInControl"),
                               QStringLiteral("Confirm"),
                               QStringLiteral("Error"),
                               QStringLiteral("OpendialogFilter"),
                               QStringLiteral("SavedialogFilter")};
    QList<OwnText> texts;
    QStringList keys = Builtin().ExtraKeys();
    for (const QString& key : Builtin().MessageKeys()) {
        if (!given.contains(key)) {
            keys << key;
        }
    }
    for (const QString& key : keys) {
        for (int language : {kDeutsch, kChinese}) {
            // A table's head is a list of words, not a sentence.
            const QString text = Builtin().Text(key, language);
            for (const QString& part :
                 key.endsWith(QStringLiteral("TableHead")) ? text.split(u',') : QStringList{text}) {
                texts.append({key, language, part});
            }
        }
    }
    const char* dialogs[][2] = {
        {"TForm2", "TForm2"},    {"TForm2", "GroupBox1"}, {"TForm2", "CheckBox1"},
        {"TForm2", "CheckBox2"}, {"TForm2", "CheckBox3"}, {"TForm2", "CheckBox4"},
        {"TForm2", "CheckBox5"}, {"TForm3", "TForm3"},    {"TForm3", "Label1"},
        {"TForm4", "TForm4"},    {"TForm4", "GroupBox1"}, {"TForm4", "GroupBox2"},
        {"TForm4", "GroupBox3"}};
    for (const auto& dialog : dialogs) {
        texts.append(
            {QLatin1String(dialog[0]) + u'.' + QLatin1String(dialog[1]), kChinese,
             Builtin().Caption(QLatin1String(dialog[0]), QLatin1String(dialog[1]), kChinese)});
    }
    return texts + DesktopFileTexts();
}

// One word for each thing: a German technician and a Chinese operator find the same word for the
// same part wherever the program speaks of it.
TEST(CatalogueOwnTexts, OneWordForEachThing) {
    struct Term {
        int language;
        const char* banned;
        const char* preferred;
    };
    const Term terms[] = {
        {kChinese, "文件头", "标头"},          // the header, also of a file
        {kChinese, "Ostrabox", "程序盒接口"},  // the adapter has one Chinese name
        {kChinese, "连接器", "程序盒接口"},
        {kChinese, "适配器", "程序盒接口"},
        {kChinese, "搜索", "查找"},
        {kChinese, "存储器大小", "存储器容量"},  // as the memory size dialog says
        {kChinese, "内存", "存储器"},
        {kChinese, "程序盒编号", "程序盒序号"},  // a dongle's number in a run is not its ID
        {kChinese, "删除", "擦除"},              // flash is erased
        {kDeutsch, "Anschluss", "Port"},
        {kDeutsch, "Anschlüsse", "Port"},
        {kDeutsch, "den Ostrabox", "die Ostrabox"},
        {kDeutsch, "dem Ostrabox", "der Ostrabox"},
        {kDeutsch, "Lader", "Loader"},  // as the window says: Preloader, Hauptloader
        {kDeutsch, "leer prüfen", "Gelöschtes prüfen"},
        {kDeutsch, "wie auch immer", "bei Erfolg wie bei Fehler"},
    };
    const QList<OwnText> texts = OwnTexts();
    ASSERT_GT(texts.size(), 300);
    for (const Term& term : terms) {
        const QString banned = QString::fromUtf8(term.banned);
        const QString preferred = QString::fromUtf8(term.preferred);
        bool used = false;
        for (const OwnText& own : texts) {
            if (own.language != term.language) {
                continue;
            }
            EXPECT_FALSE(own.text.contains(banned))
                << own.where.toStdString() << ": '" << term.banned << "' where the program says '"
                << term.preferred << "': " << own.text.toStdString();
            used = used || own.text.contains(preferred);
        }
        EXPECT_TRUE(used) << "'" << term.preferred << "' is said nowhere";
    }
}

// Chinese sentences take full-width marks (，。：；？！), as Qt's own Chinese texts do; code, paths
// and numbers keep theirs ("sim:", "COM1..COM20", "erase, program").
TEST(CatalogueOwnTexts, ChineseSentencesTakeFullWidthMarks) {
    const QString cjk =
        QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]");
    // A mark right after a Chinese character, or a comma after a word and before one.
    const QRegularExpression halfWidth(cjk + QStringLiteral("[,.:;?!]|[,;?!] ") + cjk);
    int checked = 0;
    for (const OwnText& own : OwnTexts()) {
        if (own.language == kChinese) {
            ++checked;
            EXPECT_FALSE(halfWidth.match(own.text).hasMatch())
                << own.where.toStdString() << ": " << own.text.toStdString();
        }
    }
    EXPECT_GT(checked, 150);
}

// The console's question takes the words for yes and no of every language: no word may mean yes
// in one language and no in another, and the first word of each is the one its prompt shows.
TEST(CatalogueOwnTexts, AnswerWordsAreYesOrNoAndThePromptShowsThem) {
    QSet<QString> yes;
    QSet<QString> no;
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        SCOPED_TRACE(Catalogue::LanguageCode(language).toStdString());
        const QStringList yesWords =
            Builtin().Text(QStringLiteral("CliAnswerYes"), language).split(u',');
        const QStringList noWords =
            Builtin().Text(QStringLiteral("CliAnswerNo"), language).split(u',');
        const QString prompt = Builtin().Text(QStringLiteral("CliPromptYesNo"), language);
        EXPECT_TRUE(prompt.contains(yesWords.first())) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(noWords.first())) << prompt.toStdString();
        for (const QString& word : yesWords) {
            EXPECT_EQ(word, word.trimmed().toLower());
            yes.insert(word);
        }
        for (const QString& word : noWords) {
            EXPECT_EQ(word, word.trimmed().toLower());
            no.insert(word);
        }
    }
    EXPECT_TRUE(QSet<QString>(yes).intersect(no).isEmpty());
    EXPECT_FALSE(yes.contains(QString()) || no.contains(QString()));
}

// A read's FILE is written, a write's FILE is read: the help describes each for what it is.
TEST(CatalogueOwnTexts, ReadTargetAndWriteSourceAreToldApart) {
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        const QString target = Builtin().Text(QStringLiteral("CliFileRead"), language);
        const QString source = Builtin().Text(QStringLiteral("CliFileWrite"), language);
        EXPECT_FALSE(target.startsWith(source.chopped(1)))
            << target.toStdString() << " / " << source.toStdString();
    }
}

// The manual is English; it lists the window's buttons and check boxes as each language names
// them, in a table row per control, so that a German or Chinese reader finds them.
TEST(CatalogueDocs, ManPageNamesTheControlsOfTheWindowInEveryLanguage) {
    QFile page(QStringLiteral(MARQUELL_SOURCE_DIR "/docs/man/marquell.1.scd"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (const char* control :
         {"BtnWrite", "BtnRead", "BtnWriteControl", "BtnReadFileInfo", "BtnReadDongleInfo",
          "BtnReadControlInfo", "BtnCancel", "BtnQuit", "CBConnector", "CBDirect", "CBEraseAll"}) {
        QString row;
        for (int language = 1; language <= Catalogue::kLanguages; ++language) {
            row += (language == kEnglish ? QStringLiteral("|  ") : QStringLiteral(":  ")) +
                   Builtin()
                       .Caption(QStringLiteral("TForm1"), QLatin1String(control), language)
                       .remove(u'&') +
                   u'\n';
        }
        EXPECT_TRUE(text.contains(row)) << control << ":\n" << row.toStdString();
    }
}

// The German labels of the header's contents stand their '=' in one column, that of the rows the
// catalogue came with ("Maschinen-Klasse", "Programm-Datum"); "Unterstützte Steuerung" came one
// column short and is kept as given.
TEST(CatalogueMessages, GermanContentLabelsShareOneColumn) {
    const char* labels[] = {"DongleDescription", "MachineClass",   "MachineSubClass",
                            "Permissions",       "SoftDate",       "SoftVersionBoot",
                            "SoftVersionParam",  "SoftVersionProg"};
    for (const char* label : labels) {
        EXPECT_EQ(Builtin().Text(QString::fromUtf8(label), kDeutsch).indexOf(u'='), 25) << label;
    }
}

TEST(CatalogueDialogTexts, StandardDialogRows) {
    struct Row {
        const char* key;
        const char* english;
        const char* deutsch;
        const char* chinese;
    };
    const Row rows[] = {
        {"Open", "&Open", "&Öffnen", "打开"},
        {"Retry", "&Retry", "&Wiederholen", "重试"},
        {"Warning", "Warning", "Warnung", "警告"},
        {"Save in:", "Save &in:", "&Speichern unter", "保存在:"},
        {"Save as type:", "Save as &type:", "Speichern als &Typ", "保存类型为:"},
        {"Save", "&Save", "&Speichern", "保存"},
        {"Read-only", "&Read-only", "Schreib&geschützt", "只读"},
        {"Close", "Close", "Schließen", "关闭"},
        {"Look in:", "Look &in:", "&Schaue in:", "查找于:"},
        {"OK", "OK", "OK", "确定"},
        {"No To All", "N&o to all", "N&ein für alle", "全部选否"},
        {"No", "&No", "&Nein", "否"},
        {"Drives:", "&Drives:", "&Laufwerke", "驱动盘:"},
        {"Yes To All", "Y&es to all", "J&a für alle", "全部选是"},
        {"Yes", "&Yes", "&Ja", "是"},
        {"Information", "Information", "Information", "信息"},
        {"Ignore", "&Ignore", "&Ignorieren", "忽略"},
        {"Help", "&Help", "&Hilfe", "帮助"},
        {"Error", "Error", "Fehler", "错误"},
        {"File name:", "File &name:", "Datei&name:", "文件:"},
        {"Files of type:", "Files of &type:", "Dateien vom &Typ:", "文件类型:"},
        {"Confirm", "Confirm", "Bestätigung", "确认"},
        {"All", "&All", "&Alle", "全部"},
        {"Cancel", "&Cancel", "&Abbrechen", "取消"},
        // Chinese "About" where the button aborts, "Details" where the box informs.
        {"Abort", "&Abort", "&Abbrechen", "中止"},
        {"(None)", "(None)", "(Kein)", "(空)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromUtf8(row.key);
        EXPECT_EQ(Builtin().DialogText(key, kEnglish), QString::fromUtf8(row.english));
        EXPECT_EQ(Builtin().DialogText(key, kDeutsch), QString::fromUtf8(row.deutsch));
        EXPECT_EQ(Builtin().DialogText(key, kChinese), QString::fromUtf8(row.chinese));
    }
}

TEST(CatalogueFonts, PerComponentAndLanguage) {
    struct Row {
        const char* form;
        const char* component;
        int language;
        const char* name;
        const char* charset;
        int pointSize;
    };
    const Row rows[] = {
        {"TForm1", "TForm1", kEnglish, "MS Sans Serif", "DEFAULT_CHARSET", 0},
        {"TForm1", "TForm1", kChinese, "Arial Unicode MS", "CHINESEBIG5_CHARSET", 0},
        {"TForm1", "Memo1", kEnglish, "Courier", "DEFAULT_CHARSET", 10},
        {"TForm1", "Memo1", kDeutsch, "Courier", "DEFAULT_CHARSET", 0},
        {"TForm1", "Memo1", kChinese, "Arial Unicode MS", "CHINESEBIG5_CHARSET", 12},
        {"TForm1", "ProgressLabel", kChinese, "Arial Unicode MS", "CHINESEBIG5_CHARSET", 12},
        {"TForm1", "BtnWrite", kEnglish, "", "", 8},
        {"TForm1", "BtnCancel", kDeutsch, "", "", 0},
        {"TForm1", "BtnReadControlInfo", kChinese, "", "", 10},
        {"TForm1", "CBLanguage", kChinese, "", "", 0},
        {"TForm2", "TForm2", kEnglish, "MS Sans Serif", "DEFAULT_CHARSET", 0},
        {"TForm3", "TForm3", kDeutsch, "", "DEFAULT_CHARSET", 0},
        {"TForm4", "TForm4", kChinese, "Tahoma", "ANSI_CHARSET", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.form) + "." + row.component + " language " +
                     std::to_string(row.language));
        const Catalogue::FontSetting font = Builtin().Font(
            QString::fromUtf8(row.form), QString::fromUtf8(row.component), row.language);
        EXPECT_EQ(font.name, QString::fromUtf8(row.name));
        EXPECT_EQ(font.charset, QString::fromUtf8(row.charset));
        EXPECT_EQ(font.pointSize, row.pointSize);
    }
}

// The lists are English only, and no other language changes them. The language box names every
// language of the table under its own name, in the table's order: its item index plus one is
// the language's number.
TEST(CatalogueItems, ListsAreEnglishOnly) {
    const QString form1 = QStringLiteral("TForm1");
    const QString form3 = QStringLiteral("TForm3");
    const QStringList languages = Builtin().Items(form1, QStringLiteral("CBLanguage"), kEnglish);
    ASSERT_EQ(languages.size(), Catalogue::kLanguages) << languages.join(u',').toStdString();
    EXPECT_EQ(languages[kEnglish - 1], QStringLiteral("English"));
    EXPECT_EQ(languages[kDeutsch - 1], QStringLiteral("Deutsch"));
    EXPECT_EQ(languages[kChinese - 1], QStringLiteral("Chinese"));
    EXPECT_EQ(Builtin().Items(form3, QStringLiteral("ComboBox1"), kEnglish),
              (QStringList{"64", "128", "256", "512", "768", "1024"}));
    EXPECT_EQ(Builtin().ItemText(form3, QStringLiteral("ComboBox1"), kEnglish),
              QStringLiteral("64"));
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        if (language == kEnglish) {
            continue;
        }
        EXPECT_TRUE(Builtin().Items(form1, QStringLiteral("CBLanguage"), language).isEmpty());
        EXPECT_TRUE(Builtin().Items(form3, QStringLiteral("ComboBox1"), language).isEmpty());
        EXPECT_TRUE(Builtin().ItemText(form3, QStringLiteral("ComboBox1"), language).isEmpty());
    }
}

TEST(CatalogueParse, ReadsCellsExactly) {
    const QByteArray data =
        "# comment\tline\r\n"
        "\r\n"
        "section\tkey\ten\tde\tzh\r\n"
        "string\tPadded\tLabel  =  \tEtikett   =  \t\xe6\xa0\x87\xe7\xad\xbe  =  \r\n"
        "string\tShort\tonly English\n"
        "string\tGap\tEnglish\t\tChinese\n"
        "string\tPadded\tsecond row of a key\tx\ty\n"
        "strange\tOther\tignored\n"
        "string\t\tno key\n"
        "caption\tTForm9.Button\tPress\tDrücken\n"
        "string\tLast\tno newline at the end";
    const Catalogue catalogue = Catalogue::Parse(data);

    EXPECT_EQ(catalogue.MessageKeys(), (QStringList{"Padded", "Short", "Gap", "Last"}));
    EXPECT_EQ(catalogue.Text(QStringLiteral("padded"), 1), QStringLiteral("Label  =  "));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Padded"), 2), QStringLiteral("Etikett   =  "));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Padded"), 3), QStringLiteral("标签  =  "));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Short"), 1), QStringLiteral("only English"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Short"), 2), QStringLiteral("only English"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Gap"), 2), QStringLiteral("English"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Gap"), 3), QStringLiteral("Chinese"));
    EXPECT_TRUE(catalogue.Text(QStringLiteral("Other"), 1).isEmpty());
    EXPECT_EQ(catalogue.Text(QStringLiteral("Last"), 1), QStringLiteral("no newline at the end"));
    EXPECT_EQ(catalogue.Caption(QStringLiteral("TForm9"), QStringLiteral("Button"), 2),
              QStringLiteral("Drücken"));
}

// Each language's column is found by the code that heads it, wherever it stands; a column of a
// code the table does not have, or has in an earlier column, is passed over, and so are the rows
// before the header. A text a language leaves empty, or has no column for, is the English one; a
// form's setting is not: a language without one sets none.
TEST(CatalogueParse, ColumnsAreFoundByTheCodeThatHeadsThem) {
    const Catalogue catalogue = Catalogue::Parse(
        "string\tBefore\tbefore the header\n"
        "section\tkey\tzh\t" +
        QByteArray(kUnknownLanguage) +
        "\ten\tzh\n"
        "string\tWord\t\xe8\xaf\x8d\tlocal\tword\tsecond zh\n"
        "caption\tTForm9.Gap\t\tlocal\tEnglish\n"
        "size\tTForm9.Memo1\t\t\t10\n"
        "items\tTForm9.List\t\t\ta,b\n");

    EXPECT_EQ(catalogue.MessageKeys(), QStringList{QStringLiteral("Word")});
    EXPECT_EQ(catalogue.Text(QStringLiteral("Word"), kEnglish), QStringLiteral("word"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Word"), kChinese), QStringLiteral("词"));
    EXPECT_EQ(catalogue.Text(QStringLiteral("Word"), kDeutsch), QStringLiteral("word"));
    const QString form = QStringLiteral("TForm9");
    EXPECT_EQ(catalogue.Caption(form, QStringLiteral("Gap"), kChinese), QStringLiteral("English"));
    EXPECT_EQ(catalogue.Font(form, QStringLiteral("Memo1"), kEnglish).pointSize, 10);
    EXPECT_EQ(catalogue.Font(form, QStringLiteral("Memo1"), kChinese).pointSize, 0);
    EXPECT_EQ(catalogue.Font(form, QStringLiteral("Memo1"), kDeutsch).pointSize, 0);
    EXPECT_EQ(catalogue.Items(form, QStringLiteral("List"), kEnglish), (QStringList{"a", "b"}));
    EXPECT_TRUE(catalogue.Items(form, QStringLiteral("List"), kChinese).isEmpty());
    EXPECT_TRUE(catalogue.Items(form, QStringLiteral("List"), kDeutsch).isEmpty());

    // What the catalogue tests hold against every language the program ships.
    EXPECT_EQ(catalogue.Untranslated(kEnglish), QStringList());
    EXPECT_EQ(catalogue.Untranslated(kChinese), QStringList{QStringLiteral("caption TForm9.Gap")});
    EXPECT_EQ(catalogue.Untranslated(kDeutsch),
              (QStringList{QStringLiteral("caption TForm9.Gap"), QStringLiteral("string Word")}));
}

// Without its header row a catalogue knows no column: nothing is read.
TEST(CatalogueParse, NoHeaderRowNoTexts) {
    const Catalogue catalogue = Catalogue::Parse("string\tWord\tword\tWort\t\xe8\xaf\x8d\n");
    EXPECT_TRUE(catalogue.MessageKeys().isEmpty());
    EXPECT_TRUE(catalogue.Text(QStringLiteral("Word"), kEnglish).isEmpty());
}

}  // namespace
