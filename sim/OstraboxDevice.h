// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "FlashChip.h"
#include "SimDevice.h"
#include "VirtualDevices.h"

// The Ostrabox adapter with a dongle plugged in, as the program sees it on the line: one-byte
// commands with big-endian page and sector numbers, a status byte for each (the program's result
// codes), 24 every `busyIntervalMs` while the flash chip is still erasing or writing. Fault
// switches reproduce what goes wrong with real adapters and dongles.
class OstraboxDevice : public SimDevice {
public:
    // Page, subsector, sector and memory shifts as the adapter reports them, and a fifth byte.
    using Geometry = std::array<quint8, 5>;
    static constexpr Geometry kDefaultGeometry = {8, 4, 8, 12, 0};

    struct Faults {
        bool silent = false;       // never answers (no adapter on the port)
        bool noDongle = false;     // 19 to everything: adapter without a dongle
        bool unknownType = false;  // 17 to everything: a dongle the adapter does not accept
        // Erases and writes keep the adapter busy at least this long (busy bytes every
        // busyIntervalMs).
        quint32 busyMs = 0;
        // The chip never finishes; the adapter sends busy bytes until its watchdog gives up.
        bool busyForever = false;
        // Every byte of a reply after the first comes this long after the one before; with
        // tricklePieces set, the reply comes in that many pieces instead, this long apart (an
        // adapter that stalls now and then, without taking minutes for a page).
        quint32 trickleGapMs = 0;
        qint32 tricklePieces = 0;
        // A read-page reply ends after this many data bytes (-1: off), for page `stopAtPage` (-1:
        // every page).
        qint32 stopAfterBytes = -1;
        qint32 stopAtPage = -1;
        // Reads of page `wrongReadPage` come back with one byte flipped, `wrongReadTimes` times
        // (-1: always).
        qint32 wrongReadPage = -1;
        qint32 wrongReadTimes = -1;
        // Line noise: every `noiseEvery`-th read-page reply (0: off) arrives with one data byte
        // changed, a different byte each time; only replies for page `noisePage` count when it is
        // not -1.
        quint32 noiseEvery = 0;
        qint32 noisePage = -1;
        // A cell of page `flakyPage` (-1: off) on the edge between two levels: the first read of
        // the page gives its byte 0 with one bit changed, the second the true byte, and so on,
        // the same wrong byte every other read.
        qint32 flakyPage = -1;
        // A read or write of this page makes the adapter vanish from the port (-1: off).
        qint32 unplugAtPage = -1;
        // A read or write of this page makes the adapter go away with its port (-1: off): the USB
        // device is gone, and the program's port hangs up.
        qint32 hangUpAtPage = -1;
        // Read page answers with this status instead of 16 (-1: off).
        qint32 readStatus = -1;
        // A read or write of this page finds the dongle pulled out of the adapter, which stays
        // and answers 19 from then on (-1: off); `pullTimes` dongles are pulled so (-1: every
        // one that gets there).
        qint32 pullAtPage = -1;
        qint32 pullTimes = 1;
        // Write page answers with this status and writes nothing (0: off).
        quint8 writeStatus = 0;
        // The reply to command number `strayAfterCommand` (counted from 1 since the device was
        // made; -1: off) is followed by one byte nobody asked for, `strayByte`: a late status
        // repeated, noise on the line after a glitch.
        qint32 strayAfterCommand = -1;
        quint8 strayByte = 0x10;
    };

    // A dongle that can be plugged into the adapter while the port stays open: its contents
    // ("blank" for an erased one, empty for the sample dongle, otherwise an image file) and a
    // worn-out cell (-1: none).
    struct QueuedDongle {
        QString image;
        qint32 wornAddress = -1;
    };

    explicit OstraboxDevice(Geometry geometry = kDefaultGeometry);

    // A device from "sim:ostrabox?…" settings: image=FILE (default the sample dongle, or an
    // erased one without it), save=FILE (written when the port closes), fault=NAME[,NAME…]. Null,
    // with `error` saying why, for an image it cannot load or a fault it does not know.
    static std::shared_ptr<SimDevice> FromSettings(const VirtualDevices::Settings& settings,
                                                   QString* error = nullptr);
    // Sets fault switches by name, for example "busy:30000:500", "trickle:900", "unplug:16";
    // several joined by ','. False with `error` set for a name it does not know.
    bool ApplyFaults(const QString& faultList, QString* error);
    // The fault names with their parameters, joined by ", ".
    static QString FaultHelp();
    // What each fault does: one line per fault, its name and parameters first.
    static QString FaultDescriptions();
    // The time a sector erase takes (erase-ms=MS), for a dongle plugged now and later ones.
    void SetEraseMs(quint32 ms);

    void OnOpen(qint32 baudRate) override;
    void OnClose() override;
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override;

    FlashChip& Chip() { return *m_chip; }
    const FlashChip& Chip() const { return *m_chip; }

    // The dongle slot. With dongles queued the slot starts empty and the adapter answers 19 (no
    // dongle) to everything until one is plugged, as a real adapter does; each plug takes the next
    // dongle of the queue. False when the queue is used up (or an image cannot be loaded, with
    // `error` set).
    void QueueDongles(const QList<QueuedDongle>& dongles);
    // `atUs`: when the hand did it on the device's clock (0: now); the operator acts in its own
    // time, and the adapter shows it at the next command.
    bool PlugNextDongle(QString* error = nullptr, quint64 atUs = 0);
    void PullDongle(quint64 atUs = 0);
    bool DongleInSlot() const { return !m_slotEmpty; }
    // Plugs the next dongle when the slot is empty and pulls the one in it otherwise (the
    // marquell-devsim control); false when there was no dongle left to plug.
    bool TogglePlug(QString* error = nullptr);
    // An operator at the adapter: plugs the next dongle `gapMs` after the last one was pulled (or
    // after the port was first opened), and pulls a dongle once the adapter has had no memory
    // command for `quietMs` after it was worked on (its activity light went dark).
    void SetOperator(quint32 gapMs, quint32 quietMs);
    // Parses "blank,a.dng,,b.dng" with "2:1100,4:003FFF" (dongle number: worn address in hex, as
    // the program prints addresses, 0x allowed); false with `error` set.
    static bool ParseDongles(const QString& list, const QString& worn, QList<QueuedDongle>* dongles,
                             QString* error);

    // Sees every command and every plug and pull, for marquell-devsim's trace, with how long
    // before the call it happened (negative: a paced command that is still arriving).
    std::function<void(const QString& event, qint64 agoUs)> trace;

    // What the adapter reports after 0x44 (changing it does not change the chip).
    Geometry geometry;
    Faults faults;
    quint32 busyIntervalMs = 500;
    // Time from the last byte of a command to the first byte of the reply.
    quint64 replyDelayUs = 50;
    // How long the adapter waits for a chip that never finishes before it answers 27.
    quint32 watchdogMs = 60'000;
    QString saveOnClose;

    // Commands executed so far, by command byte.
    int CommandCount(quint8 command) const { return m_commandCounts[command]; }

private:
    void Execute(const QByteArray& command, quint64 nowUs);
    // `event` to the trace, as happened at `atUs` (0: now).
    void Trace(const QString& event, quint64 atUs);
    // Sends `bytes` from `atUs` on, spread out when the trickle fault is on.
    void Reply(const QByteArray& bytes, quint64 atUs);
    // Busy bytes from `startUs` until `doneUs`, then `status`.
    void ReplyAfterWork(quint64 startUs, quint64 doneUs, quint8 status);
    qint32 MaxPage() const;
    qint32 MaxSector() const;

    std::unique_ptr<FlashChip> m_chip;
    QByteArray m_input;
    std::array<int, 256> m_commandCounts{};

    // The slot and its operator.
    void OperateSlot(quint64 nowUs);
    QList<QueuedDongle> m_queue;
    qsizetype m_nextDongle = 0;
    bool m_slotEmpty = false;
    bool m_operator = false;
    quint64 m_gapUs = 0;
    quint64 m_quietUs = 0;
    bool m_started = false;  // the operator's clock runs from the first opening
    quint64 m_pulledAtUs = 0;
    quint64 m_emptySeenUs = 0;  // the command that found the slot empty after a pull
    bool m_workedOn = false;
    quint64 m_lastMemoryUs = 0;
    quint32 m_noiseReads = 0;  // read replies the noise fault looked at
    quint32 m_noiseHits = 0;   // of those, replies it changed
    quint32 m_flakyReads = 0;  // reads of the flaky page so far
    qint64 m_commandsExecuted = 0;
};
