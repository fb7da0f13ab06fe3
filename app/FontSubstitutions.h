#pragma once

// The program's forms name the fonts of the platform they were designed on ("MS Sans Serif",
// "Tahoma", "Courier", "Arial Unicode MS"). This maps them to installed fonts: the system's sans
// and monospace fonts, and a CJK font for the Chinese texts. Safe to call more than once.
void InstallFontSubstitutions();
