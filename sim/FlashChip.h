// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The serial flash inside a dongle, with real flash semantics: erase sets bytes to 0xFF,
// programming can only clear bits. Busy times are configurable so devices can report a chip that
// is still working. Shared by the Ostrabox model and the chip on modem lines.
class FlashChip {
public:
    struct Timings {
        quint64 pageProgramUs = 800;
        quint64 sectorEraseUs = 600'000;
        quint64 bulkEraseUs = 8'000'000;
    };

    explicit FlashChip(qint32 sizeBytes = 1 << 20, qint32 pageSize = 256,
                       qint32 sectorSize = 1 << 16);

    qint32 Size() const { return m_memory.size(); }
    qint32 PageSize() const { return m_pageSize; }
    qint32 SectorSize() const { return m_sectorSize; }

    // Contents. Load copies a file's bytes from address 0 (the rest stays erased); false when the
    // file cannot be read or holds more than the chip, which is found out without reading more
    // than one byte beyond the chip's size (a device such as /dev/zero never ends). Save writes
    // the whole memory.
    bool Load(const QString& fileName);
    // The contents a virtual dongle starts with: `fileName`, or the sample dongle file built into
    // the program when it is empty. False when the file cannot be loaded.
    bool LoadImageOrSample(const QString& fileName);
    bool Save(const QString& fileName) const;
    const QByteArray& Memory() const { return m_memory; }
    void SetMemory(qint32 address, const QByteArray& bytes);

    // Operations; each makes the chip busy until `nowUs` + its time (see BusyUntilUs).
    void EraseAll(quint64 nowUs);
    void EraseSector(qint32 sector, quint64 nowUs);
    // Programs up to one page from the page's start address; bits can only go from 1 to 0.
    void ProgramPage(qint32 page, const quint8* data, qint32 count, quint64 nowUs);
    QByteArray Read(qint32 address, qint32 count) const;

    bool Busy(quint64 nowUs) const { return nowUs < m_busyUntilUs; }
    quint64 BusyUntilUs() const { return m_busyUntilUs; }

    Timings timings;
    // Fault switch: never finishes an erase or program ("busy forever").
    bool busyForever = false;
    // Fault switch: a worn-out cell at this address keeps its bits set whatever is programmed
    // (-1: none), so a write into it never verifies.
    qint32 wornAddress = -1;

private:
    void MakeBusy(quint64 nowUs, quint64 durationUs);

    QByteArray m_memory;
    qint32 m_pageSize;
    qint32 m_sectorSize;
    quint64 m_busyUntilUs = 0;
};
