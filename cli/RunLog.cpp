// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "CommandReport.h"
#include "LogText.h"

RunLog::~RunLog() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RunLog::Open(const QString& path, QString* error) {
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void RunLog::Line(const QString& text) {
    Append(text);
}

void RunLog::Record(const QList<std::pair<QString, QString>>& fields) {
    static const QRegularExpression kNeedsQuotes(QStringLiteral("[\\s\"\\\\=]"));
    QString text = QStringLiteral("RESULT");
    for (const auto& [key, value] : fields) {
        QString shown = value.isEmpty() ? QStringLiteral("-") : value;
        if (shown.contains(kNeedsQuotes)) {
            // A JSON string: one token, and any path can be read back exactly.
            const QByteArray quoted =
                QJsonDocument(QJsonArray{shown}).toJson(QJsonDocument::Compact);
            shown = QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        }
        text += u' ' + key + u'=' + shown;
    }
    Append(text);
}

void RunLog::Append(const QString& text) {
    if (m_fd < 0) {
        return;
    }
    QString where = device ? device() : QString();
    if (where.isEmpty()) {
        where = QStringLiteral("-");
    }
    // A name or a header's text with a tab, an escape or a line separator in it would add a
    // column, act on a terminal or start a false record: shown as its code instead.
    QString line = CommandReport::Timestamp(QDateTime::currentDateTime()) + u'\t' +
                   EscapeControls(where) + u'\t' + EscapeControls(text);
    // One record a line, whatever the text holds.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray bytes = (line + u'\n').toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += n;
    }
}
