// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramHelp.h"

#include <QLocale>
#include <QStringList>

#include "Catalogue.h"

namespace {

// Columns on a terminal: Chinese characters take two.
int DisplayWidth(const QString& text) {
    int width = 0;
    for (const QChar c : text) {
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return width;
}

}  // namespace

QString ProgramHelpText(int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    const auto text = [&](const char* key) {
        return catalogue.Text(QString::fromLatin1(key), language);
    };
    // The command forms are the same in every language; only their meaning is translated.
    struct Form {
        const char* command;
        const char* key;
    };
    static constexpr Form kForms[] = {
        {"marquell", "ProgramHelpWindow"},       {"marquell FILE", "ProgramHelpFile"},
        {"marquell -r FILE", "ProgramHelpRead"}, {"marquell -w FILE", "ProgramHelpWrite"},
        {"marquell --help", "ProgramHelpHelp"},  {"marquell --version", "ProgramHelpVersion"},
    };
    const QString usage = text("ProgramHelpUsage") + QChar(' ');
    const QString indent(DisplayWidth(usage), QChar(' '));
    QString help;
    for (const Form& form : kForms) {
        help += (help.isEmpty() ? usage : indent) +
                QString::fromLatin1(form.command).leftJustified(20) + text(form.key) + QChar('\n');
    }
    return help + QChar('\n') + text("ProgramHelpMore") + QChar('\n');
}

int SystemLanguage() {
    const QStringList languages = QLocale::system().uiLanguages();
    const QString first = languages.isEmpty() ? QString() : languages.first();
    for (int language = 1; language <= Catalogue::kLanguages; ++language) {
        if (first.startsWith(Catalogue::LanguageCode(language))) {
            return language;
        }
    }
    return 1;
}
