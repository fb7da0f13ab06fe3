// marquell: the desktop program. Started as "marquell -r FILE" or "marquell -w FILE" it reads a
// dongle into FILE or writes FILE into a dongle by itself and ends with the action's result code.
#include <QApplication>

#include "FontSubstitutions.h"
#include "ProgramDirectory.h"
#include "QuorvaneLogo.h"
#include "TForm1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("marquell"));
    QApplication::setWindowIcon(DrawQuorvaneIcon());
    InstallFontSubstitutions();
    // The program ends when the main window has closed, with the exit code the actions left.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form1(QApplication::arguments(), ResolveProgramDirectory());
    QObject::connect(&form1, &TForm1::closed, &app,
                     [&form1] { QApplication::exit(form1.State().exitCode); });
    form1.show();
    return QApplication::exec();
}
