// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChoice.h"

#include <functional>

#include "ProgramState.h"

namespace {

// The folder part of a file name, with its trailing delimiter; empty for a bare name.
QString FolderOf(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

QString NameOf(const QString& fileName) {
    return fileName.mid(fileName.lastIndexOf(u'/') + 1);
}

bool Choose(const QString& fileName, QString& lastFileName,
            const std::function<std::optional<QString>()>& dialog) {
    if (!fileName.isEmpty()) {
        lastFileName = fileName;
        return true;
    }
    const std::optional<QString> chosen = dialog();
    if (!chosen) {
        return false;
    }
    lastFileName = *chosen;
    return true;
}

}  // namespace

FileDialogRequest OpenDialogRequest(const ProgramState& state, const QString& defaultSuffix) {
    FileDialogRequest request;
    request.title = state.Text(QStringLiteral("OpendialogTitle"));
    request.defaultSuffix = defaultSuffix;
    request.filter = state.Text(QStringLiteral("OpendialogFilter"));
    request.filterIndex = 1;
    request.directory = FolderOf(state.lastOpenFileName);
    request.fileName = NameOf(state.lastOpenFileName);
    return request;
}

FileDialogRequest SaveDialogRequest(const ProgramState& state) {
    FileDialogRequest request;
    request.title = state.Text(QStringLiteral("SavedialogTitle"));
    request.defaultSuffix = QStringLiteral("dng");
    request.filter = state.Text(QStringLiteral("SavedialogFilter"));
    request.filterIndex = 1;
    request.directory = FolderOf(state.lastSaveFileName);
    return request;
}

bool ChooseSourceFile(ProgramState& state, Shell& shell, const QString& fileName,
                      const QString& defaultSuffix) {
    return Choose(fileName, state.lastOpenFileName,
                  [&] { return shell.ChooseOpenFile(OpenDialogRequest(state, defaultSuffix)); });
}

bool ChooseTargetFile(ProgramState& state, Shell& shell, const QString& fileName) {
    return Choose(fileName, state.lastSaveFileName,
                  [&] { return shell.ChooseSaveFile(SaveDialogRequest(state)); });
}
