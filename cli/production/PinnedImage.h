// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <QByteArray>
#include <QString>
#include <optional>

// A dongle file loaded once for a whole run: its bytes, their SHA-256 (of the whole file, as
// sha256sum gives it), and a private copy that the workflow loads for every dongle, so that every
// dongle of a station gets the same bytes whatever happens to the file meanwhile. For a regular
// file it also tells when the file on the disk no longer holds those bytes.
class PinnedImage {
public:
    // `bytes` as read from `path` (the whole file), copied into `privateFolder`. Nothing, with the
    // reason in `problem`, when the copy cannot be made.
    static std::optional<PinnedImage> Pin(const QString& path, const QByteArray& bytes,
                                          bool regularFile, const QString& privateFolder,
                                          QString* problem);

    const QString& path() const { return m_path; }
    // The private copy the workflow loads.
    const QString& copyPath() const { return m_copyPath; }
    const QByteArray& bytes() const { return m_bytes; }
    QString Sha256Hex() const;

    // Whether `path` still holds the bytes pinned. The file is read again only when what stat
    // tells changed (a replaced, rewritten or touched file); a file that was touched but holds the
    // same bytes is the same. For a pipe or a device: always the same.
    enum class OnDisk { Same, Changed, Gone };
    OnDisk Check(QString* shaNow = nullptr);

    // The SHA-256 of `bytes`, 64 lower-case hex digits.
    static QString Sha256Of(const QByteArray& bytes);

private:
    QString m_path;
    QString m_copyPath;
    QByteArray m_bytes;
    QByteArray m_sha256;
    bool m_regular = false;
    struct stat m_seen {};  // the stat of the file when its bytes were last found the same
};
