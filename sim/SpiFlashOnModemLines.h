// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <deque>
#include <memory>
#include <optional>

#include "FlashChip.h"
#include "SimDevice.h"
#include "VirtualDevices.h"

// The serial flash of a dongle wired straight to an RS232 port, as the program sees it on the
// modem lines: RTS powers it, DTR carries the data in and frames the commands, the break state of
// TXD is the clock (the chip samples DTR when break comes on), and DSR carries the data out,
// inverted (DSR on is a 0 bit). Like every serial flash on its bus (mode 0), the chip shifts its
// next output bit out when the clock falls (break goes off) and holds it while the clock is high.
// It speaks the common serial-flash commands: identification, electronic signature, write enable,
// bulk and sector erase, streaming read, page program and the status register.
//
// The dongle has no select line of its own: it derives the frame from the DTR timing. DTR held on
// for a while selects the chip, DTR held off for a while ends the frame; the short DTR-off pulses
// of the 0 bits inside a byte are far below both times. Both are judged when the next thing
// happens on the line, and the frame is taken to have ended when DTR went off.
//
// The clock line is TXD itself, so whatever puts TXD into the space state clocks the chip: break,
// and equally every byte the program writes to the port, whose start bit and 0 data bits are
// space. A byte clocks the chip once for each change from mark to space in it. Bytes written
// while the chip is selected (an Ostrabox probe on the port, right after the system raised DTR
// and RTS at the opening) thus shift bits into it that the program never meant for it.
class SpiFlashOnModemLines : public SimDevice {
public:
    // What the chip answers to identification and signature reads.
    struct Identity {
        quint8 manufacturer = 0x20;
        quint8 memoryType = 0x20;
        quint8 capacity = 0x14;
        quint8 signature = 0x13;
    };

    struct Faults {
        bool dsrStuckOff = false;
        bool dsrStuckOn = false;
        // After this many pages read or programmed the dongle stops answering (DSR stays off).
        std::optional<qint32> unplugAfterPages;
        // Page whose first byte reads back with bit 0 flipped.
        std::optional<qint32> wrongReadBackPage;
        // Erase and program never finish (the status register stays busy).
        bool busyForever = false;
    };

    // One command frame as the chip saw it: the first bytes clocked in, how many there were, and
    // when DTR selected and released the chip.
    struct Frame {
        QByteArray head;
        qint64 byteCount = 0;
        qint64 bitCount = 0;  // clock edges in all, a byte left unfinished included
        quint64 startUs = 0;
        quint64 endUs = 0;
    };

    // DTR on this long selects the chip; DTR off this long ends a frame. Exactly the waits the
    // direct protocol keeps, so that a driver that shortens them fails.
    static constexpr quint64 kSelectUs = 2'000;
    static constexpr quint64 kDeselectUs = 16'000;
    static constexpr qint32 kFrameHeadBytes = 8;

    SpiFlashOnModemLines();

    // A device from "sim:direct?…" settings: image=FILE (default the sample dongle, or an erased
    // one without it), save=FILE (written when the port closes), fault=NAME[,NAME…]. Null (with
    // `error` saying why) for an image it cannot load or a fault it does not know.
    static std::shared_ptr<SimDevice> FromSettings(const VirtualDevices::Settings& settings,
                                                   QString* error = nullptr);
    // Sets fault switches by name: "dsroff", "dsron", "unplug[:PAGES]", "wrongread[:PAGE]",
    // "busyforever"; several joined by ','. False with `error` set for a name it does not know.
    bool ApplyFaults(const QString& faultNames, QString* error);
    static QString FaultHelp();

    FlashChip& chip() { return m_chip; }
    Identity identity;
    void SetFaults(const Faults& faults);
    const Faults& faults() const { return m_faults; }

    // Completed frames, oldest first (the most recent few thousand are kept). A frame whose DTR
    // has been off long enough by now counts as completed.
    const std::deque<Frame>& frames();
    void ClearFrames();
    // Completed frames that began with `command`.
    int CommandCount(quint8 command);
    bool Unplugged() const { return m_unplugged; }

    // When set, the memory is written to this file whenever the port is closed.
    QString saveFileName;

    void OnOpen(qint32 baudRate) override;
    void OnClose() override;
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override;
    void OnLines(bool dtr, bool rts, bool breakOn, quint64 nowUs) override;
    bool Dsr(quint64 nowUs) override;

private:
    void SettleFrame(quint64 nowUs);
    void BeginFrame(quint64 atUs);
    void EndFrame(quint64 atUs, bool powerLost);
    void ClockEdge(bool dataBit, quint64 nowUs);
    // TXD going from mark to space (break on, or a start or 0 bit of a byte sent): the clock
    // rises.
    void SpaceBegins(quint64 nowUs);
    // TXD going back to mark: the clock falls and the chip presents its next output bit.
    void SpaceEnds();
    void ByteReceived(quint8 byte, quint64 nowUs);
    quint8 NextOutputByte(quint64 nowUs);
    quint8 StatusRegister(quint64 nowUs) const;
    quint8 ReadDataByte(qint64 offset);
    void CountPage();
    void PowerOff(quint64 nowUs);
    qint32 FrameAddress() const;

    FlashChip m_chip;
    Faults m_faults;

    // Lines as the program last set them, and when DTR and RTS last changed.
    bool m_dtr = false;
    bool m_rts = false;
    bool m_break = false;
    quint64 m_dtrSinceUs = 0;
    quint64 m_powerSinceUs = 0;

    // The frame in progress.
    bool m_selected = false;
    Frame m_frame;
    quint8 m_command = 0;
    bool m_commandIgnored = false;
    int m_bitCount = 0;
    quint8 m_shiftIn = 0;
    quint8 m_outByte = 0xFF;
    bool m_outputBit = true;  // the bit the chip drives now (DSR is its inverse)
    std::array<quint8, 3> m_address{};
    std::array<quint8, 256> m_programBuffer{};
    qint64 m_programBytes = 0;

    bool m_writeEnabled = false;
    bool m_unplugged = false;
    qint32 m_pagesTransferred = 0;
    std::deque<Frame> m_frames;
};
