// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

// Where the program looks for Marquell.ini and the marker files (ActionWin.txt,
// MaxAddressWin.txt, AddressWin.txt), and what that choice depends on.
struct ProgramDirectoryContext {
    QString configDirVariable;  // $MARQUELL_CONFIG_DIR
    QString xdgConfigHome;      // $XDG_CONFIG_HOME
    QString home;               // the user's home folder
    QString executableFolder;   // absolute folder of the running executable, links resolved
    std::function<bool(const QString& path)> exists;
    std::function<bool(const QString& folder)> writable;  // for this user, root included
};

// The folder, ending in '/':
//   1. $MARQUELL_CONFIG_DIR when set;
//   2. the executable's folder when it is a portable copy: it holds a Marquell.ini already, or it
//      lies in a build tree (a CMakeCache.txt in it or in a folder above it); and this user may
//      write there, and it is no system folder such as /usr/bin (not even for root);
//   3. otherwise $XDG_CONFIG_HOME/marquell/, or ~/.config/marquell/ when that is unset or not an
//      absolute path.
QString ChooseProgramDirectory(const ProgramDirectoryContext& context);

// Whether a folder belongs to the operating system's own tree (/usr, /bin, /etc, …), where a
// program never writes its settings.
bool IsSystemFolder(const QString& folder);

// The context of a program in `executableFolder` as this process finds it: its environment, the
// user's home, the file system.
ProgramDirectoryContext SystemProgramDirectoryContext(const QString& executableFolder);

// The folder for this process (environment, executable, file system); created when missing.
QString ResolveProgramDirectory();
