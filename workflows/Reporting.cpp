// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reporting.h"

#include "Catalogue.h"
#include "HexText.h"
#include "PortMessages.h"
#include "ProgramState.h"
#include "ResultTable.h"
#include "Shell.h"

QString ResultMessageKey(ResultCode code) {
    const ResultRow* row = FindResult(code);
    return row != nullptr && row->reported ? QLatin1String(row->messageKey) : QString();
}

namespace {

// The reports (JSON, records) are in English whatever the user's language.
constexpr int kEnglish = 1;

}  // namespace

QString ErrorLine(const ProgramState& state, ResultCode code, int language) {
    const ResultRow* row = FindResult(code);
    const auto text = [language](const char* key) {
        return Catalogue::Builtin().Text(QLatin1String(key), language);
    };
    if (code == rcPortHungUp) {
        const TDongleDriver* driver = state.dongleDriver;
        return PortMessages::HungUpLine(language,
                                        driver != nullptr ? driver->HungUpDevice() : QString(),
                                        driver != nullptr ? driver->HungUpAddress() : -1);
    }
    // A byte no row names, or one that never ends a run (a busy byte), can only be a status
    // byte an adapter sent where the protocol has none; the Ostrabox driver turns those into
    // rcUnexpectedReply and keeps the byte. The action ends on it, so the user is told which
    // byte it was.
    const bool unexpected = row == nullptr || code == rcUnexpectedReply ||
                            (!row->console && !row->window && code != rcNoPortTried);
    if (unexpected) {
        const quint8 byte = code == rcUnexpectedReply && state.dongleDriver != nullptr
                                ? state.dongleDriver->LastUnexpectedStatus()
                                : code;
        const QString prefix = text("ErrorUnexpectedReply");
        return prefix.isEmpty() ? QString() : prefix + QStringLiteral("0x") + HexByte(byte);
    }
    return row->reported ? text(row->messageKey) : QString();
}

void ReportError(ProgramState& state, Shell& shell, ResultCode code) {
    const QString text = ErrorLine(state, code, state.messageLanguage);
    state.reportedError = code;
    state.reportedLine = ErrorLine(state, code, kEnglish);
    if (text.isEmpty()) {
        return;
    }
    shell.Log(text);
    shell.Ask(state.Text(QStringLiteral("Error")), text, MessageIcon::Error, MessageButtons::Ok);
}

bool SearchProgress(ProgramState& state, Shell& shell, qint32 comPort, ResultCode searchState) {
    QString line;
    switch (searchState) {
        case rcOk:
            line = state.Text(QStringLiteral("DongleFound"));
            break;
        case rcDongleNotValid:
            // Only logged: the workflow reports the search's final code itself.
            line = state.Text(QStringLiteral("ErrorDongleNotValid"));
            break;
        case rcSearching: {
            const QString text = state.Text(QStringLiteral("DongleLookingForAtCOM"));
            if (!text.isEmpty()) {
                line = text + QString::number(comPort) + QStringLiteral(" ...");
            }
            break;
        }
        default:
            break;
    }
    if (!line.isEmpty()) {
        shell.Log(line);
    }
    return state.stopRequested;
}

TDongleDriverOpenInfos MakeSearchProgress(ProgramState& state, Shell& shell) {
    return [&state, &shell](qint32 comPort, ResultCode searchState) {
        return SearchProgress(state, shell, comPort, searchState);
    };
}

TDongleDriverSearchReport MakeSearchReport(ProgramState& state, Shell& shell) {
    TDongleDriverSearchReport report;
    // Which device each COMn is, so that a bench of adapters can tell which one failed.
    report.portsListed = [&state, &shell](const PortDirectory& ports) {
        const QString line = PortMessages::ListLine(state.messageLanguage, ports);
        if (!line.isEmpty()) {
            shell.Log(line);
        }
    };
    report.portNotOpened = [&state, &shell](const PortEntry& port, const PortOpenError& failure) {
        const QString line = PortMessages::NotOpenedLine(state.messageLanguage, port, failure);
        if (!line.isEmpty()) {
            shell.Log(line);
        }
    };
    report.portIsUsbBridge = [&state, &shell](const PortEntry& port, const UsbBridge& bridge,
                                              bool directRefused) {
        const QString line =
            PortMessages::BridgeLine(state.messageLanguage, port, bridge, directRefused);
        if (!line.isEmpty()) {
            shell.Log(line);
        }
    };
    // What came back from a port where nothing valid answered tells support the cause: an echo,
    // the noise of a device at another line rate, a line that went away.
    report.portTried = [&state, &shell](const PortSearchResult& tried) {
        const QString line = PortMessages::VerdictLine(state.messageLanguage, tried);
        if (!line.isEmpty()) {
            shell.Log(line);
        }
    };
    report.stopRequested = [&state] { return state.stopRequested; };
    return report;
}
