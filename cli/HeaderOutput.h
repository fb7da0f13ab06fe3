// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include "HeaderDecoder.h"
#include "ProgramState.h"

// A dongle header as the console gives it, in one place for every command that shows one.

// As text: the groups of the header dialog under their captions, each line indented by two spaces
// and the '=' signs of a group in one column (by display width, so Chinese labels line up too); a
// header without its magic gets its format group and a note that the dialog would not be shown.
QString HeaderText(const DecodedHeader& decoded, int language);
// The same for a header's bytes, decoded in `language` with the block lines and data pointers
// (`addresses`) and every program version (`allVersions`) where asked.
QString HeaderText(const HeaderBuffer& header, int language, bool addresses, bool allVersions);

// As JSON: the header's fields as values, the same in every language (docs/json.md, "header").
QJsonObject HeaderJson(const HeaderBuffer& header);
