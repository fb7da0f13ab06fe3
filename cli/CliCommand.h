// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "CommandReport.h"  // kUsageError

// A command of marquell-cli. Each command lives in its own <Name>Command.cpp and registers itself
// with a file-scope CliCommandRegistrar; main.cpp only dispatches. HACKING.md has the checklist
// for a new one.
struct CliCommand {
    QString name;            // "info", "read", …
    const char* summaryKey;  // the catalogue's line for the command list
    // Runs the command. `arguments` starts with "marquell-cli <name>" (what QCommandLineParser
    // expects) followed by the command's own options and arguments. Returns the exit status.
    std::function<int(const QStringList& arguments)> run;
};

class CliCommandRegistry {
public:
    static void Add(CliCommand command);
    static const QList<CliCommand>& All();
};

struct CliCommandRegistrar {
    explicit CliCommandRegistrar(CliCommand command) {
        CliCommandRegistry::Add(std::move(command));
    }
};
