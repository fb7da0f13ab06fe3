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
