// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QtGlobal>

// Switches the marquell.wire trace on while it lives and keeps its lines, as a field engineer's
// terminal would show them; every other message goes on as before. One at a time.
class WireTraceCapture {
public:
    WireTraceCapture();
    ~WireTraceCapture();
    WireTraceCapture(const WireTraceCapture&) = delete;
    WireTraceCapture& operator=(const WireTraceCapture&) = delete;

    // Stops or starts the trace, as QT_LOGGING_RULES would have it.
    static void Switch(bool on);

    // The lines so far without their timestamps; a line that does not start with one fails the
    // test.
    QStringList Untimed() const;
    void Clear() { m_lines.clear(); }

private:
    static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
