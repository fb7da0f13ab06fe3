// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayCheck.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Catalogue.h"
#include "ProgramHelp.h"

namespace {

QtMessageHandler g_previousHandler = nullptr;

void WriteLine(const char* key) {
    const QByteArray line =
        "marquell: " +
        Catalogue::Builtin().Text(QString::fromLatin1(key), SystemLanguage()).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void FailedStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        // Qt's warnings before the failure say what went wrong; they pass through as always.
        if (g_previousHandler != nullptr) {
            g_previousHandler(type, context, message);
        } else {
            const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        }
        return;
    }
    // The only fatal message while the application object is made is that no window system
    // could be started.
    WriteLine("ProgramDisplayFailed");
    std::_Exit(kExitNoDisplay);
}

}  // namespace

bool DisplayNamed(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable)) {
            return true;
        }
    }
    return false;
}

int ReportNoDisplay() {
    WriteLine("ProgramNoDisplay");
    return kExitNoDisplay;
}

DisplayStartGuard::DisplayStartGuard() {
    g_previousHandler = qInstallMessageHandler(FailedStartHandler);
}

DisplayStartGuard::~DisplayStartGuard() {
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}
