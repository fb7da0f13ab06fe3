// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogText.h"

#include <QFile>

namespace {

QString Hex(uint value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QChar('0'));
}

bool Acts(char32_t c) {
    // C0 controls with DEL, and the C1 controls that some terminals obey as escape sequences.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true;
    }
    switch (c) {
        case 0x061C:  // Arabic letter mark
        case 0x200E:  // left-to-right mark
        case 0x200F:  // right-to-left mark
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
            return true;
        default:
            // Directional embeddings, overrides and isolates.
            return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

}  // namespace

QString EscapeControls(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!Acts(c)) {
            escaped += QString::fromUcs4(&c, 1);
        } else if (c <= 0xFF) {
            escaped += QStringLiteral("\\x") + Hex(c, 2);
        } else {
            escaped += QStringLiteral("\\u") + Hex(c, 4);
        }
    }
    return escaped;
}

QString EscapeBytes(const QByteArray& bytes) {
    QString shown;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F) {
            shown += QChar(value);
        } else {
            shown += QStringLiteral("\\x") + Hex(value, 2);
        }
    }
    return shown;
}

bool IsExactText(const QByteArray& bytes) {
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}
