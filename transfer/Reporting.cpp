// SPDX-License-Identifier: GPL-3.0-or-later
#include "Reporting.h"

#include "HexText.h"
#include "PortMessages.h"
#include "ProgramState.h"
#include "Shell.h"

QString ResultMessageKey(ResultCode code) {
    switch (code) {
        case rcDongleNotValid:
            return QStringLiteral("ErrorDongleNotValid");
        case rcDongleNotConnected:
            return QStringLiteral("ErrorDongleNotConnected");
        case rcDongleNotFound:
            return QStringLiteral("ErrorDongleNotFound");
        case rcCommandNotSupported:
            return QStringLiteral("ErrorCommandUnsupported");
        case rcCommandOutOfRange:
            return QStringLiteral("ErrorCommandOutOfRange");
        case rcCommandOutOfTime:
            return QStringLiteral("ErrorCommandOutOfTime");
        case rcVerifyNotOK:
        case rcCompareNotOK:  // a failed read-back and a failed compare look the same to the user
            return QStringLiteral("ErrorVerifyNotOK");
        case rcFileNotOpenable:
            return QStringLiteral("ErrorFileNotOpen");
        case rcFileNotReadable:
            return QStringLiteral("ErrorFileNotReadable");
        case rcFileNotWriteable:
            return QStringLiteral("ErrorFileNotWritable");
        case rcBlankCheckNotOK:
            return QStringLiteral("ErrorBlankCheckNotOK");
        default:
            // Success, the search's own states, the stop code (SetIdle logs that one) and
            // whatever else an adapter may send have no message of their own.
            return {};
    }
}

namespace {

// Codes that end an action without an error: success, a search that tried no port (reported by
// the search) and a stop (SetIdle logs it).
bool EndsWithoutError(ResultCode code) {
    return code == rcOk || code == rcNoPortTried || code == rcStopped;
}

}  // namespace

void ReportError(ProgramState& state, Shell& shell, ResultCode code) {
    const QString key = ResultMessageKey(code);
    QString text;
    if (!key.isEmpty()) {
        text = state.Text(key);
    } else if (!EndsWithoutError(code)) {
        // Any other code can only be a status byte the adapter sent where the protocol has none
        // (a busy byte in place of a page's status, a byte of a newer firmware, line noise). The
        // action ends on it, so the user is told which byte it was instead of seeing a bare exit
        // status.
        const QString prefix = state.Text(QStringLiteral("ErrorUnexpectedReply"));
        if (!prefix.isEmpty()) {
            text = prefix + QStringLiteral("0x") + HexByte(code);
        }
    }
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
    report.stopRequested = [&state] { return state.stopRequested; };
    return report;
}
