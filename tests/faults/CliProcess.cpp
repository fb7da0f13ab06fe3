// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliProcess.h"

CliRun RunCli(const QStringList& arguments, int boundSeconds) {
    return RunProgram(CliPath(), arguments, boundSeconds);
}
