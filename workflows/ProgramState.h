// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

#include "DongleHeader.h"
#include "MemoryImage.h"

class EventPump;
class TDongleDriver;
class TZRC3Driver;

// The program-wide state: owned by the main window (or the console front end) and handed to the
// workflows. Names are those the program has always used for these values. What the user chose
// for one run (its file, size, actions) is no part of it: the workflows take that as arguments.
struct ProgramState {
    // Settings (Marquell.ini).
    QString programDirectory;  // folder of the settings and marker files, ending in '/'
    QString lastSaveFileName;
    QString lastOpenFileName;
    qint32 activeLanguage = 1;  // number in Catalogue::kLanguageTable (0 after typing in the box)
    qint32 savedComPort = 1;
    bool defaultProgramAndVerify = true;  // option bit 6
    bool listAllProgramVersions = false;  // option bit 7

    // The hidden check boxes.
    bool connectorSearch = true;  // CBConnector
    bool directSearch = true;     // CBDirect
    bool eraseAll = false;        // CBEraseAll

    // The language the message catalogue currently answers in (1..kLanguages). It follows
    // activeLanguage whenever that is a valid language number.
    qint32 messageLanguage = 1;

    bool stopRequested = false;
    // The last error ReportError showed, and its line in English, for the reports.
    qint32 reportedError = -1;
    QString reportedLine;
    qint32 exitCode = 0;

    MemoryImage memoryImage;
    HeaderBuffer headerBuffer{};  // all zero at start

    // Left by the header decoder for the control programming.
    qint32 controlTypeCode = 0;
    quint32 machineStartAddress = 0;
    quint32 machineEndAddress = 0;

    // Not owned.
    EventPump* pump = nullptr;
    TDongleDriver* dongleDriver = nullptr;
    TZRC3Driver* controlDriver = nullptr;

    // Text of a message key in the current language (empty when the key has no text).
    QString Text(const QString& key) const;
    // Whether a marker file (ActionWin.txt, MaxAddressWin.txt, AddressWin.txt) exists.
    bool MarkerExists(const QString& name) const;
};
