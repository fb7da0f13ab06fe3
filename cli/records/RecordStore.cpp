// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordStore.h"

#include "DatabaseStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>

namespace {

QString SystemProblem(const QString& path, int error) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The folder's own entry for a new file reaches the disk too, or a power cut can take the file
// away with every record in it.
bool SyncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

bool RecordStore::Add(const DongleRecord& record, QString* error) {
    if (!Commit(record, error)) {
        return false;
    }
    ++m_added;
    return true;
}

std::unique_ptr<RecordStore> RecordStore::Open(const QString& target, const QString& runId,
                                               Problem* problem, QString* error, Note note) {
    *problem = Problem::None;
    const std::optional<RecordTarget> parsed = RecordTarget::Parse(target, error);
    if (!parsed) {
        *problem = Problem::Usage;
        return nullptr;
    }
    std::unique_ptr<RecordStore> store;
    if (parsed->kind == RecordTarget::Kind::JsonLines) {
        store = JsonLinesStore::Open(target, error);
    } else {
        store = DatabaseStore::Open(*parsed, runId, note, error);
    }
    if (store == nullptr) {
        *problem = Problem::Opening;
        return nullptr;
    }
    store->SetNote(std::move(note));
    return store;
}

std::unique_ptr<JsonLinesStore> JsonLinesStore::Open(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    const bool existed = ::stat(name.constData(), &before) == 0;
    // Non-blocking, so that a FIFO without a reader does not hold the run; it is refused below.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        *error = SystemProblem(path, errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = path + QStringLiteral(": not a regular file");
        return nullptr;
    }
    if (!existed && !SyncFolderOf(path)) {
        const int reason = errno;
        ::close(fd);
        *error = SystemProblem(path, reason);
        return nullptr;
    }
    return std::unique_ptr<JsonLinesStore>(new JsonLinesStore(path, fd));
}

JsonLinesStore::~JsonLinesStore() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool JsonLinesStore::Commit(const DongleRecord& record, QString* error) {
    return Append(QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact) + '\n', error);
}

bool JsonLinesStore::Append(const QByteArray& line, QString* error) {
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n =
            ::write(m_fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int reason = n < 0 ? errno : ENOSPC;
            // A line cut short would join the next record into one broken line: it is ended here,
            // so that a reader skips one line and keeps the rest.
            if (done > 0) {
                [[maybe_unused]] const ssize_t newline = ::write(m_fd, "\n", 1);
            }
            *error = SystemProblem(m_path, reason);
            return false;
        }
        done += n;
    }
    if (::fdatasync(m_fd) != 0) {
        *error = SystemProblem(m_path, errno);
        return false;
    }
    return true;
}
