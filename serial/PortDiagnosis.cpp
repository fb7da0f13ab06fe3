// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortDiagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace PortDiagnosis {

namespace {

// Where serial programs leave their lock files: Qt Serial Port takes the first of these it may
// write to, minicom and the UUCP tools their own; /var/lock is /run/lock on current systems.
const char* const kLockDirectories[] = {
    "/var/lock",  "/run/lock", "/var/lock/lockdev", "/var/spool/locks", "/var/spool/uucp",
    "/etc/locks", "/tmp",      "/var/tmp"};

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3, as Qt Serial Port names them.
QString LockName(const QString& path) {
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

bool Alive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString ProgramOf(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

// A lock file names its owner in its first line: "1234" (UUCP programs pad it with spaces) or,
// from Qt, the process id, the program name and the host on three lines.
qint64 LockHolder(const QString& device, QString* program) {
    QStringList names{LockName(device)};
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (!canonical.isEmpty() && !names.contains(LockName(canonical))) {
        names.append(LockName(canonical));
    }
    for (const char* directory : kLockDirectories) {
        for (const QString& name : names) {
            QFile lock(QLatin1String(directory) + u'/' + name);
            if (!lock.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QList<QByteArray> lines = lock.read(512).split('\n');
            bool ok = false;
            const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
            if (!ok || pid == ::getpid() || !Alive(pid)) {
                continue;
            }
            *program = ProgramOf(pid);
            if (program->isEmpty()) {
                *program = QString::fromLocal8Bit(lines.value(1).trimmed());
            }
            return pid;
        }
    }
    return 0;
}

// Without a lock file only the open files tell; /proc shows those of this user's processes (all
// of them to root).
qint64 OpenFileHolder(const QString& device, QString* program) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty()) {
        return 0;
    }
    const QString self = QString::number(::getpid());
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& process : processes) {
        bool numeric = false;
        const qint64 pid = process.toLongLong(&numeric);
        if (!numeric || process == self) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/") + process + QStringLiteral("/fd"));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == canonical) {
                *program = ProgramOf(pid);
                return pid;
            }
        }
    }
    return 0;
}

// The group whose members may read and write the device, when joining it would let this user in:
// not when the user owns the device (then the owner's bits decide) and not for root's group.
QString GroupThatMayOpen(const struct stat& info) {
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((info.st_mode & groupReadWrite) != groupReadWrite || info.st_gid == 0 ||
        info.st_uid == ::geteuid()) {
        return {};
    }
    const group* owner = ::getgrgid(info.st_gid);
    return owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QString();
}

QString SystemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

qint64 Holder(const QString& device, QString* program) {
    QString name;
    qint64 pid = LockHolder(device, &name);
    if (pid == 0) {
        pid = OpenFileHolder(device, &name);
    }
    if (program != nullptr) {
        *program = name;
    }
    return pid;
}

PortOpenError Probe(const QString& device) {
    PortOpenError error;
    const QByteArray path = QFile::encodeName(device);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        const int cause = errno;
        error.systemReason = SystemWords(cause);
        if (cause == ENOENT || cause == ENOTDIR) {
            error.cause = PortFailure::NoSuchDevice;
        } else if (cause == EACCES) {
            error.cause = PortFailure::PermissionDenied;
        } else {
            error.cause = PortFailure::Other;
            error.detail = SystemWords(cause);
        }
        return error;
    }
    if (!S_ISCHR(info.st_mode)) {
        error.cause = PortFailure::NotSerialDevice;
        return error;
    }
    // A lock file is how Qt Serial Port refuses a port another Qt program has open; the device
    // itself would open (a terminal can be opened twice), so the lock file is asked first.
    QString program;
    if (const qint64 pid = LockHolder(device, &program)) {
        error.cause = PortFailure::InUse;
        error.pid = pid;
        error.holder = program;
        return error;
    }
    // Non-blocking, so that a port waiting for carrier does not hold the probe.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        error.systemReason = SystemWords(cause);
        switch (cause) {
            case EACCES:
            case EPERM:
                error.cause = PortFailure::PermissionDenied;
                error.group = GroupThatMayOpen(info);
                break;
            case EBUSY:
                // Opened for exclusive use (Qt Serial Port does that, and so do others).
                error.cause = PortFailure::InUse;
                error.pid = OpenFileHolder(device, &error.holder);
                break;
            case ENOENT:
            case ENODEV:
            case ENXIO:
                error.cause = PortFailure::NoSuchDevice;
                break;
            case EIO:
                error.cause = PortFailure::IoError;
                break;
            default:
                error.cause = PortFailure::Other;
                error.detail = SystemWords(cause);
                break;
        }
        return error;
    }
    termios settings{};
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!terminal) {
        error.cause = PortFailure::NotSerialDevice;
    }
    return error;
}

QString PermissionFixCommand(const PortOpenError& error) {
    if (error.cause != PortFailure::PermissionDenied || error.group.isEmpty()) {
        return {};
    }
    QString user;
    if (const passwd* account = ::getpwuid(::geteuid())) {
        user = QString::fromLocal8Bit(account->pw_name);
    }
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USER", QStringLiteral("$USER"));
    }
    return QStringLiteral("sudo usermod -aG %1 %2").arg(error.group, user);
}

}  // namespace PortDiagnosis
