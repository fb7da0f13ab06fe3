// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

InputFile::InputFile(const QString& fileName, const StreamWait& wait)
    : m_fileName(fileName), m_wait(wait) {}

InputFile::~InputFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool InputFile::Open() {
    const QByteArray path = QFile::encodeName(m_fileName);
    // O_NONBLOCK: a FIFO without a writer would otherwise hold the open until one comes.
    m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0) {
        m_problem = errno == EISDIR ? Problem::Folder : Problem::CannotOpen;
        return false;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        m_problem = Problem::CannotOpen;
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        m_problem = Problem::Folder;
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        m_size = static_cast<qint64>(status.st_size);
    }
    return true;
}

qint64 InputFile::Read(char* data, qint64 max) {
    if (m_fd < 0) {
        return -1;
    }
    const quint64 deadline = SteadyMs() + m_wait.silenceMs;
    for (;;) {
        // A stream is asked first whether it has anything: a FIFO that no writer has opened yet
        // reads as ended, but poll() waits for the writer that the user means to come.
        if (IsStream() && !WaitForStream(m_fd, POLLIN, m_wait, deadline)) {
            m_problem = m_wait.stopRequested != nullptr && *m_wait.stopRequested ? Problem::Stopped
                                                                                 : Problem::NoData;
            return -1;
        }
        const ssize_t count = ::read(m_fd, data, static_cast<size_t>(max));
        if (count >= 0) {
            return count;
        }
        if (errno != EINTR && errno != EAGAIN) {
            m_problem = Problem::ReadError;
            return -1;
        }
    }
}
