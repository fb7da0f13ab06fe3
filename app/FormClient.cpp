// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormClient.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Room kept around a control that the keyboard focus scrolls into view.
constexpr int kFocusMargin = 8;
// A window whose client scrolls can be made this small, but no smaller.
constexpr QSize kSmallestWindow(120, 90);
// Wayland tells a client nothing of the room the desktop's own panels take (its available area is
// the whole screen), and the compositor then puts the window below a top bar with its bottom off
// the screen. This much is kept free for them: GNOME's top bar and weston's panel take 32, a
// Plasma panel 44.
constexpr int kWaylandPanelRoom = 48;

bool CompositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

QSize WindowRoom(const QScreen& screen, const QMargins& frame) {
    QSize room = screen.availableGeometry().size().shrunkBy(frame);
    if (CompositorPlacesWindows()) {
        room.rheight() -= kWaylandPanelRoom;
    }
    return room;
}

FormClient::FormClient(QWidget* window)
    : QScrollArea(window), m_window(window), m_client(new QWidget) {
    // The window's own background shows through; nothing of the scroll area is seen, or takes
    // the focus, while the client fits.
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(m_client);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(this);
    window->installEventFilter(this);
    // Whatever takes the focus (Tab, a mnemonic, the program) is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* /*old*/, QWidget* now) {
        if (now != nullptr && m_client->isAncestorOf(now)) {
            ensureWidgetVisible(now, kFocusMargin, kFocusMargin);
        }
    });
}

QSize FormClient::ClientSize() const {
    return m_client->size();
}

void FormClient::SetClientSize(QSize size) {
    m_client->setFixedSize(size);
    if (m_window->isVisible()) {
        Fit();
    } else {
        m_window->setFixedSize(size);
    }
}

void FormClient::FitToScreen(bool place) {
    m_place = place;
    m_shown = true;
    if (QWindow* handle = m_window->windowHandle(); handle != nullptr && handle != m_watched) {
        handle->installEventFilter(this);
        m_watched = handle;
    }
    Fit();
    if (m_place) {
        Place();
    }
}

bool FormClient::Scrolls() const {
    return viewport()->width() < m_client->width() || viewport()->height() < m_client->height();
}

bool FormClient::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Hide) {
        m_shown = false;
    }
    // An X11 window manager puts its frame around the window when it maps it, after the window
    // was fitted and placed without one, and tells the window nothing else: by the first
    // exposure the frame is there to measure. The window is fitted and placed again for it, so
    // that the title bar comes onto the screen and the bottom edge above its end.
    const bool frameMayHaveCome =
        (watched == m_window->windowHandle() && event->type() == QEvent::Expose) ||
        (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize));
    if (frameMayHaveCome && m_shown && FrameMargins() != m_fittedFrame) {
        Fit();
        if (m_place) {
            Place();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

QMargins FormClient::FrameMargins() const {
    const QWindow* handle = m_window->windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

void FormClient::Fit() {
    const QScreen* screen =
        m_window->screen() != nullptr ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QMargins frame = FrameMargins();
    m_fittedFrame = frame;
    const QSize room = WindowRoom(*screen, frame);
    const QSize client = ClientSize();
    if (client.width() <= room.width() && client.height() <= room.height()) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_window->setFixedSize(client);
        return;
    }
    // A scroll bar takes room from the other direction; the window grows by it where the screen
    // has the room, so that a client too tall for the screen does not also scroll sideways.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool vertical = client.height() > room.height();
    bool horizontal = client.width() > room.width();
    for (int pass = 0; pass < 2; ++pass) {
        horizontal = horizontal || (vertical && client.width() + bar > room.width());
        vertical = vertical || (horizontal && client.height() + bar > room.height());
    }
    const QSize wanted = client + QSize(vertical ? bar : 0, horizontal ? bar : 0);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_window->setMinimumSize(kSmallestWindow.boundedTo(client));
    m_window->setMaximumSize(wanted);
    m_window->resize(wanted.boundedTo(room));
}

void FormClient::Place() {
    if (CompositorPlacesWindows()) {
        return;
    }
    const QScreen* screen =
        m_window->screen() != nullptr ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QMargins margins = FrameMargins();
    QRect frame(QPoint(0, 0), m_window->size().grownBy(margins));
    frame.moveCenter(available.center());
    if (frame.top() < available.top()) {
        frame.moveTop(available.top());
    }
    if (frame.left() < available.left()) {
        frame.moveLeft(available.left());
    }
    // The client area's place, frame added by hand: asked for the frame's, Qt on X11 converts with
    // what it last heard of the frame, which the window manager may have changed since.
    if (QWindow* handle = m_window->windowHandle(); handle != nullptr && m_window->isVisible()) {
        handle->setPosition(frame.topLeft() + QPoint(margins.left(), margins.top()));
    } else {
        m_window->move(frame.topLeft());
    }
}
