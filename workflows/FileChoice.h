// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Shell.h"

struct ProgramState;

// The open and save dialogs as every workflow prepares them: the catalogue's title and filter,
// the first filter selected, the folder (and for opening the name) of the file used last.
FileDialogRequest OpenDialogRequest(const ProgramState& state, const QString& defaultSuffix);
FileDialogRequest SaveDialogRequest(const ProgramState& state);

// The file a workflow works on: `fileName` when the user gave it before the workflow started,
// otherwise (empty) the one the user chooses in the dialog. It becomes lastOpenFileName
// (ChooseSourceFile) or lastSaveFileName (ChooseTargetFile); false when the user cancelled the
// dialog, which leaves both unchanged.
bool ChooseSourceFile(ProgramState& state, Shell& shell, const QString& fileName,
                      const QString& defaultSuffix = QStringLiteral("dng"));
bool ChooseTargetFile(ProgramState& state, Shell& shell, const QString& fileName);
