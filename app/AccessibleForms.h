// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the forms show the accessibility bus where Qt's defaults fall short of a screen reader's
// needs: the main window as a window (Qt gives a top-level QWidget the role of a plain client
// area, "filler" on the bus), and a combo box with a name of its own named by it (on Linux Qt names
// every combo box by the text it shows). Installed once; later calls do nothing.
void InstallAccessibleForms();
