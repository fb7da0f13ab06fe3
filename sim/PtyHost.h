// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "SimDevice.h"

class QSocketNotifier;
class QTimer;

// Serves a SimDevice on a pseudo-terminal for marquell-devsim: the program opens the slave path as
// a real serial port. With a pace rate set, bytes reach the device no sooner than the wire would
// bring them (10 bits a byte) and replies leave no faster than the wire. The rate the program set
// on the line is read back from the terminal and handed to the device (OnOpen) when it changes.
class PtyHost : public QObject, private SimLink {
    Q_OBJECT

public:
    PtyHost(std::shared_ptr<SimDevice> device, qint32 paceBaudRate, QObject* parent = nullptr);
    ~PtyHost() override;

    // Opens the pseudo-terminal; false with `error` set when it cannot.
    bool Start(QString* error);
    QString SlavePath() const { return m_slavePath; }
    // The rate currently set on the line (0 when unknown).
    qint32 CurrentBaudRate() const;

private:
    quint64 NowUs() override;
    void Deliver(const QByteArray& bytes, quint64 atUs) override;
    void Unplug() override;
    void HangUp() override;
    // Writes the bytes that are due and arms the timer for the next ones.
    void Flush();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::shared_ptr<SimDevice> m_device;
    qint32 m_paceBaudRate;
    QString m_slavePath;
};
