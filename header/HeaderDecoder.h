// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringList>
#include <optional>

#include "DongleHeader.h"

// The lines of the "Header Information" dialog, one list per group.
struct HeaderLines {
    QStringList format;          // "Memory format"
    QStringList contents;        // "Memory contents"
    QStringList pointers;        // "Memory data pointers"
    bool pointersShown = false;  // AddressWin.txt present: the pointers group is shown, dialog wide
};

// What the header dialog would show for a header, and the values it leaves for the control
// programming. A pure function of the header bytes and the options.
struct DecodedHeader {
    bool shown = false;  // the header magic is present: the dialog is shown
    HeaderLines lines;   // pointers only filled (and pointersShown set) with addressWin
    std::optional<qint32> controlTypeCode;       // set only where the header sets it
    std::optional<quint32> machineStartAddress;  // data-range layout only
    std::optional<quint32> machineEndAddress;
};

DecodedHeader DecodeHeader(const HeaderBuffer& header, int language, bool addressWin,
                           bool listAllProgramVersions);

// The header's fields as values, in no language: what a script or a production record keeps.
// Fields of the other layout stay empty; without the magic only `formatted`, `valid` and
// `highestDataAddress` mean anything.
struct HeaderFields {
    struct Range {
        qint32 number = 0;  // 1..4
        quint32 start = 0;
        quint32 end = 0;
        quint32 checksum = 0;
    };
    struct Section {
        QString name;  // "driver", "bootloader", "machine", "parameter"
        quint32 start = 0;
        quint32 end = 0;
    };
    struct Program {
        QString version;
        QString date;  // ISO 8601, empty when the digits are not all there
    };
    struct MachineClass {
        QString machineClass;
        QString subclass;
    };

    bool formatted = false;  // the header magic
    bool valid = false;      // magic and a type from 1 to 5
    quint32 type = 0;
    QString typeName;  // "unknown", "machineProgram", "machineData", "language", "invalid"
    bool sectionLayout = false;
    quint32 blockSize = 0;
    quint32 blockCount = 0;
    quint32 activeDataPage = 0;
    quint32 dongleId = 0;
    QString description;
    QString machineClass;
    QString machineSubclass;
    QString programVersion;    // the newest program's in the section layout
    QString programDate;       // ISO 8601 or empty
    QStringList controlTypes;  // "ZRC3", or the supported ones of the section layout
    std::optional<qint32> controlTypeCode;
    quint32 machineStartAddress = 0;
    quint32 machineEndAddress = 0;
    quint32 highestDataAddress = 0;
    QList<Range> ranges;      // data-range layout
    QList<Section> sections;  // section layout
    // Section layout only.
    QString bootloaderVersion;
    QStringList permissions;  // "master", "testSystem"
    bool additionalPrograms = false;
    quint32 parameterVersion = 0;
    QList<Program> programs;
    QList<MachineClass> machineClasses;
};

HeaderFields DecodeHeaderFields(const HeaderBuffer& header);
