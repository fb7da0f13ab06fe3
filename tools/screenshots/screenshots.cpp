// screenshots: saves pictures of the desktop program for the documentation.
//
//   QT_QPA_PLATFORM=offscreen tools/screenshots/screenshots [FOLDER] [DONGLE_FILE]
//
// For each language (en, de, zh) it saves main-window-<lang>.png, and header-dialog-<lang>.png:
// the header dialog that "Read File Info" shows for DONGLE_FILE (by default the sample dongle).
// The file chooser is answered the way a user does it, by typing the name and accepting.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "FontSubstitutions.h"
#include "TForm1.h"

namespace {

const char* const kLanguages[] = {"en", "de", "zh"};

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
    TForm1 form(QStringList{QStringLiteral("marquell")}, programDirectory.path() + u'/');
    form.show();
    QApplication::processEvents();

    bool allSaved = true;
    for (int index = 0; index < 3; ++index) {
        const QString language = QString::fromLatin1(kLanguages[index]);
        form.CBLanguage->setCurrentIndex(index);
        emit form.CBLanguage->activated(index);
        QApplication::processEvents();
        allSaved &= Save(&form, folder + QStringLiteral("/main-window-%1.png").arg(language));
    }
    // The header dialogs after all the main windows, so those show the log of a fresh start.
    for (int index = 0; index < 3; ++index) {
        const QString language = QString::fromLatin1(kLanguages[index]);
        form.CBLanguage->setCurrentIndex(index);
        emit form.CBLanguage->activated(index);
        QApplication::processEvents();
        bool headerShown = false;
        WhenModal([&](QWidget* dialog) {
            WhenModal([&](QWidget* header) {
                headerShown = true;
                allSaved &=
                    Save(header, folder + QStringLiteral("/header-dialog-%1.png").arg(language));
                header->close();
            });
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name != nullptr) {
                name->setText(dongleFile);
            }
            QMetaObject::invokeMethod(dialog, "accept");
        });
        form.BtnReadFileInfo->click();
        if (!headerShown) {
            std::fprintf(stderr, "the header dialog did not come up for %s\n",
                         qPrintable(dongleFile));
            allSaved = false;
        }
    }
    form.close();
    return allSaved ? 0 : 1;
}
