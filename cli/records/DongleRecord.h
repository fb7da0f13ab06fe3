// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "DataChecksum.h"

// One dongle as a production line keeps it: which run and which dongle of it, where, when, how it
// ended and what it holds now. A run id and a number make a record unique, so a store that is
// handed the same record twice (a spool sent again after a lost connection) keeps it once.
struct DongleRecord {
    QString runId;        // one per station or single run (a UUID)
    qint64 number = 0;    // 1, 2, … in the order the dongles were plugged in
    QString station;      // the machine the run was on (its host name)
    QString port;         // the device of the adapter ("/dev/ttyUSB0", a sim: name)
    QString command;      // "write" or "read"
    QString file;         // the dongle file written, or the file read into
    QDateTime startedAt;  // with its UTC offset
    qint64 durationMs = 0;
    int code = 0;     // the result code: 16 for a good dongle
    QString name;     // "rcOk", "rcVerifyNotOK", …
    QString message;  // the English message of a failure; empty for a good dongle
    QString cause;    // the file's or device's own words, where known
    // The dongle ID (8 hex digits) the dongle carries once the run ended: the header written and
    // verified, or the one read; empty where that is not known (a failed write, no header).
    QString dongleId;
    // What was verified on a good dongle (written and read back, or read); none otherwise.
    std::optional<DataChecksum> checksum;

    bool good() const;

    // {"runId", "number", "station", "port", "command", "file", "startedAt", "durationMs",
    //  "result": {code, name}, "error": null or {code, name, message, cause?}, "dongleId",
    //  "checksum": null or {length, sha256, crc32}}; docs/json.md describes it.
    QJsonObject ToJson() const;
    // A record written by ToJson; nothing for an object that is not one.
    static std::optional<DongleRecord> FromJson(const QJsonObject& object);
};
