// SPDX-License-Identifier: GPL-3.0-or-later
// marquell: the desktop program. Started as "marquell -r FILE" or "marquell -w FILE" it reads a
// dongle into FILE or writes FILE into a dongle by itself and ends with the action's result code;
// started as "marquell FILE" it shows the header of that dongle file.
#include <signal.h>

#include <QApplication>
#include <QTextStream>
#include <memory>

#include "Catalogue.h"
#include "DisplayCheck.h"
#include "FontSubstitutions.h"
#include "MarquellVersion.h"
#include "ProgramDirectory.h"
#include "ProgramHelp.h"
#include "QuorvaneLogo.h"
#include "StandardStreams.h"
#include "TForm1.h"

namespace {

constexpr int kUsageError = 2;

// Prints the help or the version when `option` asks for one of them.
bool PrintHelpOrVersion(const QString& option) {
    QTextStream out(stdout);
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
        out << ProgramHelpText(SystemLanguage());
        return true;
    }
    if (option == QLatin1String("--version") || option == QLatin1String("-v")) {
        out << "marquell " << kMarquellVersionLine << "\n";
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    OpenMissingStandardStreams();
    // A reader that went away (`marquell -r /dev/stdout | head`) makes a write fail, which the
    // save reports, instead of ending the program without its exit code.
    ::signal(SIGPIPE, SIG_IGN);
    // Help and version are printed before any window system is touched, so that they work without
    // a display too (over ssh, in scripts, in a package check).
    if (argc == 2 && PrintHelpOrVersion(QString::fromLocal8Bit(argv[1]))) {
        return 0;
    }

    // A file size limit ends the program by this signal in the middle of a save; ignored, the
    // write fails and the save reports it (the settings file keeps its old content).
    ::signal(SIGXFSZ, SIG_IGN);
    // Without a display Qt would abort and advise a reinstall; a script that runs "marquell -r"
    // reads a documented exit status and one line instead.
    if (!DisplayNamed(argc, argv)) {
        return ReportNoDisplay();
    }
    auto displayGuard = std::make_unique<DisplayStartGuard>();
    QApplication app(argc, argv);
    displayGuard.reset();
    // One argument is a dongle file to show. An option there is help, version or a mistake, not a
    // file name (the window system's own options are gone from the list by now).
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 2 && arguments.at(1).startsWith(QChar('-'))) {
        if (PrintHelpOrVersion(arguments.at(1))) {
            return 0;
        }
        const int language = SystemLanguage();
        QTextStream(stderr) << "marquell: "
                            << Catalogue::Builtin().Text(QStringLiteral("ProgramUnknownOption"),
                                                         language)
                            << " '" << arguments.at(1) << "'\n\n"
                            << ProgramHelpText(language);
        return kUsageError;
    }
    QApplication::setApplicationName(QStringLiteral("marquell"));
    QApplication::setWindowIcon(DrawQuorvaneIcon());
    InstallFontSubstitutions();
    // The program ends when the main window has closed, with the exit code the actions left.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form1(arguments, ResolveProgramDirectory());
    QObject::connect(&form1, &TForm1::closed, &app,
                     [&form1] { QApplication::exit(form1.State().exitCode); });
    form1.show();
    return QApplication::exec();
}
