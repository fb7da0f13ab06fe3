// SPDX-License-Identifier: GPL-3.0-or-later
// screenshots: saves pictures of the desktop program for the documentation.
//
//   QT_QPA_PLATFORM=offscreen tools/screenshots/screenshots [FOLDER] [DONGLE_FILE]
//
// For each language of the program (<lang> its code) it saves main-window-<lang>.png; the dialogs
// open as they come up: the open dialog of "Read File Info" (file-dialog-<lang>.png), the header
// dialog it then shows for DONGLE_FILE (by default the sample dongle) at both widths
// (header-dialog-<lang>.png, and with AddressWin.txt header-dialog-wide-<lang>.png),
// "Write-Actions" (write-actions-<lang>.png), "Select Memory Size" (memory-size-<lang>.png) and a
// question box (message-box-<lang>.png). The file chooser is answered the way a user does it, by
// typing the name and accepting.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "Catalogue.h"
#include "FontSubstitutions.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"

namespace {

// Runs `action` on the next modal widget once it is up (from the modal widget's own event loop).
void WhenModal(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        action(modal);
    });
    poll->start();
}

bool Save(QWidget* widget, const QString& fileName) {
    const bool saved = widget->grab().save(fileName);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(fileName));
    return saved;
}

void ChooseLanguage(TForm1& form, int index) {
    form.CBLanguage->setCurrentIndex(index);
    emit form.CBLanguage->activated(index);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments[1] : QDir::currentPath();
    const QString dongleFile = arguments.size() > 2
                                   ? arguments[2]
                                   : QStringLiteral(MARQUELL_SOURCE_DIR "/resources/sample.dng");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }

    // A program folder of its own, so no settings file of the user's is read or written.
    QTemporaryDir programDirectory;
    const QString marker = programDirectory.filePath(QStringLiteral("AddressWin.txt"));
    TForm1 form(QStringList{QStringLiteral("marquell")}, programDirectory.path() + u'/');
    form.show();
    QApplication::processEvents();
    // The file dialogs open on a folder that holds only the dongle file, as a user's would.
    QTemporaryDir documents;
    const QString shownFile = documents.filePath(QFileInfo(dongleFile).fileName().isEmpty()
                                                     ? QStringLiteral("sample.dng")
                                                     : QFileInfo(dongleFile).fileName());
    if (!QFile::copy(dongleFile, shownFile)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(dongleFile));
        return 1;
    }
    form.State().lastOpenFileName = shownFile;

    bool allSaved = true;
    const auto picture = [&](const char* name, const QString& language) {
        return folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(name), language);
    };
    for (int index = 0; index < Catalogue::kLanguages; ++index) {
        ChooseLanguage(form, index);
        allSaved &= Save(&form, picture("main-window", Catalogue::LanguageCode(index + 1)));
    }
    // The dialogs after all the main windows, so those show the log of a fresh start.
    for (int index = 0; index < Catalogue::kLanguages; ++index) {
        const QString language = Catalogue::LanguageCode(index + 1);
        ChooseLanguage(form, index);
        for (const bool wide : {false, true}) {
            if (wide) {
                QFile(marker).open(QIODevice::WriteOnly);
            } else {
                QFile::remove(marker);
            }
            bool headerShown = false;
            WhenModal([&](QWidget* dialog) {
                WhenModal([&](QWidget* header) {
                    headerShown = true;
                    allSaved &= Save(
                        header, picture(wide ? "header-dialog-wide" : "header-dialog", language));
                    header->close();
                });
                if (!wide) {
                    allSaved &= Save(dialog, picture("file-dialog", language));
                }
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name != nullptr) {
                    name->setText(shownFile);
                }
                QMetaObject::invokeMethod(dialog, "accept");
            });
            form.BtnReadFileInfo->click();
            if (!headerShown) {
                std::fprintf(stderr, "the header dialog did not come up for %s\n",
                             qPrintable(shownFile));
                allSaved = false;
            }
        }

        WriteActions actions;
        WhenModal([&](QWidget* dialog) {
            allSaved &= Save(dialog, picture("write-actions", language));
            dialog->close();
        });
        form.Form2()->Choose(actions);

        WhenModal([&](QWidget* dialog) {
            allSaved &= Save(dialog, picture("memory-size", language));
            dialog->close();
        });
        form.Form3()->Choose();

        WhenModal([&](QWidget* box) {
            allSaved &= Save(box, picture("message-box", language));
            box->close();
        });
        form.Ask(form.State().Text(QStringLiteral("Confirm")),
                 form.State().Text(QStringLiteral("AskDongleEraseAllowed")), MessageIcon::Question,
                 MessageButtons::YesNo);
    }
    form.close();
    return allSaved ? 0 : 1;
}
