// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a failing test prints Qt's strings: as text in quotes, so that a trailing space shows,
// rather than as the bytes of the object ("2-byte object <45-00>"). GoogleTest finds PrintTo
// beside the type it prints, so these stand in Qt's namespace. tests/CMakeLists.txt puts this
// header before every source file of the tests: every test binary prints strings alike, and
// none has two ways of printing them in different files. A source built without Qt (a library
// preloaded into the program under test) has no strings to print and skips it.

#if __has_include(<QString>)

#include <QString>
#include <QStringList>
#include <ostream>

QT_BEGIN_NAMESPACE

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Every item, none left out however long the list.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i == 0 ? " " : ", ");
        PrintTo(list.at(i), os);
    }
    *os << (list.isEmpty() ? "}" : " }");
}

QT_END_NAMESPACE

#endif
