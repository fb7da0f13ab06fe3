// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString WithDelimiter(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QChar('/')) ? clean : clean + QChar('/');
}

// CMake writes CMakeCache.txt at the top of every build tree, whatever the generator or preset,
// and the executables sit in that folder or below it; an installed program has none above it.
bool InBuildTree(const ProgramDirectoryContext& context, const QString& folder) {
    QString at = QDir::cleanPath(folder);
    while (!at.isEmpty()) {
        if (context.exists(WithDelimiter(at) + QStringLiteral("CMakeCache.txt"))) {
            return true;
        }
        if (at == QStringLiteral("/")) {
            break;
        }
        const qsizetype slash = at.lastIndexOf(QChar('/'));
        at = slash > 0 ? at.left(slash) : QStringLiteral("/");
    }
    return false;
}

// Only an absolute XDG_CONFIG_HOME counts; a relative one would depend on where the program was
// started from.
QString ConfigHome(const ProgramDirectoryContext& context) {
    return QDir::isAbsolutePath(context.xdgConfigHome)
               ? QDir::cleanPath(context.xdgConfigHome)
               : QDir::cleanPath(context.home + QStringLiteral("/.config"));
}

QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr ? QFile::decodeName(user->pw_dir) : QDir::rootPath();
}

}  // namespace

bool IsSystemFolder(const QString& folder) {
    static const char* const kSystemTrees[] = {"/usr",   "/bin",    "/sbin", "/lib",  "/lib32",
                                               "/lib64", "/libx32", "/etc",  "/boot", "/dev",
                                               "/proc",  "/sys",    "/run",  "/snap"};
    const QString clean = QDir::cleanPath(folder);
    if (clean == QStringLiteral("/")) {
        return true;
    }
    for (const char* tree : kSystemTrees) {
        const QString root = QString::fromLatin1(tree);
        if (clean == root || clean.startsWith(root + QChar('/'))) {
            return true;
        }
    }
    return false;
}

QString ChooseProgramDirectory(const ProgramDirectoryContext& context) {
    if (!context.configDirVariable.isEmpty()) {
        return WithDelimiter(context.configDirVariable);
    }
    const QString executableFolder = context.executableFolder;
    if (!executableFolder.isEmpty() && !IsSystemFolder(executableFolder) &&
        context.writable(executableFolder) &&
        (context.exists(WithDelimiter(executableFolder) + QStringLiteral("Marquell.ini")) ||
         InBuildTree(context, executableFolder))) {
        return WithDelimiter(executableFolder);
    }
    return WithDelimiter(ConfigHome(context) + QStringLiteral("/marquell"));
}

ProgramDirectoryContext SystemProgramDirectoryContext(const QString& executableFolder) {
    ProgramDirectoryContext context;
    const QString overridden = qEnvironmentVariable("MARQUELL_CONFIG_DIR");
    if (!overridden.isEmpty()) {
        context.configDirVariable = QFileInfo(overridden).absoluteFilePath();
    }
    context.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    context.home = HomeFolder();
    context.executableFolder = executableFolder;
    context.exists = [](const QString& path) { return QFileInfo::exists(path); };
    // access() also knows read-only mounts and access control lists.
    context.writable = [](const QString& folder) {
        return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    };
    return context;
}

QString ResolveProgramDirectory() {
    const ProgramDirectoryContext context =
        SystemProgramDirectoryContext(QCoreApplication::applicationDirPath());
    const QString folder = ChooseProgramDirectory(context);
    // A configuration home made here is the user's own, as the XDG base directories ask.
    const QString configHome = ConfigHome(context);
    if (folder.startsWith(configHome + QChar('/')) && !QFileInfo::exists(configHome) &&
        QDir().mkpath(configHome)) {
        QFile::setPermissions(configHome, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDir().mkpath(folder);
    return folder;
}
