// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramHelp.h"

#include <QLocale>
#include <QStringList>

#include "Catalogue.h"
#include "DisplayWidth.h"

namespace {

QStringList ButtonCaptions(int language) {
    // The buttons as the window shows them, in the order of its two rows of actions.
    static constexpr const char* kButtons[] = {"BtnWrite",          "BtnRead",
                                               "BtnWriteControl",   "BtnReadFileInfo",
                                               "BtnReadDongleInfo", "BtnReadControlInfo",
                                               "BtnCancel",         "BtnQuit"};
    QStringList captions;
    for (const char* button : kButtons) {
        captions << Catalogue::Builtin()
                        .Caption(QStringLiteral("TForm1"), QLatin1String(button), language)
                        .remove(QChar('&'));
    }
    return captions;
}

}  // namespace

QString ProgramHelpText(int language) {
    constexpr int kWidth = 80;
    const Catalogue& catalogue = Catalogue::Builtin();
    const auto text = [&](const char* key) {
        return catalogue.Text(QString::fromLatin1(key), language);
    };
    const auto wrapped = [&](const char* key) {
        return WrapToWidth(text(key), kWidth).join(QChar('\n')) + QChar('\n');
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
    QList<std::pair<QString, QString>> forms;
    for (const Form& form : kForms) {
        forms.append({QString::fromLatin1(form.command), text(form.key)});
    }
    // The forms stand under the first, which follows the word for usage.
    const QString usage = SpaceAfter(text("ProgramHelpUsage"));
    QString help = TermList(forms, DisplayWidth(usage), 20, kWidth);
    help.replace(0, DisplayWidth(usage), usage);

    help += QChar('\n') + wrapped("ProgramHelpButtons");
    for (const QString& caption : ButtonCaptions(language)) {
        help += QStringLiteral("  ") + caption + QChar('\n');
    }
    return help + QChar('\n') + wrapped("ProgramHelpMore") + wrapped("ProgramHelpManual");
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
