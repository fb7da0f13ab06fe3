// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>

#include "Catalogue.h"
#include "QtTranslations.h"

namespace {

// Qt's file list writes sizes and dates in the system's locale whatever the program speaks; this
// view of it writes them in the locale of the dialog's language, as it does its labels. (The type
// names follow Qt's default locale, which the language sets.)
class LanguageFileList : public QIdentityProxyModel {
public:
    LanguageFileList(QLocale locale, QObject* parent)
        : QIdentityProxyModel(parent), m_locale(std::move(locale)) {}

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kSizeColumn = 1;
        constexpr int kDateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != kSizeColumn && index.column() != kDateColumn)) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == kDateColumn) {
            return m_locale.toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return files->isDir(source) ? QString() : m_locale.formattedDataSize(files->size(source));
    }

private:
    QLocale m_locale;
};

}  // namespace

QStringList ToNameFilters(const QString& filter) {
    const QStringList cells = filter.split(QChar('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < cells.size(); i += 2) {
        const QString description = cells.at(i).trimmed();
        QStringList patterns = cells.at(i + 1).split(QChar(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QStringLiteral("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        const QString list = patterns.join(QChar(' '));
        // "Dongle files (*.dng)" already names its pattern; Qt takes the last parentheses.
        filters << (description.endsWith(QChar(')')) && description.contains(QChar('('))
                        ? description
                        : QStringLiteral("%1 (%2)").arg(description, list));
    }
    return filters;
}

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& request, bool save,
                                     int language) {
    const Catalogue& catalogue = Catalogue::Builtin();
    const auto text = [&](const char* key) {
        return catalogue.DialogText(QString::fromLatin1(key), language);
    };

    QFileDialog dialog(parent, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LanguageFileList(LanguageLocale(language), &dialog));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The read workflow asks about an existing target itself, in its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = ToNameFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = qBound(1, request.filterIndex, static_cast<int>(filters.size()));
        dialog.selectNameFilter(filters.at(index - 1));
    }
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.directory.isEmpty() && QFileInfo(request.directory).isDir()) {
        dialog.setDirectory(request.directory);
    }
    if (!request.fileName.isEmpty()) {
        dialog.selectFile(request.fileName);
    }
    const auto label = [&](QFileDialog::DialogLabel which, const char* key) {
        const QString value = text(key);
        if (!value.isEmpty()) {
            dialog.setLabelText(which, value);
        }
    };
    label(QFileDialog::LookIn, save ? "Save in:" : "Look in:");
    label(QFileDialog::FileName, "File name:");
    label(QFileDialog::FileType, save ? "Save as type:" : "Files of type:");
    label(QFileDialog::Accept, save ? "Save" : "Open");
    label(QFileDialog::Reject, "Cancel");
    // The catalogue's labels carry their mnemonic ("Look &in:"). A label shows it as one only
    // with a buddy, and Qt's dialog gives the file name's label one but not the folder's and the
    // type's: paired here, their '&' underlines a letter instead of standing in the text.
    const auto pair = [&](const char* labelName, const char* buddyName) {
        auto* shown = dialog.findChild<QLabel*>(QString::fromLatin1(labelName));
        if (shown == nullptr || shown->buddy() != nullptr) {
            return;
        }
        if (auto* buddy = dialog.findChild<QWidget*>(QString::fromLatin1(buddyName))) {
            shown->setBuddy(buddy);
        } else {
            shown->setText(QString(shown->text()).remove(QChar('&')));
        }
    };
    pair("lookInLabel", "lookInCombo");
    pair("fileNameLabel", "fileNameEdit");
    pair("fileTypeLabel", "fileTypeCombo");

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
