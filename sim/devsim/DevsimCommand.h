// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A device of marquell-devsim ("ostrabox", "zrc3"). Each lives in its own <Device>Command.cpp and
// registers itself with a file-scope DevsimCommandRegistrar.
struct DevsimCommand {
    QString name;
    QString summary;
    // `arguments` starts with "marquell-devsim <name>", then the device's options.
    std::function<int(const QStringList& arguments)> run;
};

class DevsimCommandRegistry {
public:
    static void Add(DevsimCommand command);
    static const QList<DevsimCommand>& All();
};

struct DevsimCommandRegistrar {
    explicit DevsimCommandRegistrar(DevsimCommand command) {
        DevsimCommandRegistry::Add(std::move(command));
    }
};
