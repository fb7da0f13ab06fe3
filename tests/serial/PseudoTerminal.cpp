// SPDX-License-Identifier: GPL-3.0-or-later
#include "PseudoTerminal.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

// Any failing step returns early and leaves the slave at -1, so IsValid is false; the destructor
// closes whatever did get opened.
PseudoTerminal::PseudoTerminal() {
    // O_NONBLOCK keeps Offer and Receive from blocking, and O_NOCTTY keeps the test process from
    // taking the terminal as its controlling terminal.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        return;
    }
    const char* name = ::ptsname(m_master);
    if (name == nullptr) {
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    if (m_slave >= 0) {
        ::close(m_slave);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
}

// Loops until every byte is taken: when write takes nothing, it waits up to 100 ms for room on the
// master and tries again.
void PseudoTerminal::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += n;
        } else {
            pollfd writable{m_master, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        }
    }
}

qint64 PseudoTerminal::Offer(const QByteArray& bytes) {
    const ssize_t n = ::write(m_master, bytes.constData(), bytes.size());
    // A write error or a full line both report 0 taken.
    return n > 0 ? n : 0;
}

// Each poll waits up to limitMs, so the limit counts from the last bytes read; reads of up to 512
// bytes can carry the result past count.
QByteArray PseudoTerminal::Receive(int count, int limitMs) {
    QByteArray received;
    while (received.size() < count) {
        pollfd readable{m_master, POLLIN, 0};
        if (::poll(&readable, 1, limitMs) <= 0) {
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        received.append(buffer, n);
    }
    return received;
}

bool PseudoTerminal::WaitSlaveReadable(int limitMs) {
    pollfd readable{m_slave, POLLIN, 0};
    return ::poll(&readable, 1, limitMs) == 1 && (readable.revents & POLLIN) != 0;
}

qint64 PseudoTerminal::SlaveBaudRate() const {
    termios2 settings{};
    // termios2 with TCGETS2 holds the rate as a plain number, so non-standard rates such as 125000
    // read back unchanged.
    if (::ioctl(m_slave, TCGETS2, &settings) != 0) {
        return -1;
    }
    return settings.c_ospeed;
}
