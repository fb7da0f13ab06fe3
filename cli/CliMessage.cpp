// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliMessage.h"

#include "Catalogue.h"

CliMessage CliMessage::Of(const char* key, int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    return {catalogue.Text(QLatin1String(key), language), catalogue.Text(QLatin1String(key), 1)};
}
