// SPDX-License-Identifier: GPL-3.0-or-later
#include "DongleDriver.h"

#include "DongleDriverConnector.h"
#include "DongleDriverDirect.h"
#include "EventPump.h"
#include "SerialPort.h"

namespace {

// Every port the search opens runs at this one rate; OpenComPort passes it to SerialWire::Open
// together with kEventPasses.
constexpr qint32 kBaudRate = 57600;
// Opening and closing a port let pending events be handled this many times before and after, so
// the window stays alive while a USB adapter settles.
constexpr int kEventPasses = 100;

}  // namespace

// m_wire binds to *comPortDevice, which is valid here only because comPortDevice is declared, and
// so initialised, before m_wire. An empty `directory` is replaced by
// PortDirectory::FromEnvironment, so Search can always call m_directory().
TDongleDriver::TDongleDriver(qint32 lastComPort, EventPump& pump, std::unique_ptr<SerialPort> port,
                             std::function<PortDirectory()> directory)
    : m_pump(pump),
      m_directory(directory ? std::move(directory)
                            : std::function<PortDirectory()>(&PortDirectory::FromEnvironment)),
      comPortDevice(std::move(port)),
      m_wire(*comPortDevice, pump) {
    comPortConnected = false;
    // A remembered port outside kFirstPort..kLastPort, such as 0 or 25, falls back to kFirstPort,
    // so Search always starts on a number in range.
    comPortNumber =
        (lastComPort >= PortDirectory::kFirstPort && lastComPort <= PortDirectory::kLastPort)
            ? lastComPort
            : PortDirectory::kFirstPort;
    // Both concrete drivers hold the same port object, so only one of them may be connected at a
    // time; driverDongle stays null until ConnectDongleDriver picks one.
    driverConnector = std::make_unique<TDongleDriverConnector>(*comPortDevice, m_pump);
    driverDirect = std::make_unique<TDongleDriverDirect>(*comPortDevice, m_pump);
    driverDongle = nullptr;
    driverTypes = kDriverOstrabox;
}

TDongleDriver::~TDongleDriver() {
    // The drivers hold the port by reference, so they go first. The port is not closed here.
    driverDongle = nullptr;
    driverConnector.reset();
    driverDirect.reset();
    comPortDevice.reset();
}

void TDongleDriver::SetDriverTypes(quint8 types) {
    // Only the two known bits are kept. A value of 0, or one with only unknown bits such as 4,
    // becomes Ostrabox alone, so a search always tries at least one driver. For example, 3 keeps
    // both and 6 keeps Direct only.
    driverTypes = types & (kDriverOstrabox | kDriverDirect);
    if (driverTypes == 0) {
        driverTypes = kDriverOstrabox;
    }
}

bool TDongleDriver::OpenComPort(const QString& device) {
    // comPortConnected is set only after a successful open; Close relies on it to skip ports that
    // never opened.
    if (!m_wire.Open(device, kBaudRate, kEventPasses)) {
        return false;
    }
    comPortConnected = true;
    return true;
}

ResultCode TDongleDriver::ConnectDongleDriver(PortSearchResult& tried) {
    // Starting at rcDongleNotFound lets the direct step below run when the Ostrabox bit is off.
    ResultCode result = rcDongleNotFound;
    tried.verdict = PortVerdict::Silent;
    if ((driverTypes & kDriverOstrabox) != 0) {
        result = driverConnector->Connect();
        if (result == rcPortHungUp) {
            // Nothing is left on this port to try the direct protocol on.
            tried.verdict = PortVerdict::HungUp;
            tried.heard = driverConnector->Heard();
            driverDongle = nullptr;
            return rcDongleNotFound;
        }
        // Any connector result other than rcDongleNotFound selects the connector,
        // rcDongleNotConnected included. Such a result also keeps the direct driver from being
        // tried below.
        driverDongle = result != rcDongleNotFound ? driverConnector.get() : nullptr;
        if (driverDongle != nullptr) {
            tried.verdict = PortVerdict::Ostrabox;
        } else {
            tried.heard = driverConnector->Heard();
            // The connector's bytes are kept as they came, and the verdict is worked out from its
            // identify request and that reply.
            tried.verdict =
                VerdictOfReply(TDongleDriverConnector::IdentifyRequest(), driverConnector->Heard());
        }
    }
    // The direct protocol would clock the lines of an adapter that merely said it has no dongle,
    // so it is tried only where nothing answered at all.
    if ((driverTypes & kDriverDirect) != 0 && result == rcDongleNotFound) {
        result = driverDirect->Connect();
        // Unlike the connector, the direct driver counts only on rcOk.
        driverDongle = result == rcOk ? driverDirect.get() : nullptr;
        if (driverDongle != nullptr) {
            tried.verdict = PortVerdict::Dongle;
            tried.heard.clear();
        } else if (comPortDevice->HungUp()) {
            tried.verdict = PortVerdict::HungUp;
        }
    }
    return result;
}

ResultCode TDongleDriver::Open(const TDongleDriverOpenInfos& infoChannel,
                               const TDongleDriverSearchReport& report) {
    // Both drivers get the stop query before searching, so waits after the search can ask it.
    driverConnector->SetStopQuery(report.stopRequested);
    driverDirect->SetStopQuery(report.stopRequested);
    // Kept for LastSearchResult.
    m_lastSearchResult = Search(infoChannel, report);
    return m_lastSearchResult;
}

ResultCode TDongleDriver::Search(const TDongleDriverOpenInfos& infoChannel,
                                 const TDongleDriverSearchReport& report) {
    bool stop = false;
    // The search runs round the ring from the remembered port. From 18 it tries 18, 19, 20, 1,
    // ..., 17, then ends back at 18.
    const qint32 start = comPortNumber;
    qint32 n = start;
    // The directory is read once, so all ports of one search come from the same listing.
    const PortDirectory directory = m_directory();
    m_lastSearch.clear();
    if (report.portsListed) {
        report.portsListed(directory);
    }
    // Also the answer when no port could be tried at all, so that the user is told why.
    ResultCode result = rcDongleNotFound;
    do {
        // Each step first closes the previous port and disconnects its driver; this does nothing
        // when none is open.
        Close();
        // Numbers missing from the directory are passed over silently, without any callback.
        if (const std::optional<PortEntry> entry = directory.Find(n)) {
            PortSearchResult tried;
            tried.entry = *entry;
            if (!OpenComPort(entry->device)) {
                // Skipped without a callback, as always; the log gets the reason.
                tried.failure = comPortDevice->OpenError();
                tried.verdict = PortVerdict::NotOpened;
                if (report.portNotOpened) {
                    report.portNotOpened(*entry, tried.failure);
                }
                m_lastSearch.append(tried);
            } else {
                if (infoChannel) {
                    // The second callback below overwrites this answer, so only its value decides
                    // the stop check.
                    stop = infoChannel(n, rcSearching);
                }
                const UsbBridge bridge = comPortDevice->Bridge();
                if (bridge.present && report.portIsUsbBridge) {
                    report.portIsUsbBridge(*entry, bridge,
                                           (driverTypes & kDriverDirect) != 0 &&
                                               !TDongleDriverDirect::CanReadThrough(bridge));
                }
                result = ConnectDongleDriver(tried);
                tried.result = result;
                m_lastSearch.append(tried);
                if (report.portTried) {
                    report.portTried(tried);
                }
                if (infoChannel) {
                    stop = infoChannel(n, result);
                }
                // Any other result, error codes included, ends the search with this port left open
                // and remembered as the next starting point.
                if (result != rcDongleNotFound && result != rcDongleNotConnected) {
                    comPortNumber = n;
                    return result;
                }
            }
        }
        // A stop only takes effect between ports, and only an opened port can request it.
        if (stop) {
            return rcStopped;
        }
        n = n >= PortDirectory::kLastPort ? PortDirectory::kFirstPort : n + 1;
    } while (n != start);
    // This is the result of the last opened port, or rcDongleNotFound when none opened.
    return result;
}

void TDongleDriver::Close() {
    if (!comPortConnected) {
        return;
    }
    // The driver disconnects before the wire closes, while it can still use the port.
    if (driverDongle != nullptr) {
        driverDongle->Disconnect();
        driverDongle = nullptr;
    }
    comPortConnected = false;
    m_wire.Close(kEventPasses);
}

quint8 TDongleDriver::LastUnexpectedStatus() const {
    return driverConnector->LastUnexpectedStatus();
}

// Only a hang-up replaces the record; other results pass through and leave the earlier device and
// address.
ResultCode TDongleDriver::Noted(ResultCode result, qint64 address) {
    if (result == rcPortHungUp) {
        m_hungUpDevice = comPortDevice->Device();
        m_hungUpAddress = address;
    }
    return result;
}

ResultCode TDongleDriver::CheckState() {
    // -1 marks a command without a dongle address.
    return driverDongle != nullptr ? Noted(driverDongle->CheckState(), -1) : rcDongleNotFound;
}

ResultCode TDongleDriver::EraseAll() {
    return driverDongle != nullptr ? Noted(driverDongle->EraseAll(), -1) : rcDongleNotFound;
}

ResultCode TDongleDriver::EraseSector(qint32 sector) {
    // The product is formed in qint64. Sector 3 at 4096 bytes per sector gives address 12288, and
    // large values cannot overflow qint32.
    return driverDongle != nullptr
               ? Noted(driverDongle->EraseSector(sector), qint64{sector} * GetSizeSector())
               : rcDongleNotFound;
}

ResultCode TDongleDriver::ReadPage(qint32 page, quint8* buffer) {
    return driverDongle != nullptr
               ? Noted(driverDongle->ReadPage(page, buffer), qint64{page} * GetSizePage())
               : rcDongleNotFound;
}

ResultCode TDongleDriver::WritePage(qint32 page, const quint8* buffer) {
    return driverDongle != nullptr
               ? Noted(driverDongle->WritePage(page, buffer), qint64{page} * GetSizePage())
               : rcDongleNotFound;
}

ResultCode TDongleDriver::WritePageVerified(qint32 page, const quint8* buffer) {
    return driverDongle != nullptr
               ? Noted(driverDongle->WritePageVerified(page, buffer), qint64{page} * GetSizePage())
               : rcDongleNotFound;
}

UsbBridge TDongleDriver::PortBridge() const {
    // The bridge is asked only while a port is open.
    return comPortConnected ? comPortDevice->Bridge() : UsbBridge();
}

bool TDongleDriver::IsDirectDongle() const {
    // This is true only when the search picked the direct driver, never the connector.
    return driverDongle != nullptr && driverDongle == driverDirect.get();
}

qint32 TDongleDriver::GetSizePage() const {
    // Without a connected driver, every size getter returns 0.
    return driverDongle != nullptr ? driverDongle->GetSizePage() : 0;
}

qint32 TDongleDriver::GetSizeSector() const {
    return driverDongle != nullptr ? driverDongle->GetSizeSector() : 0;
}

qint32 TDongleDriver::GetMaxAddress() const {
    return driverDongle != nullptr ? driverDongle->GetMaxAddress() : 0;
}

qint32 TDongleDriver::GetMaxSector() const {
    return driverDongle != nullptr ? driverDongle->GetMaxSector() : 0;
}
