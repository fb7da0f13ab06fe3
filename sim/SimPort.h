// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <deque>
#include <memory>

#include "SerialPort.h"
#include "SimDevice.h"

class SimClock;

// A SerialPort whose far end is a SimDevice in this process. Bytes the device delivers become
// readable at their time stamps; with `paceBaudRate` set, writes take as long as the wire would
// (10 bits a byte) before TransmitFinished, and the device hears them when they have arrived.
// With a USB latency set, a USB serial bridge sits between the wire and the program: it gathers
// the bytes from the device and passes them on in packets of at most 62, a packet leaving when it
// is full or at the next tick of its latency timer, which ticks on from the last packet sent, as
// the common FTDI bridges do. A program that asked for low latency gets the timer set to 1 ms
// (what the Linux driver does on that request).
//
// With a USB bridge set, the modem lines go through it as through the Linux usb-serial drivers:
// every set of DTR, RTS or break is a control transfer that holds the caller for its round trip
// (the bridge acts on the request half-way through it; ch341 reads its line register before it
// writes the break bit, two transfers). ftdi_sio and cp210x read DSR with a control transfer as
// well, sampled half-way. The others answer DSR at once from the status the bridge last
// reported on its interrupt endpoint, which the host polls once every status interval: a read
// shows the line as it was at the last poll, so for up to one interval after a change it shows
// the state before the change.
class SimPort : public SerialPort, private SimLink {
    Q_OBJECT

public:
    // `device` is shared so that a virtual device (and the dongle in it) outlives one opening.
    SimPort(std::shared_ptr<SimDevice> device, SimClock& clock, QObject* parent = nullptr);
    ~SimPort() override;

    bool Open(const QString& device, qint32 baudRate) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    QString Device() const override { return m_name; }
    bool Write(const quint8* data, qint64 count) override;
    qint64 Read(quint8* data, qint64 maxCount) override;
    qint64 BytesAvailable() const override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    bool SetBreak(bool on) override;
    bool Dsr() override;
    bool TransmitFinished() override;
    // Accepted, as a USB bridge's driver accepts it; it holds until the port is opened again.
    bool RequestLowLatency() override;

    UsbBridge Bridge() const override { return m_bridge; }

    // Simulated wire rate for both directions; 0 (default) means instant.
    void SetPace(qint32 baudRate) { m_paceBaudRate = baudRate; }
    // The latency timer of a USB bridge between device and program; 0 (default): no bridge.
    void SetUsbLatency(quint32 ms) { m_usbLatencyMs = ms; }
    bool LowLatencyRequested() const { return m_lowLatency; }
    // The USB bridge the modem lines go through, each control transfer taking `transferUs`;
    // `bridge.present` false (the default): a built-in port, where a line call costs nothing.
    void SetBridge(const UsbBridge& bridge, quint32 transferUs);
    // Counts of line calls, for tests that check what the driver costs on a real adapter, and of
    // the USB round trips (control transfers) they took through a bridge.
    struct LineCalls {
        int dtr = 0, rts = 0, breakCalls = 0, dsr = 0;
        qint64 transfers = 0;
    };
    const LineCalls& lineCalls() const { return m_lineCalls; }
    void ResetLineCalls() { m_lineCalls = {}; }
    // The earliest time something becomes due on this port (data or end of transmission), or 0.
    quint64 NextDueUs() const;
    // Called by the clock when a due time has come: signals readyRead / transmitEmpty.
    void Wake();

    // Everything the program wrote, over all openings (tests look at the command bytes).
    const QByteArray& Written() const { return m_written; }
    void ClearWritten() { m_written.clear(); }
    // Opens so far, and whether the device has vanished from this port.
    int OpenCount() const { return m_openCount; }
    bool Unplugged() const { return m_unplugged; }
    qint32 BaudRate() const { return m_baudRate; }

private:
    quint64 NowUs() override;
    void Deliver(const QByteArray& bytes, quint64 atUs) override;
    void Unplug() override;

    // Time the wire takes for `count` bytes at the pace rate (0 without pacing).
    quint64 WireUs(quint64 count) const;
    // A byte that has come in from the device at `arrivedUs` goes on to the program: at once,
    // or through the USB bridge's packets.
    void PassOn(quint8 byte, quint64 arrivedUs);
    void ScheduleWake(quint64 atUs);
    // A line call of the program: false on a closed or vanished line. Through a bridge it takes
    // `transfers` round trips, the lines changing half-way through the last.
    bool ChangeLines(bool dtr, bool rts, bool breakOn, int transfers);
    bool StatusCached() const { return m_bridge.present && m_bridge.statusCached; }
    // Brings the cached status up to the last poll of the bridge's interrupt endpoint before
    // `nowUs`; called before every change of the lines and every read of the status.
    void PollStatus(quint64 nowUs);
    void StartStatusReports();

    struct Pending {
        quint64 atUs;
        quint8 byte;
    };

    std::shared_ptr<SimDevice> m_device;
    SimClock& m_clock;
    QString m_name;
    bool m_open = false;
    bool m_unplugged = false;
    bool m_dtr = false, m_rts = false, m_break = false;
    qint32 m_paceBaudRate = 0;
    qint32 m_baudRate = 0;
    quint32 m_usbLatencyMs = 0;
    bool m_lowLatency = false;
    // The bridge: when it sent its last packet (its timer ticks on from there), and the packet
    // being gathered: when it is due to leave and how many bytes it has.
    quint64 m_lastPacketUs = 0;
    quint64 m_packetDueUs = 0;
    int m_packetBytes = 0;
    quint64 m_txDoneUs = 0;
    bool m_txSignalled = true;
    // When the wire back from the device is free again (pacing), and the time of the last byte
    // queued (bytes never overtake each other).
    quint64 m_rxWireFreeUs = 0;
    quint64 m_lastIncomingUs = 0;
    // The earliest wake asked of the clock and not yet come (0: none).
    quint64 m_wakeArmedUs = 0;
    std::deque<Pending> m_incoming;
    LineCalls m_lineCalls;
    UsbBridge m_bridge;
    quint32 m_transferUs = 0;
    int m_breakTransfers = 1;
    // The cached status: DSR as the bridge reported it at the poll of `m_statusPolledUs`; polls
    // come every status interval from `m_pollOriginUs`. `m_linesChangedUs`: when the program last
    // changed the line (a poll before that has been taken into the cache already).
    bool m_cachedDsr = false;
    quint64 m_pollOriginUs = 0;
    quint64 m_statusPolledUs = 0;
    quint64 m_linesChangedUs = 0;
    QByteArray m_written;
    int m_openCount = 0;
};
