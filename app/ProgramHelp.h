// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What `marquell --help` prints, in a catalogue language (1 English, 2 Deutsch, 3 Chinese).
QString ProgramHelpText(int language);

// The catalogue language of the user's system locale: Deutsch or Chinese where the locale asks
// for them, English otherwise.
int SystemLanguage();
