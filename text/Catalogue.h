// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The message catalogue: every text the user sees, by key, in English (1), Deutsch (2) and
// Chinese (3). Compiled into the program from resources/catalogue.tsv. Keys compare without regard
// to case; an empty cell or a missing row gives an empty text, never another language.
class Catalogue {
public:
    static constexpr int kLanguages = 3;

    // The languages, numbered from 1: the code that --lang takes and that locale names start
    // with, and the name of Qt's own translation file (empty where Qt speaks the language as it
    // is). A language is added here, in the catalogue's columns and in the window's language box.
    struct Language {
        const char* code;
        const char* qtTranslation;
    };
    static constexpr Language kLanguageTable[kLanguages] = {
        {"en", ""}, {"de", "qtbase_de"}, {"zh", "qtbase_zh_CN"}};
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

    // Parses catalogue data (the format of resources/catalogue.tsv). Public for tests.
    static Catalogue Parse(const QByteArray& data);

private:
    struct Row {
        QString key;
        QString texts[kLanguages];
    };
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

    QString Cell(Section section, const QString& key, int language) const;
    static QString FormKey(const QString& form, const QString& component);

    QHash<QString, Row> m_rows;  // section number + ':' + lower-case key
    QStringList m_messageOrder;
    QStringList m_extraOrder;
};
