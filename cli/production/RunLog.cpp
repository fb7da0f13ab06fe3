// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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
#include "StreamWait.h"

RunLog::~RunLog() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool RunLog::Open(const QString& path, QString* error) {
    m_path = path;
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a FIFO without a reader refuses at once (ENXIO) instead of holding the run
    // for ever; it is asked again until a reader came or the time a dongle file waits is up.
    const quint64 deadline = SteadyMs() + kStreamSilenceMs;
    for (;;) {
        m_fd = ::open(name.constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
        if (m_fd >= 0) {
            return true;
        }
        if (errno != ENXIO || SteadyMs() >= deadline) {
            *error =
                errno == ENXIO
                    ? QStringLiteral("no reader came for %1 seconds").arg(kStreamSilenceMs / 1000)
                    : QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        ::usleep(50'000);
    }
}

bool RunLog::Line(const QString& text) {
    return Append(text);
}

bool RunLog::Record(const QList<std::pair<QString, QString>>& fields) {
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
    return Append(text);
}

bool RunLog::Append(const QString& text) {
    if (m_fd < 0) {
        return false;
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
        QString reason;
        if (n < 0 && errno == EAGAIN) {
            // A FIFO whose reader does not keep up: it gets as long as a dongle file's reader.
            const StreamWait wait{nullptr, nullptr, kStreamSilenceMs};
            if (WaitForStream(m_fd, POLLOUT, wait, SteadyMs() + kStreamSilenceMs)) {
                continue;
            }
            reason = QStringLiteral("nothing was read for %1 seconds").arg(kStreamSilenceMs / 1000);
        } else if (n <= 0) {
            reason = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
        }
        if (!reason.isEmpty()) {
            if (m_problem.isEmpty()) {
                m_problem = m_path + QStringLiteral(": ") + reason;
            }
            return false;
        }
        done += n;
    }
    return true;
}
