// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DongleDriver.h"
#include "ResultCode.h"

class Shell;
struct ProgramState;

// Message key that ReportError shows for a result code (from the one table of results, see
// ResultTable.h); empty for codes that ReportError does not report.
QString ResultMessageKey(ResultCode code);

// Logs the code's message in the current language and shows it in an error box; nothing for a
// code the table marks as said by its own step, or with an empty text. A code no row names, and
// rcUnexpectedReply, are reported with the adapter's byte.
// Keeps the code and its line in English in `state` (reportedError, reportedLine), so that a
// report names exactly the line the user saw.
void ReportError(ProgramState& state, Shell& shell, ResultCode code);
// The line ReportError shows for `code` in `language` (Catalogue language index); empty for a
// code said by its own step. A hang-up names its device and address, an unexpected status its
// byte.
QString ErrorLine(const ProgramState& state, ResultCode code, int language);

// The search callback: logs the port being tried and what was found, and hands back the stop flag.
bool SearchProgress(ProgramState& state, Shell& shell, qint32 comPort, ResultCode searchState);
TDongleDriverOpenInfos MakeSearchProgress(ProgramState& state, Shell& shell);
// What a dongle search reports beside SearchProgress, and the stop flag for the waits after it.
TDongleDriverSearchReport MakeSearchReport(ProgramState& state, Shell& shell);
