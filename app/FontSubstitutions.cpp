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

void Substitute(const QString& family, const QString& substitute) {
    if (!QFont::substitutes(family).contains(substitute)) {
        QFont::insertSubstitution(family, substitute);
    }
}

}  // namespace

void InstallFontSubstitutions() {
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // Noto Sans CJK comes with fonts-noto-cjk; the Simplified Chinese cut first, as the texts are.
    const QString cjk =
        FirstInstalled({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC"),
                        QStringLiteral("WenQuanYi Zen Hei")},
                       sans);
    Substitute(QStringLiteral("MS Sans Serif"), sans);
    Substitute(QStringLiteral("Tahoma"), sans);
    Substitute(QStringLiteral("Courier"), mono);
    Substitute(QStringLiteral("Arial Unicode MS"), cjk);
}
