// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

#include "ResultCode.h"

// The one table of results: every code a run of marquell or marquell-cli can end with, and the
// codes the drivers pass between their steps. The window's error boxes (ReportError), the console's
// messages and summaries, the JSON report (its result name and English message), the README and
// the man pages all take a code's name, message and meaning from here; a new result is one row.
//
// A code means the same in every command. Where the control commands show another message for the
// same meaning (19: nothing to work on is connected), the row names that message too.
struct ResultRow {
    int code;  // 0..255; 2 is the exit status of a usage error, not a device's byte
    const char* name;
    // Catalogue key of the message the user sees for it; nullptr: none.
    const char* messageKey;
    // The control commands' message for the same meaning, where it is another; nullptr: the same.
    const char* controlMessageKey;
    // ReportError logs the message and shows it in a box. The others are said by the step that
    // ends with them (a stop by the action frame, a missing header by the read) or not at all.
    bool reported;
    // Whether a run of each front end can end with it: marquell-cli, and marquell -r/-w.
    bool console;
    bool window;
    // Where it arises, in English, as the README and the man pages say it.
    const char* arises;
};

// Every row, in the order the README lists them.
std::span<const ResultRow> ResultRows();
// The row of `code`; nullptr for a code no row names.
const ResultRow* FindResult(int code);

// The exit status a run that ended with `code` gives: marquell-cli ends with 0 for success,
// marquell -r/-w with 16 (its result code); a search that had no port to try counts as one that
// found nothing. Every other code is the exit status itself.
int ConsoleExitStatus(int code);
int WindowExitStatus(int code);

// The exit status of a usage error; 2 is no byte any device sends.
constexpr int kUsageErrorStatus = 2;
// The exit status of the window that finds no display to open on; no device sends 3 either.
constexpr int kNoDisplayStatus = 3;
