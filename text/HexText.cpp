// SPDX-License-Identifier: GPL-3.0-or-later
#include "HexText.h"

namespace {

QString Hex(quint32 value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

}  // namespace

QString HexAddress(qint64 value) {
    return Hex(static_cast<quint32>(value), 6);
}

QString HexWord(quint32 value) {
    return Hex(value, 8);
}

QString HexByte(quint8 value) {
    return Hex(value, 2);
}

QString ProgressText(qint32 value, bool hex) {
    return hex ? HexAddress(value) : QString::number(value);
}

QString ProgressFraction(qint32 position, qint32 maximum, bool hex) {
    return ProgressText(position, hex) + QStringLiteral(" / ") + ProgressText(maximum, hex);
}
