// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtSerialBackend.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "PortDiagnosis.h"

namespace {

// Qt reads whatever arrives into its own buffer, without limit unless told otherwise: a device
// that floods the line (a stuck adapter repeating its busy byte) would fill the memory faster than
// the protocol looks at the bytes. With a limit the bytes wait in the terminal driver, and a
// flooding device is held back by the line itself. Far more than any reply of the protocols.
constexpr qint64 kReadBufferBytes = 64 * 1024;

}  // namespace

QtSerialBackend::QtSerialBackend(QObject* parent) : SerialPort(parent), m_port(this) {
    m_port.setReadBufferSize(kReadBufferBytes);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&m_port, &QSerialPort::bytesWritten, this, &QtSerialBackend::OnBytesWritten);
}

QtSerialBackend::~QtSerialBackend() {
    Close();
}

bool QtSerialBackend::Open(const QString& device, qint32 baudRate) {
    Close();
    // A name beginning with '/' is taken as the device path itself, so /dev/serial/by-id/… and
    // /dev/pts/N work as well as ttyUSB0.
    m_port.setPortName(device);
    m_openError = {};
    if (!m_port.open(QIODevice::ReadWrite)) {
        Diagnose(device);
        m_port.clearError();
        return false;
    }
    // Qt's lock file goes by the name the port was opened under, so one adapter under two names
    // (the udev rule's /dev/ostrabox-SERIAL beside /dev/ttyUSB0) would be opened by two programs
    // at once, two gang workers writing into one dongle. The device itself is locked as well: a
    // lock on the open device holds whatever name led to it, and goes with the last descriptor.
    if (::flock(Descriptor(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_port.close();
        m_port.clearError();
        m_openError = {};
        m_openError.cause = PortFailure::InUse;
        m_openError.systemReason = QString::fromLocal8Bit(std::strerror(error));
        m_openError.pid = PortDiagnosis::Holder(device, &m_openError.holder);
        return false;
    }
    // Rates outside the standard table (the control's 125000) go through the custom-rate path of
    // the terminal driver; a driver that cannot do the rate makes the open fail.
    const bool configured =
        m_port.setBaudRate(baudRate) && m_port.setDataBits(QSerialPort::Data8) &&
        m_port.setParity(QSerialPort::NoParity) && m_port.setStopBits(QSerialPort::OneStop) &&
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        m_port.close();
        Diagnose(device);
        m_port.clearError();
        return false;
    }
    m_device = device;
    m_bridge = UsbBridge::FromSysfs(device);
    return true;
}

void QtSerialBackend::Diagnose(const QString& device) {
    // Qt's error says little (a port another Qt program has locked and a port without permission
    // are both a "permission error"), so the system is asked again.
    const QString qtWords = m_port.errorString();
    m_openError = PortDiagnosis::Probe(device);
    if (!m_openError.Failed()) {
        // The device opens, but not as Qt needs it (a rate the driver cannot set, say).
        m_openError.cause = PortFailure::Other;
        m_openError.detail = qtWords;
    }
}

void QtSerialBackend::Close() {
    if (m_port.isOpen()) {
        m_port.close();
    }
    m_port.clearError();
    m_device.clear();
    m_bridge = {};
}

bool QtSerialBackend::Write(const quint8* data, qint64 count) {
    if (!m_port.isOpen()) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    m_port.clearError();
    if (m_port.write(reinterpret_cast<const char*>(data), count) != count) {
        return false;
    }
    // Qt would hand the bytes to the terminal only on the next pass of the event loop; the
    // protocols start their reply timeouts right after the write, so the bytes go out now.
    m_port.flush();
    return true;
}

qint64 QtSerialBackend::Read(quint8* data, qint64 maxCount) {
    if (!m_port.isOpen() || maxCount <= 0) {
        return 0;
    }
    char* out = reinterpret_cast<char*>(data);
    qint64 got = qMax<qint64>(0, m_port.read(out, maxCount));
    // Some waits read without letting events be processed (the control's acknowledgement wait),
    // so bytes the terminal holds are collected here instead of waiting for Qt's read notifier.
    if (got < maxCount && UncollectedBytes() > 0) {
        m_port.waitForReadyRead(0);
        got += qMax<qint64>(0, m_port.read(out + got, maxCount - got));
    }
    return got;
}

qint64 QtSerialBackend::BytesAvailable() const {
    if (!m_port.isOpen()) {
        return 0;
    }
    return m_port.bytesAvailable() + UncollectedBytes();
}

bool QtSerialBackend::SetDtr(bool on) {
    if (!m_port.isOpen()) {
        return false;
    }
    // An error left over from an earlier call must not be taken for this call's.
    m_port.clearError();
    return m_port.setDataTerminalReady(on) && m_port.error() == QSerialPort::NoError;
}

bool QtSerialBackend::SetRts(bool on) {
    if (!m_port.isOpen()) {
        return false;
    }
    m_port.clearError();
    return m_port.setRequestToSend(on) && m_port.error() == QSerialPort::NoError;
}

bool QtSerialBackend::SetBreak(bool on) {
    if (!m_port.isOpen()) {
        return false;
    }
    m_port.clearError();
    return m_port.setBreakEnabled(on) && m_port.error() == QSerialPort::NoError;
}

bool QtSerialBackend::Dsr() {
    if (!m_port.isOpen()) {
        return false;
    }
    m_port.clearError();
    const QSerialPort::PinoutSignals signalState = m_port.pinoutSignals();
    if (m_port.error() != QSerialPort::NoError) {
        return false;
    }
    return signalState.testFlag(QSerialPort::DataSetReadySignal);
}

bool QtSerialBackend::TransmitFinished() {
    if (!m_port.isOpen()) {
        return false;
    }
    if (m_port.bytesToWrite() > 0) {
        return false;
    }
    int queued = 0;
    // A terminal without an output queue count (some pseudo-terminals) has nothing queued that
    // could be counted; Qt's own queue being empty is then all there is to know.
    if (::ioctl(Descriptor(), TIOCOUTQ, &queued) == -1) {
        return true;
    }
    return queued == 0;
}

bool QtSerialBackend::RequestLowLatency() {
    if (!m_port.isOpen()) {
        return false;
    }
    // Pseudo-terminals and some drivers know no serial settings; they answer ENOTTY or EINVAL.
    serial_struct settings{};
    if (::ioctl(Descriptor(), TIOCGSERIAL, &settings) == -1) {
        return false;
    }
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0) {
        return true;
    }
    settings.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(Descriptor(), TIOCSSERIAL, &settings) != -1;
}

bool QtSerialBackend::HungUp() const {
    if (!m_port.isOpen()) {
        return false;
    }
    // A terminal that was hung up (its USB device unplugged, the master side of a pseudo-terminal
    // closed) reports POLLHUP from then on, and its reads give end-of-file; Qt only sees a read
    // of nothing and keeps quiet about it.
    pollfd entry{Descriptor(), POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0) {
        return false;
    }
    return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void QtSerialBackend::OnBytesWritten() {
    if (m_port.bytesToWrite() > 0 || !m_port.isOpen()) {
        return;
    }
    // Qt reports bytes handed to the terminal driver; the control protocol needs to know that
    // they have left the wire, so wait for the driver's output queue to drain.
    while (::tcdrain(Descriptor()) == -1 && errno == EINTR) {
    }
    emit transmitEmpty();
}

qint64 QtSerialBackend::UncollectedBytes() const {
    int pending = 0;
    if (::ioctl(Descriptor(), FIONREAD, &pending) == -1) {
        return 0;
    }
    return pending;
}

int QtSerialBackend::Descriptor() const {
    return static_cast<int>(m_port.handle());
}
