// SPDX-License-Identifier: GPL-3.0-or-later
#include "PinnedImage.h"

#include <QCryptographicHash>
#include <QFile>

#include "FileChecks.h"

namespace {

bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

QString PinnedImage::Sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<PinnedImage> PinnedImage::Pin(const QString& path, const QByteArray& bytes,
                                            bool regularFile, const QString& privateFolder,
                                            QString* problem) {
    PinnedImage image;
    image.m_path = path;
    image.m_bytes = bytes;
    image.m_sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    image.m_regular = regularFile;
    // The stat that goes with these bytes: taken before they are compared again, so that a change
    // between the first read and now shows at the first check.
    if (regularFile && ::stat(QFile::encodeName(path).constData(), &image.m_seen) != 0) {
        image.m_seen = {};
    }
    image.m_copyPath = privateFolder + QStringLiteral("/pinned.dng");
    QFile copy(image.m_copyPath);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        copy.write(bytes) != bytes.size() || !copy.flush()) {
        *problem = image.m_copyPath + QStringLiteral(": ") + copy.errorString();
        return std::nullopt;
    }
    return image;
}

QString PinnedImage::Sha256Hex() const {
    return QString::fromLatin1(m_sha256.toHex());
}

PinnedImage::OnDisk PinnedImage::Check(QString* shaNow) {
    if (!m_regular) {
        return OnDisk::Same;
    }
    struct stat now {};
    if (::stat(QFile::encodeName(m_path).constData(), &now) != 0 || !S_ISREG(now.st_mode)) {
        return OnDisk::Gone;
    }
    if (SameStat(now, m_seen)) {
        return OnDisk::Same;
    }
    const SourceCheck source = CheckSourceFile(m_path);
    if (!source.ok || !source.regular) {
        return OnDisk::Gone;
    }
    if (source.bytes != m_bytes) {
        if (shaNow != nullptr) {
            *shaNow = Sha256Of(source.bytes);
        }
        return OnDisk::Changed;
    }
    m_seen = now;
    return OnDisk::Same;
}
