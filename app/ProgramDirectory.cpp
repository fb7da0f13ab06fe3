#include "ProgramDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithDelimiter(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QChar('/')) ? clean : clean + QChar('/');
}

}  // namespace

QString ResolveProgramDirectory() {
    const QString overridden = qEnvironmentVariable("MARQUELL_CONFIG_DIR");
    if (!overridden.isEmpty()) {
        QDir().mkpath(overridden);
        return WithDelimiter(QFileInfo(overridden).absoluteFilePath());
    }
    const QString executableFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(executableFolder).isWritable()) {
        return WithDelimiter(executableFolder);
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/marquell");
    QDir().mkpath(config);
    return WithDelimiter(config);
}
