// SPDX-License-Identifier: GPL-3.0-or-later
#include "Catalogue.h"

#include <QFile>
#include <algorithm>
#include <iterator>
#include <vector>

// The catalogue is built into the program (text/CMakeLists.txt). Registering it here as well
// makes it readable even from code that runs before the program's static initialisers are done.
static void RegisterCatalogueResource() {
    Q_INIT_RESOURCE(marquell_catalogue);
}

static_assert(Catalogue::LanguageNumber("en") == Catalogue::kEnglish,
              "English is the first language of the table");

namespace {

QString RowId(int section, const QString& key) {
    return QString::number(section) + QLatin1Char(':') + key.toLower();
}

}  // namespace

QString Catalogue::LanguageCode(int language) {
    if (language < 1 || language > kLanguages) {
        return {};
    }
    return QLatin1String(kLanguageTable[language - 1].code);
}

std::optional<int> Catalogue::LanguageOfCode(const QString& code) {
    for (int language = 1; language <= kLanguages; ++language) {
        if (code == QLatin1String(kLanguageTable[language - 1].code)) {
            return language;
        }
    }
    return std::nullopt;
}

QString Catalogue::LanguageChoice(int language) const {
    QString choice;
    for (int n = 1; n <= kLanguages; ++n) {
        if (n > 1) {
            choice += Text(
                n < kLanguages ? QStringLiteral("ListSeparator") : QStringLiteral("LanguageOr"),
                language);
        }
        choice += LanguageCode(n);
    }
    return choice;
}

const Catalogue& Catalogue::Builtin() {
    static const Catalogue catalogue = [] {
        RegisterCatalogueResource();
        QFile file(QStringLiteral(":/marquell/catalogue.tsv"));
        return Parse(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }();
    return catalogue;
}

bool Catalogue::IsText(Section section) {
    switch (section) {
        case Section::Message:
        case Section::Caption:
        case Section::Dialog:
        case Section::Extra:
            return true;
        case Section::FontName:
        case Section::Charset:
        case Section::FontSize:
        case Section::Items:
        case Section::ItemText:
            break;
    }
    // A language that gives no font, size or list of its own leaves the form as it is: Deutsch
    // keeps the sizes the forms were drawn with, and the lists keep their items and selection.
    return false;
}

Catalogue Catalogue::Parse(const QByteArray& data) {
    struct SectionName {
        const char* name;
        Section section;
    };
    static constexpr SectionName kSections[] = {
        {"string", Section::Message}, {"caption", Section::Caption}, {"dialog", Section::Dialog},
        {"font", Section::FontName},  {"charset", Section::Charset}, {"size", Section::FontSize},
        {"items", Section::Items},    {"text", Section::ItemText},   {"extra", Section::Extra},
    };

    Catalogue catalogue;
    // The language of each column after the key, from the header row: 0 for a column of a code
    // the table does not have (or has in an earlier column). Rows before the header are not read.
    std::optional<std::vector<int>> columns;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> cells = line.split('\t');
        if (!columns) {
            if (cells.size() >= 2 && cells[0] == "section" && cells[1] == "key") {
                columns.emplace();
                for (qsizetype i = 2; i < cells.size(); ++i) {
                    const int language =
                        LanguageOfCode(QString::fromUtf8(cells[i].trimmed())).value_or(0);
                    const bool taken =
                        std::find(columns->begin(), columns->end(), language) != columns->end();
                    columns->push_back(taken ? 0 : language);
                }
            }
            continue;
        }
        if (cells.size() < 2 || cells[1].isEmpty()) {
            continue;
        }
        const auto section =
            std::find_if(std::begin(kSections), std::end(kSections),
                         [&](const SectionName& entry) { return cells[0] == entry.name; });
        if (section == std::end(kSections)) {
            continue;
        }
        Row row;
        row.section = section->section;
        row.sectionName = section->name;
        row.key = QString::fromUtf8(cells[1]);
        for (qsizetype i = 2; i < cells.size() && i - 2 < std::ssize(*columns); ++i) {
            if (const int language = (*columns)[i - 2]; language > 0) {
                row.texts[language - 1] = QString::fromUtf8(cells[i]);
            }
        }
        const QString id = RowId(static_cast<int>(row.section), row.key);
        if (catalogue.m_rows.contains(id)) {
            continue;  // the first row of a key counts
        }
        if (row.section == Section::Message) {
            catalogue.m_messageOrder << row.key;
        } else if (row.section == Section::Extra) {
            catalogue.m_extraOrder << row.key;
        }
        catalogue.m_rows.insert(id, row);
    }
    return catalogue;
}

QString Catalogue::Cell(Section section, const QString& key, int language) const {
    if (language < 1 || language > kLanguages) {
        return {};
    }
    const auto row = m_rows.constFind(RowId(static_cast<int>(section), key));
    if (row == m_rows.constEnd()) {
        return {};
    }
    const QString& text = row->texts[language - 1];
    return text.isEmpty() && IsText(section) ? row->texts[kEnglish - 1] : text;
}

QString Catalogue::FormKey(const QString& form, const QString& component) {
    return form + QLatin1Char('.') + component;
}

QString Catalogue::Text(const QString& key, int language) const {
    if (m_rows.contains(RowId(static_cast<int>(Section::Message), key))) {
        return Cell(Section::Message, key, language);
    }
    return Cell(Section::Extra, key, language);
}

QString Catalogue::Caption(const QString& form, const QString& component, int language) const {
    return Cell(Section::Caption, FormKey(form, component), language);
}

QString Catalogue::DialogText(const QString& key, int language) const {
    return Cell(Section::Dialog, key, language);
}

Catalogue::FontSetting Catalogue::Font(const QString& form, const QString& component,
                                       int language) const {
    const QString key = FormKey(form, component);
    FontSetting font;
    font.name = Cell(Section::FontName, key, language);
    font.charset = Cell(Section::Charset, key, language);
    font.pointSize = Cell(Section::FontSize, key, language).toInt();  // empty or no number: 0
    return font;
}

QStringList Catalogue::Items(const QString& form, const QString& component, int language) const {
    const QString items = Cell(Section::Items, FormKey(form, component), language);
    return items.isEmpty() ? QStringList() : items.split(QLatin1Char(','));
}

QString Catalogue::ItemText(const QString& form, const QString& component, int language) const {
    return Cell(Section::ItemText, FormKey(form, component), language);
}

QStringList Catalogue::MessageKeys() const {
    return m_messageOrder;
}

QStringList Catalogue::ExtraKeys() const {
    return m_extraOrder;
}

QStringList Catalogue::Untranslated(int language) const {
    QStringList untranslated;
    if (language < 1 || language > kLanguages) {
        return untranslated;
    }
    for (const Row& row : m_rows) {
        if (IsText(row.section) && row.texts[language - 1].isEmpty() &&
            !row.texts[kEnglish - 1].isEmpty()) {
            untranslated << QLatin1String(row.sectionName) + QLatin1Char(' ') + row.key;
        }
    }
    untranslated.sort();
    return untranslated;
}
