#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The message catalogue: every text the user sees, by key, in English (1), Deutsch (2) and
// Chinese (3). Compiled into the program from resources/catalogue.tsv. Keys compare without regard
// to case; an empty cell or a missing row gives an empty text, never another language.
class Catalogue {
public:
    static constexpr int kLanguages = 3;

    // The compiled-in catalogue.
    static const Catalogue& Builtin();

    // A message row of the main window ("strings" section).
    QString Text(const QString& key, int language) const;
    // A caption of a form's component; the form itself under its class name, e.g.
    // Caption("TForm1", "TForm1", 2) or Caption("TForm2", "CheckBox3", 1).
    QString Caption(const QString& form, const QString& component, int language) const;
    // A standard dialog text ("Open", "Save as type:", "Yes", …).
    QString DialogText(const QString& key, int language) const;

    // Keys of the message rows, in file order.
    QStringList MessageKeys() const;

    // Parses catalogue data (the format of resources/catalogue.tsv). Public for tests.
    static Catalogue Parse(const QByteArray& data);

private:
    struct Row {
        QString key;
        QString texts[kLanguages];
    };
    static QString Cell(const QHash<QString, Row>& rows, const QString& key, int language);

    QHash<QString, Row> m_messages;  // lower-case key
    QHash<QString, Row> m_captions;  // lower-case "form.component"
    QHash<QString, Row> m_dialogTexts;
    QStringList m_messageOrder;
};
