// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "PortDirectory.h"
#include "ResultCode.h"
#include "SerialWire.h"
#include "UsbBridge.h"

class EventPump;
class SerialPort;
class TDongleDriverConcrete;
class TDongleDriverConnector;
class TDongleDriverDirect;

// The search callback: called with (port number, rcSearching) before the drivers are tried on a
// port and with (port number, their result) after; returns true to stop the search.
using TDongleDriverOpenInfos = std::function<bool(qint32 comPort, ResultCode state)>;

// What the caller of a search hands over beside the callback. Every member may be empty.
struct TDongleDriverSearchReport {
    // Before the first port is tried: the ports of this search, COM1..COM20.
    std::function<void(const PortDirectory& ports)> portsListed;
    // A listed port that could not be opened, and why; the search goes on with the next.
    std::function<void(const PortEntry& port, const PortOpenError& failure)> portNotOpened;
    // Asked while a device keeps the driver waiting after the search (an adapter that keeps
    // saying busy): true ends the wait with rcStopped. Kept until the next search.
    std::function<bool()> stopRequested;
    // An opened port that is a USB serial bridge, before the drivers are tried on it;
    // `directRefused`: the direct driver is allowed but will not read through this bridge.
    std::function<void(const PortEntry& port, const UsbBridge& bridge, bool directRefused)>
        portIsUsbBridge;
    // An opened port after the drivers were tried on it, with what the search made of it.
    std::function<void(const PortSearchResult& tried)> portTried;
};

// The one object through which the workflows reach a dongle: searches COM1..COM20 from the
// remembered port for an Ostrabox or a directly wired dongle, then forwards every memory operation
// to the driver that found it.
class TDongleDriver {
public:
    // The kinds of driver a search tries on each port, as bits of SetDriverTypes: the Ostrabox
    // first, then a directly wired dongle where nothing answered.
    static constexpr quint8 kDriverOstrabox = 1;
    static constexpr quint8 kDriverDirect = 2;

    // `port` is the one port object both concrete drivers share. `directory` is asked anew at each
    // search for the ports COM1..COM20 (default: PortDirectory::FromEnvironment).
    TDongleDriver(qint32 lastComPort, EventPump& pump, std::unique_ptr<SerialPort> port,
                  std::function<PortDirectory()> directory = {});
    ~TDongleDriver();

    TDongleDriver(const TDongleDriver&) = delete;
    TDongleDriver& operator=(const TDongleDriver&) = delete;

    ResultCode Open(const TDongleDriverOpenInfos& infoChannel,
                    const TDongleDriverSearchReport& report = {});
    void Close();
    qint32 GetComPort() const { return comPortNumber; }
    void SetDriverTypes(quint8 types);
    quint8 GetDriverTypes() const { return driverTypes; }
    // Every listed port the last search came to, in the order it tried them, and what it
    // returned.
    const QList<PortSearchResult>& LastSearch() const { return m_lastSearch; }
    ResultCode LastSearchResult() const { return m_lastSearchResult; }
    // The Ostrabox's status byte behind the last rcUnexpectedReply.
    quint8 LastUnexpectedStatus() const;
    // Where the line went away behind the last rcPortHungUp: the device, and the dongle address
    // of the command in hand (-1 when the command had none).
    const QString& HungUpDevice() const { return m_hungUpDevice; }
    qint64 HungUpAddress() const { return m_hungUpAddress; }

    ResultCode CheckState();
    ResultCode EraseAll();
    ResultCode EraseSector(qint32 sector);
    ResultCode ReadPage(qint32 page, quint8* buffer);
    ResultCode WritePage(qint32 page, const quint8* buffer);
    ResultCode WritePageVerified(qint32 page, const quint8* buffer);

    // The USB bridge behind the open port (nothing present for a built-in port, or none open).
    UsbBridge PortBridge() const;
    // A directly wired dongle is connected, clocked on the port's modem lines.
    bool IsDirectDongle() const;

    qint32 GetSizePage() const;
    qint32 GetSizeSector() const;
    qint32 GetMaxAddress() const;
    qint32 GetMaxSector() const;

private:
    ResultCode Search(const TDongleDriverOpenInfos& infoChannel,
                      const TDongleDriverSearchReport& report);
    bool OpenComPort(const QString& device);
    ResultCode ConnectDongleDriver(PortSearchResult& tried);
    // Keeps the device and address of a hang-up for its message; returns `result`.
    ResultCode Noted(ResultCode result, qint64 address);

    EventPump& m_pump;
    std::function<PortDirectory()> m_directory;
    std::unique_ptr<SerialPort> comPortDevice;
    SerialWire m_wire;
    qint32 comPortNumber = 1;
    bool comPortConnected = false;
    std::unique_ptr<TDongleDriverConnector> driverConnector;
    std::unique_ptr<TDongleDriverDirect> driverDirect;
    TDongleDriverConcrete* driverDongle = nullptr;
    quint8 driverTypes = 1;
    QList<PortSearchResult> m_lastSearch;
    ResultCode m_lastSearchResult = rcNoPortTried;
    QString m_hungUpDevice;
    qint64 m_hungUpAddress = -1;
};
