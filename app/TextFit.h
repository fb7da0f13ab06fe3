// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The forms keep the geometry they were drawn with in every language. Where a caption of a button,
// check box, group box or combo box item does not fit the room its control gives it in the font
// of the language shown, that one control grows within its window instead of clipping (a check
// box's group grows with it when it must); when the language changes again, the grown controls
// start over from their drawn geometry. Call after every change of a form's captions or fonts.
void FitTexts(QWidget* form);
