// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The values kept in Marquell.ini between runs: nine CR LF lines, the first five in use.
struct Settings {
    QString lastSaveFileName;
    QString lastOpenFileName;
    qint32 activeLanguage = 1;
    qint32 savedComPort = 1;
    qint32 optionBits = 0;
};

// Option bits of line 5.
constexpr qint32 kOptionConnector = 1;
constexpr qint32 kOptionDirect = 2;
constexpr qint32 kOptionEraseAll = 8;
constexpr qint32 kOptionProgramAndVerify = 64;
constexpr qint32 kOptionListAllVersions = 128;

// What the program starts with when there is no settings file it can open.
Settings DefaultSettings();

// Reads the lines of a settings file (UTF-8). A line beyond the end reads as empty; a missing or
// non-numeric number line gives 1 (language, port) or 0 (options).
Settings ParseSettings(const QByteArray& data);

// The file's bytes: the five value lines and four empty lines, each ending in CR LF. A file name
// is cut at a line break, which the file could not keep.
QByteArray FormatSettings(const Settings& settings);

// The most of a settings file that is read: nine lines, two of them file names, fit many times.
constexpr qint64 kMaxSettingsFileSize = 64 * 1024;

// Reads the settings file. A link that belongs to neither this user nor root is not followed (see
// LinkTrust::OwnOrRoot): such a settings file is read as none and never written. Anything but a
// regular file (after links) of at most
// kMaxSettingsFileSize bytes that can be read counts as no settings file and gives the defaults: a
// FIFO, a device such as /dev/zero, a folder, a file of megabytes. Never waits.
Settings ReadSettingsFile(const QString& fileName);

// Writes the settings file as a dongle file is saved (see TargetFile): a regular file is replaced
// only once the new one is complete, a link is followed, a device or FIFO is written into, a file
// in a folder that takes no new files is overwritten in place. Never waits for a FIFO's reader.
// False when the file could not be written.
bool WriteSettingsFile(const QString& fileName, const Settings& settings);
