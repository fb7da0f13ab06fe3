// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

#include "StreamWait.h"

// A dongle file or settings file opened for reading, whatever its name stands for: a regular file,
// or a stream (a pipe, a FIFO, /dev/stdin, a terminal or another device) read until its writer
// ends it. Opening never blocks: a FIFO is opened without waiting for a writer, and every read of
// a stream waits at most the silence of `wait` for the next bytes. A folder is refused.
class InputFile {
public:
    enum class Problem {
        None,
        CannotOpen,  // missing, no permission, a socket, …
        Folder,      // a folder, not a file
        NoData,      // a stream that gave nothing for the silence of the wait
        Stopped,     // the stop flag was raised while waiting for a stream
        ReadError,   // a read failed after the open
    };

    InputFile(const QString& fileName, const StreamWait& wait);
    ~InputFile();

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Open();
    // A regular file's size; a stream's size is unknown until its end.
    std::optional<qint64> Size() const { return m_size; }
    bool IsStream() const { return !m_size.has_value(); }

    // Up to `max` bytes: the count read, 0 at the end of the file, -1 when reading failed (see
    // problem()). A regular file gives what it has at once; a stream waits for bytes.
    qint64 Read(char* data, qint64 max);

    Problem problem() const { return m_problem; }

private:
    QString m_fileName;
    StreamWait m_wait;
    int m_fd = -1;
    std::optional<qint64> m_size;
    Problem m_problem = Problem::None;
};
