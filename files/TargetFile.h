// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <memory>
#include <optional>

#include "StreamWait.h"

// A file being saved (a dongle file, Marquell.ini), whatever its name stands for:
// - a regular file, or a name not taken yet: the bytes go into a new file beside the target,
//   which replaces it only once every byte is written, so a failed save never damages it;
// - a symbolic link: followed to the file it names, which is saved as above; the link stays;
// - an existing FIFO, pipe, terminal or other device (/dev/stdout, /dev/null): the bytes are
//   written into it, as cp would; it is never replaced by a regular file;
// - a regular file in a folder that takes no new files, where the file itself may be written:
//   overwritten in place. That cannot be atomic: a save that fails part-way (the program killed,
//   the medium failing) leaves the file partly new. A lack of room or a file size limit shows
//   before the first byte of the old content is touched, where the file system can reserve the
//   room in advance.
// A folder is refused.
//
// Links are followed here, not by the kernel, and so are held to the rule the kernel keeps
// (protected symlinks): a link in a folder that everybody may write to and that keeps each
// user's files to that user (the sticky bit, as /tmp) is followed only when it belongs to this
// user or to the folder's owner; another user's link there could send the save into a file of
// this user's. The settings file keeps a stricter rule, see LinkTrust.
enum class LinkTrust {
    Kernel,     // the kernel's rule for sticky, world-writable folders
    OwnOrRoot,  // every link must belong to this user or to root, in any folder (a settings
                // folder that others may write to, such as a shared MARQUELL_CONFIG_DIR)
};

// A link on the way from `fileName` to the file it names that `trust` does not let be followed,
// with its owner's user id; nothing when every link may be followed (or there is none).
struct UntrustedLink {
    QString link;
    uint owner = 0;
};
std::optional<UntrustedLink> FindUntrustedLink(const QString& fileName, LinkTrust trust);

class TargetFile {
public:
    enum class Mode { Replace, Direct, InPlace };

    // `wait` bounds how long a FIFO or pipe may keep the save waiting for its reader or for room.
    TargetFile(const QString& fileName, const StreamWait& wait,
               LinkTrust trust = LinkTrust::Kernel);
    ~TargetFile();

    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Opens for a save of `size` bytes in all. False when the target cannot be written.
    bool Open(qint64 size);
    Mode mode() const { return m_mode; }

    // Takes the next bytes; false when they could not be written.
    bool Write(const char* data, qint64 count);
    // Makes the bytes written the file's content (writes out what is buffered, renames, cuts an
    // overwritten file to its new length, syncs). False when that failed: a replaced file then is
    // the old one still; a file written in place or a device has what reached it.
    bool Commit();
    // Gives up: a file to be replaced stays as it was.
    void Cancel();

private:
    bool OpenDirect();
    bool OpenInPlace(const QByteArray& native, qint64 size);
    bool Flush();
    void Close();

    QString m_fileName;
    StreamWait m_wait;
    LinkTrust m_trust;
    Mode m_mode = Mode::Replace;
    std::unique_ptr<QSaveFile> m_replace;
    int m_fd = -1;  // Direct and InPlace
    QByteArray m_buffer;
    qint64 m_oldSize = 0;  // InPlace: the length the file had
    qint64 m_written = 0;
    bool m_extended = false;  // InPlace: the file was made longer to reserve its room
};
