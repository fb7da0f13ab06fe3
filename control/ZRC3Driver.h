// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "PortDirectory.h"
#include "ProgramState.h"
#include "ResultCode.h"
#include "SerialWire.h"

class EventPump;
class SerialPort;
class Shell;

// The link to a ZRC3 control in its bootstrap loader: finds the control on COM1..COM20 at falling
// rates, brings up the pre-loader and the main loader, and speaks the main loader's protocol
// (version read, erase, checksummed block write). Owns a port object of its own.
class TZRC3Driver {
public:
    // Result bytes of the loaders and commands (the search returns rcOk or rcDongleNotConnected);
    // the values and their meanings are rows of the one table of results (ResultTable.h).
    static constexpr quint8 rcPreLoaderOk = ::rcPreLoaderOk;
    static constexpr quint8 rcPreLoaderRecordError = ::rcPreLoaderRecordError;
    static constexpr quint8 rcPreLoaderNoAck = ::rcPreLoaderNoAck;
    static constexpr quint8 rcMainLoaderOk = ::rcMainLoaderOk;
    static constexpr quint8 rcMainLoaderRecordError = ::rcMainLoaderRecordError;
    static constexpr quint8 rcMainLoaderNoAck = ::rcMainLoaderNoAck;
    static constexpr quint8 rcVersionDataOk = ::rcVersionDataOk;
    static constexpr quint8 rcVersionDataError = ::rcVersionDataError;
    static constexpr quint8 rcControlEraseOk = ::rcControlEraseOk;
    static constexpr quint8 rcControlEraseError = ::rcControlEraseError;
    static constexpr quint8 rcBlockWriteOk = ::rcBlockWriteOk;
    static constexpr quint8 rcBlockWriteError = ::rcBlockWriteError;
    static constexpr quint8 rcBlockWriteStopped = ::rcBlockWriteStopped;

    // Most data bytes one WriteBuffer frame carries.
    static constexpr quint32 kMaxBlockData = 40;
    static constexpr qint32 kPreLoaderLines = 4;
    static constexpr qint32 kMainLoaderLines = 42;

    // `port`: DevicePort in the programs, a simulated port in tests. `directory` is asked anew at
    // each search (default: PortDirectory::FromEnvironment); its `ostrabox` flag picks the higher
    // first rate.
    TZRC3Driver(qint32 lastComPort, EventPump& pump, std::unique_ptr<SerialPort> port,
                std::function<PortDirectory()> directory = {});
    ~TZRC3Driver();

    TZRC3Driver(const TZRC3Driver&) = delete;
    TZRC3Driver& operator=(const TZRC3Driver&) = delete;

    // Searches for the control, asking the user through `shell` to reset it on every port opened;
    // log texts in the language of `state`. rcOk with the port left open, or rcDongleNotConnected.
    quint8 Open(Shell& shell, const ProgramState& state);
    void Close();
    qint32 GetComPort() const { return comPortNumber; }
    // Every listed port the last search came to, with its last try.
    const QList<PortSearchResult>& LastSearch() const { return m_lastSearch; }

    quint8 PreLoaderSenden();
    quint8 HauptLoaderSenden();
    // Reads the control's version block into a dongle-style header in `buffer`; on failure the
    // buffer is left as it was.
    quint8 GetOldVersionData(HeaderBuffer& buffer);
    quint8 Erase();
    // Writes `anzahlDaten` bytes (at most kMaxBlockData) to control address `startAdr`. Whole words
    // go out, so `buffer` must hold the count rounded up to even, and at least 2 bytes.
    quint8 WriteBuffer(const quint8* buffer, quint32 startAdr, quint32 anzahlDaten);

    // 1 for identification byte 0xC5, 2 for any other accepted one.
    qint32 GetLoaderMode() const { return LoaderMode; }
    quint32 GetMaxUplAdr() const { return MaxUplAdr; }
    const std::array<quint8, 256>& GetOldVersionsInfo() const { return OldVersionsInfo; }
    bool IsConnected() const { return comPortConnected; }

    // The loaders as the Intel HEX lines they are kept in.
    static const std::array<const char*, kPreLoaderLines>& PreLStrings();
    static const std::array<const char*, kMainLoaderLines>& HauLStrings();

private:
    bool SendByte(quint8 value);
    bool ReceiveByte(quint32 timeoutMs, quint8& value);
    // Waits for `expected`, dropping any other byte, until `timeoutMs` have passed.
    bool WaitForByte(quint8 expected, quint32 timeoutMs);
    // Waits until the bytes handed to the port have left it, at most `timeoutMs`.
    void WaitTransmitted(quint32 timeoutMs);
    bool OpenComPort(const QString& device, qint32 rate);
    // What a port gave instead of an identification byte, for its verdict.
    void NoteWrongAnswer(PortSearchResult& tried, SerialWire::Wait wait, quint8 first);
    // Sends the data bytes of the type-0 lines, at most `limit` bytes in all; false on a line that
    // fails its check. `sent` counts the bytes.
    template <std::size_t N>
    bool SendLoaderLines(const std::array<const char*, N>& lines, quint32 limit, quint32& sent);

    EventPump& pump;
    std::function<PortDirectory()> m_directory;
    std::unique_ptr<SerialPort> comPortDevice;
    SerialWire m_wire;
    qint32 comPortNumber = 1;
    bool comPortConnected = false;
    qint32 LoaderMode = 0;
    quint8 zrcConnected = 0x13;
    bool ComPortSendenFertig = true;
    std::array<quint8, 256> OldVersionsInfo{};
    quint32 MaxUplAdr = 0;
    QList<PortSearchResult> m_lastSearch;
};
