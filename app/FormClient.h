// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <QWindow>

class QScreen;

// The largest client area a window framed by `frame` can have on `screen`: its available area less
// the frame, and on Wayland, which tells a client nothing of the desktop's panels, less the room
// kept for them.
QSize WindowRoom(const QScreen& screen, const QMargins& frame);

// The client area of a form. Its controls stand at the places they were drawn at, on a widget of
// the drawn size. Where the screen's available area has room for it, the window is exactly that
// size and cannot be resized, as it was drawn; where it has not (a small screen, a large scale
// factor), the window takes the room there is and the client scrolls inside it, following the
// keyboard focus. Scaling the form down to fit instead would undo the scale the user chose to read
// it, and Qt Widgets can only do it by drawing the controls into a graphics view, where screen
// readers and pop-ups no longer find them.
class FormClient : public QScrollArea {
    Q_OBJECT

public:
    // Fills `window` and becomes the parent of its controls through Client().
    explicit FormClient(QWidget* window);

    QWidget* Client() const { return m_client; }
    QSize ClientSize() const;
    // The drawn size; takes effect at once while the window is shown.
    void SetClientSize(QSize size);

    // Sizes the window for its screen and, with `place`, puts it inside the screen's available
    // area: centred where it fits, top and left edges first where it does not, so that the title
    // bar stays on the screen. On Wayland the compositor places windows; only the size is ours.
    // The window calls it when it is shown.
    void FitToScreen(bool place);

    // Whether the client is larger than the window shows (it scrolls).
    bool Scrolls() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins FrameMargins() const;
    void Fit();
    void Place();

    QWidget* m_window = nullptr;
    QWidget* m_client = nullptr;
    bool m_place = false;
    bool m_shown = false;
    // The frame the last fit was made for: a window system that frames the window only after it
    // is mapped (an X11 window manager) is fitted again once the frame is known.
    QMargins m_fittedFrame;
    QPointer<QWindow> m_watched;
};
