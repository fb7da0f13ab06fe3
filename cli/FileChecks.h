// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "ResultCode.h"

// The console's checks of a command's file before any port is opened, so that a missing source or
// a folder that takes no new file ends the command before a dongle is searched, questioned or
// erased. The desktop program keeps the workflow's own order. A failure is "<path>: <the system's
// reason>".

// The bytes of a dongle file that is to be written: readable, not a folder, not larger than a
// memory image. A file that is not a regular file (a pipe, a device) is only looked at, never
// read here, because reading would take its bytes from the workflow: `bytes` is then empty.
struct SourceCheck {
    bool ok = false;
    bool regular = false;
    QByteArray bytes;  // the whole file, for a regular file
    QString problem;
    // Without ok: rcFileNotOpenable when the file cannot be opened (missing, not permitted, a
    // folder, a FIFO that gives nothing), rcFileNotReadable when it opened but cannot be used (a
    // read error, larger than a memory image).
    ResultCode code = rcFileNotOpenable;
};
SourceCheck CheckSourceFile(const QString& path);
// The message key of a refused source's code, as the workflows report it.
QString SourceMessageKey(const SourceCheck& check);
// The same, and a pipe, FIFO or device is read to its end too (waiting at most 10 seconds for each
// of its bytes): for a command that only compares files, the bytes are all it needs of them.
SourceCheck ReadSourceFile(const QString& path);

// Whether `path` is the file standard output goes to (/dev/stdout, the file it was redirected to):
// with --json, stdout carries the report alone.
bool IsStandardOutput(const QString& path);

// Whether a dongle file can be saved as `path`: an existing file or device must take writing (the
// save replaces a regular file through a new one beside it, or overwrites it in place where its
// folder takes no new file), and for a new file the folder must take one. Empty when it can,
// otherwise the problem.
QString CheckTargetFile(const QString& path);
