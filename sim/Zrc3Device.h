// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <utility>

#include "SimDevice.h"

// A ZRC3 control switched into the bootstrap mode of its processor: it answers the zero byte with
// its identification (only at the line rate it is set to), runs the pre-loader and the main loader
// when they arrive byte for byte as the control's firmware expects, and then serves the main
// loader's version read, erase and checksummed block writes on its program memory. The version
// block lives at 0xDF00 in that memory, so erasing or programming the control changes it too.
class Zrc3Device : public SimDevice {
public:
    enum class Fault {
        None,
        NoAnswer,         // the handshake byte goes unanswered
        WrongId,          // answers 0xC4, which is no bootstrap loader
        NoPreLoaderAck,   // the pre-loader never announces itself
        NoMainLoaderAck,  // the main loader never announces itself
        WrongCheckByte,   // a wrong check byte for version word `faultAt` (from 1)
        EraseNoAck,       // the erase is never acknowledged (and nothing is erased)
        EraseRefused,     // the erase is answered with 0x15 (and nothing is erased)
        WrongChecksum,    // a wrong checksum for write block `faultAt` (from 1)
        Unplug,           // vanishes when write block `faultAt` (from 1) begins
    };

    static constexpr qint32 kMemorySize = 0x100000;
    static constexpr qint32 kVersionBlockAddress = 0xDF00;
    static constexpr qint32 kVersionBlockSize = 256;
    static constexpr qint32 kPreLoaderSize = 32;
    static constexpr qint32 kMainLoaderSize = 928;

    Zrc3Device();

    // From "sim:zrc3?…" settings: rate=BAUD, id=BYTE (0xC5 or decimal), version-block=FILE (its
    // first 256 bytes), erase-ms=MS, fault=NAME[:N]. Null when a setting is invalid.
    static std::shared_ptr<SimDevice> FromSettings(
        const QList<std::pair<QString, QString>>& settings, QString* error = nullptr);
    // "no-answer", "wrong-id", "no-preloader-ack", "no-mainloader-ack", "bad-check-byte:N",
    // "erase-no-ack", "erase-refused", "bad-checksum:N", "unplug:N"; N defaults to 1.
    static bool ParseFault(const QString& text, Fault* fault, int* at);
    static QStringList FaultNames();

    // Set up.
    qint32 answerRate = 0;  // the only line rate the bootstrap loader answers at; 0: any
    quint8 identification = 0xC5;
    Fault fault = Fault::None;
    int faultAt = 1;
    quint64 eraseUs = 1'500'000;
    void SetVersionBlock(const QByteArray& block);
    QByteArray VersionBlock() const;
    void SetMemory(qint32 address, const QByteArray& bytes);
    const QByteArray& Memory() const { return m_memory; }

    // What the program did.
    struct Block {
        quint32 address = 0;
        QByteArray data;  // in control memory order (low byte of each word first)
    };
    QList<qint32> openedRates;  // every rate the line was opened at
    int handshakes = 0;         // zero bytes answered
    QByteArray preLoader;       // the bytes taken as pre-loader
    QByteArray mainLoader;      // the bytes taken as main loader
    int versionWordsRead = 0;
    bool versionReadEnded = false;
    int erases = 0;
    QList<Block> blocks;

    void OnOpen(qint32 baudRate) override;
    void OnReceive(const QByteArray& bytes, quint64 nowUs) override;

private:
    enum class State {
        Bootstrap,
        PreLoader,
        MainLoader,
        Halted,  // a loader did not arrive intact: the processor runs astray
        Command,
        ReadAddress,
        ReadHighAck,
        ReadLowAck,
        WriteAddress,
        WriteHigh,
        WriteLow,
        WriteSeparator,
        Gone,  // unplugged
    };

    void Reset();
    void Take(quint8 byte, quint64 nowUs);
    void Reply(quint8 byte, quint64 atUs);
    void FinishBlock(quint64 replyAt);

    QByteArray m_memory;
    qint32 m_lineRate = 0;
    State m_state = State::Bootstrap;
    QByteArray m_collected;
    quint32 m_address = 0;
    quint8 m_sum = 0;
    quint8 m_high = 0;
    quint64 m_lastActivityUs = 0;
};
