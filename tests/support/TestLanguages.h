// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Catalogue.h"

// The languages the tests name, numbered as the program numbers them (from 1, in the order of
// Catalogue::kLanguageTable): the settings' activeLanguage, the language box's item index plus
// one. A test that is about every language loops over the table instead of naming these.
inline constexpr int kEnglish = Catalogue::LanguageNumber("en");
inline constexpr int kDeutsch = Catalogue::LanguageNumber("de");
inline constexpr int kChinese = Catalogue::LanguageNumber("zh");
static_assert(kEnglish == Catalogue::kEnglish && kDeutsch > 0 && kChinese > 0);

// A --lang value that no language has and none ever will: ISO 639-2 keeps the codes qaa to qtz
// for local use, so no language is given one. The tests of an unknown language take it, not a
// real language that may be added one day.
inline constexpr char kUnknownLanguage[] = "qaa";
static_assert(Catalogue::LanguageNumber(kUnknownLanguage) == 0);
