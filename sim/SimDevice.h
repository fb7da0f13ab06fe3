// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimLink;

// A simulated device on the far end of a serial line: the flash chip behind an Ostrabox, a flash
// chip clocked on modem lines, a ZRC3 control. It sees what the program does to the line and
// answers through its SimLink, stamping every byte it sends with the time it reaches the program.
class SimDevice {
public:
    virtual ~SimDevice() = default;

    // The link the device answers through; set before OnOpen and kept until the device is dropped.
    void Attach(SimLink* link) { m_link = link; }

    // The program opened (or closed) the port at this rate. The lines as the system set them at
    // the opening follow with OnLines.
    virtual void OnOpen(qint32 baudRate) { Q_UNUSED(baudRate); }
    virtual void OnClose() {}
    // Bytes the program wrote; `nowUs` is the time they were handed to the port.
    virtual void OnReceive(const QByteArray& bytes, quint64 nowUs) = 0;
    // Modem lines as they are now (DTR, RTS out; break on TXD): set by the system at the opening,
    // then by the program.
    virtual void OnLines(bool dtr, bool rts, bool breakOn, quint64 nowUs) {
        Q_UNUSED(dtr);
        Q_UNUSED(rts);
        Q_UNUSED(breakOn);
        Q_UNUSED(nowUs);
    }
    // DSR as the device drives it now.
    virtual bool Dsr(quint64 nowUs) {
        Q_UNUSED(nowUs);
        return false;
    }

protected:
    SimLink* link() const { return m_link; }

private:
    SimLink* m_link = nullptr;
};

// The line back from a device to the program.
class SimLink {
public:
    virtual ~SimLink() = default;
    virtual quint64 NowUs() = 0;
    // Queues `bytes` to reach the program at `atUs` (not before the bytes queued earlier).
    virtual void Deliver(const QByteArray& bytes, quint64 atUs) = 0;
    // The device vanished (unplugged): nothing queued after this arrives, writes are swallowed.
    virtual void Unplug() = 0;
    // The line itself went away (a USB adapter pulled, the far end of a terminal closed): the
    // program's reads end in a hang-up. Where the link cannot show that, the device just goes
    // silent.
    virtual void HangUp() { Unplug(); }
};
