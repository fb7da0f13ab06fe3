// SPDX-License-Identifier: GPL-3.0-or-later
// The forms on the screens they are used on: the screen and scale factor the test is registered
// with (MARQUELL_TEST_SCREEN, "1366x768@2": 1366 x 768 device pixels at QT_SCALE_FACTOR 2). Every
// window lies inside the screen's available area with its title bar on the screen; where the
// screen has room for it, it keeps its drawn size, and where it has not, its client scrolls and
// every control can still be reached. The logo is drawn with the screen's pixels, not stretched.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtMath>
#include <functional>

#include "AppTestSupport.h"
#include "FormClient.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TForm4.h"

namespace {

// The screen, on the offscreen platform with window frames, before the application object is
// made (the test environment makes it).
[[maybe_unused]] const bool kScreen = [] {
    const QString screen =
        qEnvironmentVariable("MARQUELL_TEST_SCREEN", QStringLiteral("800x600@1"));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)@([0-9.]+)$")).match(screen);
    if (!match.hasMatch()) {
        qFatal("MARQUELL_TEST_SCREEN is WIDTHxHEIGHT@SCALE, not %s", qPrintable(screen));
    }
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot write %s", qPrintable(config));
    }
    file.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"%1\", "
                              "\"x\": 0, \"y\": 0, \"width\": %2, \"height\": %3, "
                              "\"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}")
                   .arg(screen, match.captured(1), match.captured(2))
                   .toUtf8());
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", match.captured(3).toUtf8());
    return true;
}();

struct WindowCase {
    const char* name;
    std::function<QWidget*(TForm1&)> window;
};

class ScreenFitTest : public testing::TestWithParam<WindowCase> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(ScreenFitTest, InsideTheAvailableAreaAndEveryControlReachable) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    QWidget* window = GetParam().window(form);
    auto* client = window->findChild<FormClient*>();
    ASSERT_NE(client, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // As drawn for this showing (the header dialog takes its width when it is shown).
    const QSize drawn = client->ClientSize();
    const QRect available = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QSize room = available.size().shrunkBy(window->windowHandle()->frameMargins());
    SCOPED_TRACE(QStringLiteral("%1 at %2,%3 on %4x%5")
                     .arg(frame.width())
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(available.width())
                     .arg(available.height())
                     .toStdString());
    EXPECT_TRUE(available.contains(frame));
    if (drawn.width() <= room.width() && drawn.height() <= room.height()) {
        // Room for it: the drawn size, not resizable, in the middle.
        EXPECT_EQ(window->size(), drawn);
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_FALSE(client->Scrolls());
        EXPECT_LE((frame.center() - available.center()).manhattanLength(), 2);
    } else {
        // No room: the title bar at the top of the area, the client scrolling, every button
        // brought into view whole, and the window may be resized.
        EXPECT_EQ(frame.top(), available.top());
        EXPECT_TRUE(client->Scrolls());
        EXPECT_LT(window->minimumHeight(), window->maximumHeight());
        for (QPushButton* button : client->Client()->findChildren<QPushButton*>()) {
            if (button->isHidden()) {
                continue;
            }
            client->ensureWidgetVisible(button, 0, 0);
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
                << button->objectName().toStdString();
        }
    }
    window->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ScreenFitTest,
    testing::Values(
        WindowCase{"MainWindow", [](TForm1& form) -> QWidget* { return &form; }},
        WindowCase{"WriteActions", [](TForm1& form) -> QWidget* { return form.Form2(); }},
        WindowCase{"SelectMemorySize", [](TForm1& form) -> QWidget* { return form.Form3(); }},
        WindowCase{"HeaderInformation", [](TForm1& form) -> QWidget* { return form.Form4(); }}),
    [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

class ScreenTest : public testing::Test {
protected:
    QTemporaryDir m_dir;
};

// Where the main window scrolls, the control that takes the keyboard focus is scrolled into view:
// Quit at the bottom, then the first button again.
TEST_F(ScreenTest, TheFocusedControlIsScrolledIntoView) {
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* client = form.findChild<FormClient*>();
    if (!client->Scrolls()) {
        GTEST_SKIP() << "the main window fits this screen at this scale";
    }
    for (QPushButton* button : {form.BtnQuit, form.BtnWrite, form.BtnQuit}) {
        button->setFocus();
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
            << button->objectName().toStdString();
    }
}

// The logo has as many pixels as the screen gives it: 370 x 98 at scale 2, 278 x 74 at 1.5.
TEST_F(ScreenTest, TheLogoIsDrawnForTheDevicePixelRatio) {
    TForm1 form(QStringList{QStringLiteral("marquell")}, m_dir.path() + u'/');
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.grab();  // painted at least once
    const qreal ratio = form.devicePixelRatioF();
    const QPixmap logo = form.ImageQV->pixmap();
    EXPECT_EQ(logo.devicePixelRatio(), ratio);
    EXPECT_EQ(logo.size(), QSize(qCeil(185 * ratio), qCeil(49 * ratio)));
    EXPECT_EQ(form.ImageQV->size(), QSize(185, 49));
}

}  // namespace
