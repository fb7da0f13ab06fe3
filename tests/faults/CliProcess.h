// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "ProgramRun.h"
#include "TestBytes.h"

// Runs marquell-cli with `arguments`; a run still going after `boundSeconds` is killed and
// counts as not finished.
CliRun RunCli(const QStringList& arguments, int boundSeconds);
