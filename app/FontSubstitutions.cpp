// SPDX-License-Identifier: GPL-3.0-or-later
#include "FontSubstitutions.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

QString FirstInstalled(const QStringList& candidates, const QString& fallback) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return fallback;
}

void Substitute(const QString& family, const QStringList& substitutes) {
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, substitutes);
}

}  // namespace

QString DesignSansFamily() {
    // "MS Sans Serif" at 8 pt sets about 5 pixels a letter; the condensed DejaVu cut comes
    // closest at the 11 pixels of the layout, so the German captions keep to the widths drawn for
    // the English ones. The system's own sans is wider and only the last resort.
    return FirstInstalled({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")},
                          QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

QString DesignChineseFamily() {
    // The Simplified Chinese cut first, as the texts are; without it, font fallback takes the
    // Japanese forms of the shared characters.
    return FirstInstalled({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC"),
                           QStringLiteral("WenQuanYi Zen Hei")},
                          DesignSansFamily());
}

void InstallFontSubstitutions() {
    const QString sans = DesignSansFamily();
    const QString mono =
        FirstInstalled({QStringLiteral("DejaVu Sans Mono")},
                       QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    const QString cjk = DesignChineseFamily();
    // Every design font ends in the Chinese face: a Chinese line in a Latin font (the dialogs'
    // "Tahoma", an old log line after a switch to Deutsch) falls back to it before anything else.
    Substitute(QStringLiteral("MS Sans Serif"), {sans, cjk});
    Substitute(QStringLiteral("Tahoma"), {sans, cjk});
    Substitute(QStringLiteral("Courier"), {mono, cjk});
    Substitute(QStringLiteral("Arial Unicode MS"), {cjk, sans});
}
