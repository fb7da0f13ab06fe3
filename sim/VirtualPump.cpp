// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualPump.h"

#include <algorithm>

#include "SerialPort.h"
#include "SimPort.h"

void VirtualPump::ProcessEvents() {
    ++m_processEvents;
    FireDueWakes();
    if (onEvents) {
        onEvents();
    }
}

void VirtualPump::WaitUntil(quint64 deadlineMs, SerialPort* port) {
    ++m_waits;
    FireDueWakes();
    if (NowMs() >= deadlineMs || (port != nullptr && port->BytesAvailable() > 0)) {
        return;
    }
    quint64 target = deadlineMs * 1000;
    for (const auto& wake : m_wakes) {
        if (wake.first > m_nowUs && wake.first < target && !wake.second.isNull()) {
            target = wake.first;
        }
    }
    m_nowUs = std::max(m_nowUs, target);
    FireDueWakes();
    if (onEvents) {
        onEvents();
    }
}

void VirtualPump::WakeAt(quint64 atUs, SimPort* port) {
    // A port re-arms the same far wake after every nearer one (a reply still on its way while the
    // program writes byte after byte); one entry of it is enough, and the list stays short.
    for (const auto& wake : m_wakes) {
        if (wake.first == atUs && wake.second == port) {
            return;
        }
    }
    m_wakes.emplace_back(atUs, port);
}

void VirtualPump::FireDueWakes() {
    // Collect first: a port's Wake may ask for further wakes.
    std::vector<QPointer<SimPort>> due;
    auto it = std::remove_if(m_wakes.begin(), m_wakes.end(), [&](const auto& wake) {
        if (wake.second.isNull()) {
            return true;
        }
        if (wake.first <= m_nowUs) {
            if (std::find(due.begin(), due.end(), wake.second) == due.end()) {
                due.push_back(wake.second);
            }
            return true;
        }
        return false;
    });
    m_wakes.erase(it, m_wakes.end());
    for (const QPointer<SimPort>& port : due) {
        if (!port.isNull()) {
            port->Wake();
        }
    }
}
