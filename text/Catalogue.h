// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>
#include <string_view>

// The message catalogue: every text the user sees, by key, in each language of kLanguageTable.
// Compiled into the program from resources/catalogue.tsv, whose header row names each language's
// column by its code. Keys compare without regard to case; a key without a row gives an empty
// text. A text a language leaves empty (a message, an added text, a caption, a dialog text) is
// the English one; a font, character set, size or list a language leaves empty is no setting of
// that language, and the form keeps what it shows.
class Catalogue {
public:
    // The languages, numbered from 1 in the table's order. The number is what the settings file
    // keeps as activeLanguage and what the window's language box lists (item index plus one);
    // every list and count of languages in the program comes from here. English comes first: the
    // forms are drawn in it, the JSON reports speak it, and a text another language lacks falls
    // back to it. HACKING.md's language checklist says what else a new language needs.
    struct Language {
        // What --lang takes, what the system's locale names start with ("zh" of "zh_CN.UTF-8"),
        // and the heading of the language's column in the catalogue.
        const char* code;
        // Qt's own translation file; empty where Qt speaks the language as it is.
        const char* qtTranslation;
    };
    static constexpr Language kLanguageTable[] = {
        {"en", ""}, {"de", "qtbase_de"}, {"zh", "qtbase_zh_CN"}};
    static constexpr int kLanguages = static_cast<int>(std::size(kLanguageTable));
    static constexpr int kEnglish = 1;

    // The number of the language with this code, 0 for a code the table does not have; a
    // constant where the code is one: Catalogue::LanguageNumber("zh").
    static constexpr int LanguageNumber(std::string_view code) {
        for (int language = 1; language <= kLanguages; ++language) {
            if (code == kLanguageTable[language - 1].code) {
                return language;
            }
        }
        return 0;
    }
    // The code of a language ("de"); empty for a number outside 1..kLanguages.
    static QString LanguageCode(int language);
    // The number of the language with this code; nothing for a code no language has.
    static std::optional<int> LanguageOfCode(const QString& code);
    // Every code as a choice in `language`'s words: "en, de or zh".
    QString LanguageChoice(int language) const;

    // Font of a component in one language; an empty name, charset or a size of 0 leaves that
    // property as it was.
    struct FontSetting {
        QString name;
        QString charset;  // "DEFAULT_CHARSET", "CHINESEBIG5_CHARSET", "ANSI_CHARSET"
        int pointSize = 0;
    };

    // The compiled-in catalogue.
    static const Catalogue& Builtin();

    // A message row of the main window ("string" section), or where it has none, a text this
    // program adds to them ("extra" section).
    QString Text(const QString& key, int language) const;
    // A caption of a form's component; the form itself under its class name, e.g.
    // Caption("TForm1", "TForm1", 2) or Caption("TForm2", "CheckBox3", 1).
    QString Caption(const QString& form, const QString& component, int language) const;
    // A standard dialog text ("Open", "Save as type:", "Yes", …).
    QString DialogText(const QString& key, int language) const;
    // The font of a form's component (the form itself under its class name), as
    // Font("TForm1", "Memo1", 3).
    FontSetting Font(const QString& form, const QString& component, int language) const;
    // Items of a list control (or lines of a memo); empty when the language has none.
    QStringList Items(const QString& form, const QString& component, int language) const;
    // The text of a list control; empty when the language has none.
    QString ItemText(const QString& form, const QString& component, int language) const;

    // Keys of the message rows, in file order.
    QStringList MessageKeys() const;
    // Keys of the added texts, in file order.
    QStringList ExtraKeys() const;
    // The texts `language` leaves to English (messages, added texts, captions, dialog texts whose
    // English cell is not empty), as "<section> <key>", sorted. Empty for a complete language.
    QStringList Untranslated(int language) const;

    // Parses catalogue data (the format of resources/catalogue.tsv). Public for tests.
    static Catalogue Parse(const QByteArray& data);

private:
    enum class Section {
        Message,
        Caption,
        Dialog,
        FontName,
        Charset,
        FontSize,
        Items,
        ItemText,
        Extra
    };
    struct Row {
        Section section = Section::Message;
        const char* sectionName = "";  // as the file names it
        QString key;
        QString texts[kLanguages];
    };

    // Whether a section holds texts, which fall back to English, or a form's settings.
    static bool IsText(Section section);
    QString Cell(Section section, const QString& key, int language) const;
    static QString FormKey(const QString& form, const QString& component);

    QHash<QString, Row> m_rows;  // section number + ':' + lower-case key
    QStringList m_messageOrder;
    QStringList m_extraOrder;
};
