// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A text the console prints in the --lang language, with its English words beside it: the JSON
// report's messages are English whatever --lang says. Parts that are the same in every language (a
// path, the system's words) join both.
struct CliMessage {
    QString shown;
    QString english;

    // The catalogue's text for `key` in `language`, and in English.
    static CliMessage Of(const char* key, int language);
    // A text that reads the same in every language.
    static CliMessage Same(const QString& text) { return {text, text}; }

    CliMessage operator+(const CliMessage& other) const {
        return {shown + other.shown, english + other.english};
    }
    CliMessage operator+(const QString& same) const { return {shown + same, english + same}; }
};
