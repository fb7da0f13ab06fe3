// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "InputFile.h"
#include "MemoryImage.h"
#include "Reporting.h"

namespace {

QString Problem(const QString& path, int error) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

SourceCheck CheckSourceFile(const QString& path) {
    SourceCheck check;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        check.problem = Problem(path, errno);
        return check;
    }
    if (S_ISDIR(info.st_mode)) {
        check.problem = Problem(path, EISDIR);
        return check;
    }
    if (!S_ISREG(info.st_mode)) {
        // A pipe or a device: its bytes are for the workflow. Whether it may be read is all that
        // can be known without taking them; a FIFO is not even opened, as opening and closing its
        // read end could cost a writer waiting on it its data.
        if (!S_ISFIFO(info.st_mode) && ::access(name.constData(), R_OK) != 0) {
            check.problem = Problem(path, errno);
            return check;
        }
        check.ok = true;
        return check;
    }
    check.regular = true;
    if (info.st_size > MemoryImage::kSize) {
        check.problem = Problem(path, EFBIG);
        check.code = rcFileNotReadable;
        return check;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        check.problem = Problem(path, errno);
        return check;
    }
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            check.problem = Problem(path, errno);
            check.code = rcFileNotReadable;
            ::close(fd);
            return check;
        }
        if (count == 0) {
            break;
        }
        if (bytes.size() + count > MemoryImage::kSize) {
            check.problem = Problem(path, EFBIG);
            check.code = rcFileNotReadable;
            ::close(fd);
            return check;
        }
        bytes.append(block, count);
    }
    ::close(fd);
    check.ok = true;
    check.bytes = bytes;
    return check;
}

QString SourceMessageKey(const SourceCheck& check) {
    return ResultMessageKey(check.code);
}

SourceCheck ReadSourceFile(const QString& path) {
    SourceCheck check = CheckSourceFile(path);
    if (!check.ok || check.regular) {
        return check;
    }
    InputFile file(path, StreamWait{nullptr, nullptr, kStreamSilenceMs});
    if (!file.Open()) {
        check.ok = false;
        check.problem = Problem(path, errno != 0 ? errno : EIO);
        return check;
    }
    char block[65536];
    for (;;) {
        const qint64 count = file.Read(block, sizeof block);
        if (count < 0) {
            check.ok = false;
            // A FIFO that gives nothing is one that cannot be opened, as the workflows say.
            const bool noData = file.problem() == InputFile::Problem::NoData;
            check.problem = noData ? Problem(path, ETIMEDOUT) : Problem(path, EIO);
            check.code = noData ? rcFileNotOpenable : rcFileNotReadable;
            return check;
        }
        if (count == 0) {
            return check;
        }
        if (check.bytes.size() + count > MemoryImage::kSize) {
            check.ok = false;
            check.problem = Problem(path, EFBIG);
            check.code = rcFileNotReadable;
            return check;
        }
        check.bytes.append(block, count);
    }
}

bool IsStandardOutput(const QString& path) {
    struct stat file {};
    struct stat out {};
    return ::stat(QFile::encodeName(path).constData(), &file) == 0 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev &&
           file.st_ino == out.st_ino;
}

QString CheckTargetFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return Problem(path, EISDIR);
        }
        if (::access(name.constData(), W_OK) != 0) {
            return Problem(path, errno);
        }
        // A device or a pipe is written into, and a writable file whose folder takes no new file
        // is overwritten in place: either way the existing target is all the save needs.
        return {};
    } else if (errno != ENOENT) {
        return Problem(path, errno);
    }

    // A new file: its folder must take one. Make one and take it away again.
    const QString folder = QFileInfo(path).absolutePath();
    QByteArray probe = QFile::encodeName(folder) + "/.marquell-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return Problem(path, errno);
    }
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}
