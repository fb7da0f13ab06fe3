// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's forms name the fonts of the platform they were designed on ("MS Sans Serif",
// "Tahoma", "Courier", "Arial Unicode MS"). This maps them to installed fonts whose widths suit the
// fixed layout, each followed by a Simplified Chinese face for the characters it lacks. Safe to
// call more than once.
void InstallFontSubstitutions();

// The installed families the design fonts map to: the narrow sans of the captions, and the face of
// the Chinese texts.
QString DesignSansFamily();
QString DesignChineseFamily();
