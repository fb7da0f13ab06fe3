// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

// Qt's own texts (the buttons of message boxes, the file dialog, context menus) in the language of
// the catalogue: 1 English, 2 Deutsch, 3 Chinese. Qt's translation files come with the system
// (Debian: qt6-translations-l10n); where one is missing, Qt's texts stay English and the program
// works on. The language's locale becomes Qt's default. Returns whether a translation is in use
// for `language`. `folder` is where the translation files are looked for; empty means Qt's own
// translations folder.
bool UseQtTranslations(int language, const QString& folder = QString());

// The locale of a catalogue language: the system's own when it speaks that language (a German
// user keeps the dates of his country), otherwise the language's usual one. UseQtTranslations
// makes it Qt's default, for the widgets that write dates, sizes and type names.
QLocale LanguageLocale(int language);
