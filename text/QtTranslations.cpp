// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "Catalogue.h"

namespace {

QString TranslationName(int language) {
    if (language < 1 || language > Catalogue::kLanguages) {
        return {};
    }
    return QLatin1String(Catalogue::kLanguageTable[language - 1].qtTranslation);
}

}  // namespace

QLocale LanguageLocale(int language) {
    const QString code = Catalogue::LanguageCode(language);
    const QLocale system = QLocale::system();
    if (code.isEmpty() || system.name().startsWith(code)) {
        return system;
    }
    return QLocale(code);
}

bool UseQtTranslations(int language, const QString& folder) {
    QLocale::setDefault(LanguageLocale(language));
    static std::unique_ptr<QTranslator> installed;
    bool changed = false;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
        changed = true;
    }
    const QString name = TranslationName(language);
    auto translator = std::make_unique<QTranslator>();
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!name.isEmpty() && translator->load(name, where)) {
        QCoreApplication::installTranslator(translator.get());
        installed = std::move(translator);
        changed = true;
    }
    if (changed) {
        // The windows hear of the change through posted events. Delivered now, they cannot reach
        // a dialog opened meanwhile and take back the labels the program has just given it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
    return installed != nullptr;
}
