// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireTraceCapture.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QRegularExpression>

namespace {

QStringList* g_lines = nullptr;
QtMessageHandler g_previous = nullptr;

}  // namespace

WireTraceCapture::WireTraceCapture() {
    g_lines = &m_lines;
    m_previous = qInstallMessageHandler(Collect);
    g_previous = m_previous;
    Switch(true);
}

WireTraceCapture::~WireTraceCapture() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(m_previous);
    g_lines = nullptr;
    g_previous = nullptr;
}

void WireTraceCapture::Switch(bool on) {
    QLoggingCategory::setFilterRules(on ? QStringLiteral("marquell.wire.debug=true")
                                        : QStringLiteral("marquell.wire.debug=false"));
}

void WireTraceCapture::Collect(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
    if (g_lines != nullptr && context.category != nullptr &&
        QLatin1String(context.category) == QLatin1String("marquell.wire")) {
        g_lines->append(message);
    } else if (g_previous != nullptr) {
        g_previous(type, context, message);
    }
}

QStringList WireTraceCapture::Untimed() const {
    static const QRegularExpression stamp(QStringLiteral("^[0-9]+\\.[0-9]{6} "));
    QStringList lines;
    for (const QString& line : m_lines) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        lines << QString(line).remove(stamp);
    }
    return lines;
}
