// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <optional>

#include "Shell.h"

class QWidget;

// The catalogue's filter "description|pattern|description|pattern" as Qt name filters
// ("description (pattern)"). "*.*" means every file, as it does where the filters were written.
QStringList ToNameFilters(const QString& filter);

// Qt's own (non-native) open or save dialog, prepared as `request` says and labelled with the
// standard dialog texts of `language`. The chosen file, or nullopt when cancelled.
std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& request, bool save,
                                     int language);
