// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramState.h"

#include <QFileInfo>

#include "Catalogue.h"

QString ProgramState::Text(const QString& key) const {
    return Catalogue::Builtin().Text(key, messageLanguage);
}

bool ProgramState::MarkerExists(const QString& name) const {
    return QFileInfo::exists(programDirectory + name);
}
