// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialog.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QScreen>

#include "Catalogue.h"
#include "FormClient.h"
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

// `text` with its shortcut on the first letter or digit whose key is not in `taken`; without
// one when every letter is taken.
QString MoveShortcut(const QString& text, const QList<QKeySequence>& taken) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QChar('&') && i + 1 < text.size() && text.at(i + 1) != QChar('&')) {
            continue;
        }
        plain += text.at(i);
        if (text.at(i) == QChar('&')) {
            plain += text.at(++i);  // "&&" stays one '&' shown
        }
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain.at(i).isLetterOrNumber() &&
            !taken.contains(QKeySequence::mnemonic(QStringLiteral("&") + plain.at(i)))) {
            return plain.left(i) + QChar('&') + plain.mid(i);
        }
    }
    return plain;
}

// The catalogue's labels and buttons give the save dialog two captions on one letter in German
// ("&Speichern unter" beside "&Speichern"), and the letter then only moves the focus between
// them. The buttons keep theirs; a label whose letter is taken underlines its next free one.
void KeepShortcutsApart(QFileDialog& dialog) {
    QList<QKeySequence> taken;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        if (!key.isEmpty() && !button->isHidden()) {
            taken << key;
        }
    }
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        if (label == nullptr || label->buddy() == nullptr) {
            continue;
        }
        const QKeySequence key = QKeySequence::mnemonic(label->text());
        if (key.isEmpty()) {
            continue;
        }
        if (taken.contains(key)) {
            label->setText(MoveShortcut(label->text(), taken));
        }
        taken << QKeySequence::mnemonic(label->text());
    }
}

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
    KeepShortcutsApart(dialog);

    // Qt's dialog comes up at a size of its own, which at a large scale factor is taller than a
    // small screen, its buttons below the screen's end. It is kept inside the room the screen
    // has; the frame the window manager gave the parent stands for its own, which comes later.
    // Qt centres it over the parent and keeps it on the screen.
    if (const QScreen* screen =
            parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        QMargins frame;
        if (parent != nullptr) {
            const QWidget* window = parent->window();
            const QRect outer = window->frameGeometry();
            const QRect inner = window->geometry();
            frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        }
        dialog.resize(dialog.sizeHint()
                          .boundedTo(WindowRoom(*screen, frame))
                          .expandedTo(dialog.minimumSizeHint()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
