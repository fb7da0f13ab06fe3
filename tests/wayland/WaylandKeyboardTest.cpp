// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a client of weston, the way Debian's desktop runs it by default, driven by a real
// keyboard: the keys go in at the X server under weston's X11 backend (xdotool), weston hands
// them to the focused surface, and Qt's Wayland plugin gives them to the window. "PC -> Dongle"
// then "Dongle -> PC" on a virtual Ostrabox, from the buttons through the file chooser, the
// questions and the header dialog, by keyboard alone. The dialogs are placed by the compositor
// there; they must be usable all the same.
//
// tests/wayland/run-under-weston.sh starts Xvfb and weston and runs this program inside them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "AppTestSupport.h"
#include "HeaderBuilder.h"
#include "TForm1.h"
#include "TForm4.h"
#include "TestBytes.h"

namespace {

constexpr int kSkipped = 77;
constexpr quint32 kHighestDataAddress = 0x2F80;
constexpr qint32 kFileSize = 0x4000;

QByteArray DongleFile() {
    return HeaderBuilder().Magic().Type(1).DataRangeEnd(1, kHighestDataAddress).File() +
           Pattern(kFileSize - kHeaderSize, 9);
}

// Keys through the X server that weston's X11 backend reads: `xdotool key …` or `xdotool type …`.
void Keys(const QStringList& arguments) {
    const int status = QProcess::execute(QStringLiteral("xdotool"), arguments);
    if (status != 0) {
        ADD_FAILURE() << "xdotool " << arguments.join(u' ').toStdString() << ": " << status;
    }
}

// One thing the user waits for, then the keys they press.
struct Step {
    const char* what;
    std::function<bool()> ready;
    QStringList keys;
};

// The modal widget that has the keyboard focus now, when it is of type T.
template <typename T>
T* ActiveModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || QApplication::activeWindow() != modal) {
        return nullptr;
    }
    return qobject_cast<T*>(modal);
}

bool BoxSays(const char* text) {
    const QMessageBox* box = ActiveModal<QMessageBox>();
    return box != nullptr && box->text().contains(QLatin1String(text));
}

QString State(const TForm1& form) {
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* focus = QApplication::focusWidget();
    return QStringLiteral("active window: %1; modal: %2; focus: %3; log: %4")
        .arg(QApplication::activeWindow() != nullptr ? QApplication::activeWindow()->windowTitle()
                                                     : QStringLiteral("none"),
             modal != nullptr ? ModalText(modal) : QStringLiteral("none"),
             focus != nullptr ? focus->objectName() : QStringLiteral("none"),
             form.Memo1->toPlainText().section(u'\n', -3));
}

TEST(WaylandKeyboardTest, WriteThenReadByKeyboardAlone) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.dng"));
    const QString erased = dir.filePath(QStringLiteral("erased.dng"));
    const QString dongle = dir.filePath(QStringLiteral("dongle.dng"));
    const QString target = dir.filePath(QStringLiteral("read.dng"));
    ASSERT_TRUE(WriteFileBytes(source, DongleFile()));
    ASSERT_TRUE(WriteFileBytes(erased, {}));
    // The settings of an earlier session: the open dialog offers the source file, the save
    // dialog opens in the same folder.
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("Marquell.ini")),
                               (dir.filePath(QStringLiteral("old.dng")) + QStringLiteral("\r\n") +
                                source + QStringLiteral("\r\n1\r\n1\r\n67\r\n\r\n\r\n\r\n\r\n"))
                                   .toUtf8()));
    // An erased dongle in a virtual Ostrabox; what it holds at the end goes to `dongle`.
    qputenv("MARQUELL_PORTS",
            QStringLiteral("sim:ostrabox?image=%1&save=%2").arg(erased, dongle).toUtf8());

    TForm1 form(QStringList{QStringLiteral("marquell")}, dir.path() + u'/');
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 20000))
        << "weston gave the window no keyboard focus";

    int headerWidth = 0;
    const auto focused = [](const QWidget* widget) {
        return [widget] { return QApplication::focusWidget() == widget; };
    };
    const auto chooser = [](const char* title) {
        return [title] {
            const QFileDialog* dialog = ActiveModal<QFileDialog>();
            return dialog != nullptr && dialog->windowTitle() == QLatin1String(title) &&
                   QApplication::focusWidget() != nullptr &&
                   QApplication::focusWidget()->objectName() == QLatin1String("fileNameEdit");
        };
    };
    const auto idle = [&form](QPushButton* button) {
        return [&form, button] {
            return QApplication::activeModalWidget() == nullptr &&
                   QApplication::activeWindow() == &form && !form.BtnCancel->isVisible() &&
                   QApplication::focusWidget() == button;
        };
    };
    const QStringList enter{QStringLiteral("key"), QStringLiteral("Return")};
    const std::vector<Step> steps = {
        // "PC -> Dongle": the first button has the focus when the window opens.
        {"the window, focus on PC -> Dongle", focused(form.BtnWrite), enter},
        {"the open dialog with the last file", chooser("Select file to open"), enter},
        {"the plug-in question", [] { return BoxSays("Please plug in dongle"); }, enter},
        {"Dongle is ready.", [] { return BoxSays("Dongle is ready."); }, enter},
        // "Dongle -> PC", one Tab further.
        {"the window idle again, focus back on PC -> Dongle",
         idle(form.BtnWrite),
         {QStringLiteral("key"), QStringLiteral("Tab")}},
        {"focus on Dongle -> PC", focused(form.BtnRead), enter},
        {"the save dialog",
         chooser("Select file to save"),
         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
          QStringLiteral("read.dng")}},
        {"the name typed",
         [] {
             auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
             return name != nullptr && name->text() == QLatin1String("read.dng");
         },
         enter},
        {"the plug-in question", [] { return BoxSays("Please plug in dongle"); }, enter},
        {"the header dialog",
         [&] {
             const TForm4* header = ActiveModal<TForm4>();
             if (header == nullptr) {
                 return false;
             }
             headerWidth = header->frameGeometry().width();
             return QApplication::focusWidget() == header->BtnOK;
         },
         enter},
        {"the upload question", [] { return BoxSays("Upload this content from dongle?"); }, enter},
        {"the window idle again, focus back on Dongle -> PC", idle(form.BtnRead), {}},
    };

    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next].ready()) {
            const Step& step = steps[next++];
            if (!step.keys.isEmpty()) {
                Keys(step.keys);
            }
        }
    });
    poll.start();
    const bool done = QTest::qWaitFor([&] { return next == steps.size(); }, 60000);
    poll.stop();
    ASSERT_TRUE(done) << "waited in vain for " << steps[next].what << "\n"
                      << State(form).toStdString();

    EXPECT_EQ(form.State().exitCode, 16) << State(form).toStdString();
    EXPECT_EQ(form.Memo1->toPlainText().section(u'\n', -1),
              QStringLiteral("Action finished successfully."));
    // The compositor placed the header dialog; its size is still the program's own.
    EXPECT_EQ(headerWidth, TForm4::kNarrowWidth);
    const QByteArray read = ReadFileBytes(target);
    EXPECT_EQ(read.size(), 0x3000);
    EXPECT_EQ(read.left(kHighestDataAddress), DongleFile().left(kHighestDataAddress));
    form.close();
    EXPECT_EQ(ReadFileBytes(dongle).left(kFileSize), DongleFile());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before the application object: without the plugin Qt would abort.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platforms/libqwayland-generic.so");
    QStringList missing;
    if (!QFile::exists(plugin)) {
        missing << QStringLiteral("Qt's Wayland plugin (%1; Debian: qt6-wayland)").arg(plugin);
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        missing << QStringLiteral("xdotool");
    }
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        missing << QStringLiteral(
            "a compositor (WAYLAND_DISPLAY; run under "
            "tests/wayland/run-under-weston.sh)");
    }
    if (!missing.isEmpty()) {
        const bool required = qEnvironmentVariableIsSet("MARQUELL_REQUIRE_WAYLAND");
        std::printf("%s: the Wayland test needs %s (scripts/setup.sh installs them)\n",
                    required ? "FAILED" : "SKIPPED",
                    qPrintable(missing.join(QStringLiteral(", "))));
        return required ? 1 : kSkipped;
    }
    return RUN_ALL_TESTS();
}
