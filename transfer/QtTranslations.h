// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Qt's own texts (the buttons of message boxes, the file dialog, context menus) in the language of
// the catalogue: 1 English, 2 Deutsch, 3 Chinese. Qt's translation files come with the system
// (Debian: qt6-translations-l10n); where one is missing, Qt's texts stay English and the program
// works on. Returns whether a translation is in use for `language`. `folder` is where the
// translation files are looked for; empty means Qt's own translations folder.
bool UseQtTranslations(int language, const QString& folder = QString());
