// SPDX-License-Identifier: GPL-3.0-or-later
#include "TargetFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// Bytes kept before they go out to a device or an overwritten file, as QSaveFile keeps them.
constexpr qsizetype kBufferSize = 16 * 1024;
// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
// How often a FIFO without a reader is tried again.
constexpr quint32 kReaderRetryMs = 25;

QByteArray Native(const QString& fileName) {
    return QFile::encodeName(fileName);
}

// The file a name stands for once its symbolic links are followed, also where the last link names
// a file that does not exist yet (the save then creates that file, not a file in the link's place).
QString FollowLinks(const QString& fileName) {
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo info(path);
        if (!info.isSymLink()) {
            break;
        }
        const QString target = info.symLinkTarget();
        if (target.isEmpty()) {
            break;
        }
        path = target;
    }
    return path;
}

// Whether this user may follow `link`, a symbolic link with status `status`, by `trust`.
bool MayFollow(const QString& link, const struct stat& status, LinkTrust trust) {
    const uid_t self = ::geteuid();
    if (status.st_uid == self) {
        return true;
    }
    if (trust == LinkTrust::OwnOrRoot) {
        return status.st_uid == 0;
    }
    struct stat folder {};
    if (::stat(Native(QFileInfo(link).absolutePath()).constData(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || status.st_uid == folder.st_uid;
}

// A reader at the other end of a FIFO or pipe that goes away makes the next write raise SIGPIPE,
// which would end the program without a word. Held back while this lives, and taken back before
// it is let through again, the write fails with EPIPE instead and the save reports it.
class SigpipeHeldBack {
public:
    SigpipeHeldBack() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeHeldBack() {
        if (!m_wasPending) {
            const timespec none{};
            while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_previous{};
    bool m_wasPending = false;
};

}  // namespace

std::optional<UntrustedLink> FindUntrustedLink(const QString& fileName, LinkTrust trust) {
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat status {};
        if (::lstat(Native(path).constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return std::nullopt;
        }
        if (!MayFollow(path, status, trust)) {
            return UntrustedLink{path, static_cast<uint>(status.st_uid)};
        }
        const QString target = QFileInfo(path).symLinkTarget();
        if (target.isEmpty()) {
            return std::nullopt;
        }
        path = target;
    }
    return std::nullopt;
}

TargetFile::TargetFile(const QString& fileName, const StreamWait& wait, LinkTrust trust)
    : m_fileName(fileName), m_wait(wait), m_trust(trust) {}

TargetFile::~TargetFile() {
    Cancel();
}

bool TargetFile::Open(qint64 size) {
    if (FindUntrustedLink(m_fileName, m_trust)) {
        errno = EACCES;
        return false;
    }
    struct stat status {};
    if (::stat(Native(m_fileName).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            m_mode = Mode::Direct;
            return OpenDirect();
        }
    }

    const QString target = FollowLinks(m_fileName);
    m_mode = Mode::Replace;
    m_replace = std::make_unique<QSaveFile>(target);
    if (m_replace->open(QIODevice::WriteOnly)) {
        return true;
    }
    m_replace.reset();

    // The folder takes no new file (no permission, no inode left), but the file itself may be
    // written: overwriting it is the only save there is.
    struct stat existing {};
    const QByteArray native = Native(target);
    if (::stat(native.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::access(native.constData(), W_OK) == 0) {
        m_mode = Mode::InPlace;
        return OpenInPlace(native, size);
    }
    return false;
}

bool TargetFile::OpenDirect() {
    const QByteArray native = Native(m_fileName);
    const quint64 deadline = SteadyMs() + m_wait.silenceMs;
    for (;;) {
        // Without O_NONBLOCK the open of a FIFO waits for a reader for ever.
        m_fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd >= 0) {
            return true;
        }
        // ENXIO: a FIFO nobody reads yet. Someone who names a FIFO means to read it.
        if (errno != ENXIO || SteadyMs() >= deadline || !PauseForStream(m_wait, kReaderRetryMs)) {
            return false;
        }
    }
}

bool TargetFile::OpenInPlace(const QByteArray& native, qint64 size) {
    m_fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (m_fd < 0 || ::fstat(m_fd, &status) != 0) {
        Close();
        return false;
    }
    m_oldSize = static_cast<qint64>(status.st_size);
    // The room the longer file needs is taken before its first byte is overwritten, so a full
    // disk or a file size limit refuses the save while the old content is still whole. A file
    // system that cannot reserve room says so and is written all the same.
    if (size > m_oldSize) {
        if (::fallocate(m_fd, 0, 0, size) == 0) {
            m_extended = true;
        } else if (errno != EOPNOTSUPP && errno != ENOSYS) {
            if (::ftruncate(m_fd, m_oldSize) != 0) {
                // Nothing more to do: the old content is untouched either way.
            }
            Close();
            return false;
        }
    }
    return true;
}

bool TargetFile::Write(const char* data, qint64 count) {
    if (m_replace != nullptr) {
        return m_replace->write(data, count) == count;
    }
    if (m_fd < 0) {
        return false;
    }
    m_buffer.append(data, count);
    return m_buffer.size() < kBufferSize || Flush();
}

bool TargetFile::Flush() {
    const SigpipeHeldBack heldBack;
    qsizetype done = 0;
    quint64 deadline = SteadyMs() + m_wait.silenceMs;
    while (done < m_buffer.size()) {
        const ssize_t count =
            ::write(m_fd, m_buffer.constData() + done, static_cast<size_t>(m_buffer.size() - done));
        if (count > 0) {
            done += count;
            m_written += count;
            deadline = SteadyMs() + m_wait.silenceMs;
        } else if (count < 0 && errno == EAGAIN) {
            // A pipe that is full until its reader takes some.
            if (!WaitForStream(m_fd, POLLOUT, m_wait, deadline)) {
                return false;
            }
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    m_buffer.clear();
    return true;
}

bool TargetFile::Commit() {
    if (m_replace != nullptr) {
        // The last buffered bytes go out inside commit, which renames the file over the target
        // even when they could not all be written (a disk that fills up in the last block);
        // writing them out first is the only way to hear of it.
        const bool committed = m_replace->flush() && m_replace->commit();
        if (!committed) {
            m_replace->cancelWriting();
        }
        m_replace.reset();
        return committed;
    }
    if (m_fd < 0 || !Flush()) {
        Close();
        return false;
    }
    bool ok = true;
    if (m_mode == Mode::InPlace) {
        // An old file longer than the new content keeps no tail of it.
        ok = ::ftruncate(m_fd, m_written) == 0;
    }
    // A pipe or a terminal has nothing to sync and says so; a disk that could not keep the bytes
    // is a failed save.
    if (ok && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        ok = false;
    }
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 && ok;
}

void TargetFile::Cancel() {
    if (m_replace != nullptr) {
        m_replace->cancelWriting();
        m_replace.reset();
    }
    if (m_fd >= 0 && m_mode == Mode::InPlace && m_extended && m_written == 0) {
        // Nothing was overwritten: the room taken for the save is given back.
        if (::ftruncate(m_fd, m_oldSize) != 0) {
            // The old content is whole; only its length stays as reserved.
        }
    }
    Close();
}

void TargetFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
}
