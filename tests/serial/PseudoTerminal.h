// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair for tests: the slave path is opened as a serial port by the code under
// test, the test talks on the master. The test keeps a slave descriptor of its own so that it can
// see the line settings and whether received bytes are waiting.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsValid() const { return m_master >= 0 && m_slave >= 0; }
    QString SlavePath() const { return m_slavePath; }

    // Sends bytes towards the port (they arrive as received data on the slave).
    void Send(const QByteArray& bytes);
    // Sends what the line takes now without waiting; returns how many bytes it took.
    qint64 Offer(const QByteArray& bytes);
    // Collects `count` bytes the port sent, giving up after `limitMs` without new bytes.
    QByteArray Receive(int count, int limitMs = 2000);
    // Waits until the slave side has received bytes that nobody read yet.
    bool WaitSlaveReadable(int limitMs = 2000);
    // The output rate currently set on the slave line.
    qint64 SlaveBaudRate() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
