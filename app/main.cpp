// marquell: the desktop program. Started as "marquell -r FILE" or "marquell -w FILE" it reads a
// dongle into FILE or writes FILE into a dongle by itself and ends with the action's result code.
#include <signal.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "FontSubstitutions.h"
#include "ProgramDirectory.h"
#include "QuorvaneLogo.h"
#include "TForm1.h"

int main(int argc, char* argv[]) {
    // A file size limit ends the program by this signal in the middle of a save; ignored, the
    // write fails and the save reports it (the settings file keeps its old content).
    ::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("marquell"));
    QApplication::setWindowIcon(DrawQuorvaneIcon());
    // The buttons of the message boxes speak the system's language, as the system's own do.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslator);
    }
    InstallFontSubstitutions();
    // The program ends when the main window has closed, with the exit code the actions left.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form1(QApplication::arguments(), ResolveProgramDirectory());
    QObject::connect(&form1, &TForm1::closed, &app,
                     [&form1] { QApplication::exit(form1.State().exitCode); });
    form1.show();
    return QApplication::exec();
}
