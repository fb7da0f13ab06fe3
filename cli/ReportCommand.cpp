// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli report: the file a user sends to support. It says what the program, the system and
// the ports are, what one search on each port sent and heard, and nothing else: the user reads it
// before sending it. It is written in English whatever --lang says, so that support reads every
// report in one language; --lang governs the help and the errors.

#include <grp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "CliCommand.h"
#include "CliSession.h"
#include "DevicePort.h"
#include "DongleDriver.h"
#include "FileChecks.h"
#include "MarquellVersion.h"
#include "NoDialogShell.h"
#include "PortDiagnosis.h"
#include "PortDirectory.h"
#include "PortMessages.h"
#include "ProgramDirectory.h"
#include "ProgramState.h"
#include "QtEventPump.h"
#include "ResultCode.h"
#include "Shell.h"
#include "StreamWait.h"
#include "TargetFile.h"
#include "UsbBridge.h"
#include "VirtualDevices.h"
#include "ZRC3Driver.h"

namespace {

// The language value passed wherever PortMessages makes text, so verdicts and access causes come
// out in English as the report promises.
constexpr int kEnglish = 1;
// The trace of one search keeps its first lines: the query, the first replies and the close.
constexpr int kTraceLines = 40;
// The most lines LogTail shows from the end of the log.
constexpr int kLogTailLines = 60;
// A settings or marker file is shown up to this size.
constexpr qint64 kMostShown = 4096;

// The places udev reads rules from.
const char* const kUdevFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                    "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                    "/lib/udev/rules.d"};
// The rule file name that Access looks for in each of kUdevFolders.
const char* const kUdevRule = "70-marquell-ostrabox.rules";

// The lines of the byte trace (the marquell.wire category) while a search runs; every other
// message goes on to the handler before.
QStringList* g_trace = nullptr;
// The handler that was installed before a TraceCapture took over. Messages outside the trace are
// forwarded to it, and it is reinstalled when the capture ends.
QtMessageHandler g_previous = nullptr;

void CollectTrace(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message is kept only while a capture is live and only when its category is marquell.wire.
    // It is then not forwarded, so the trace never reaches the usual output.
    if (g_trace != nullptr && context.category != nullptr &&
        QLatin1String(context.category) == QLatin1String("marquell.wire")) {
        g_trace->append(message);
        return;
    }
    if (g_previous != nullptr) {
        // When there is no previous handler to forward to, the message is dropped.
        g_previous(type, context, message);
    }
}

// Turns the trace on for its lifetime and collects it.
class TraceCapture {
public:
    // g_trace is pointed at m_lines before the handler is installed, so the handler never sees a
    // live capture without a list. Debug output of the category is switched on last.
    TraceCapture() {
        g_trace = &m_lines;
        g_previous = qInstallMessageHandler(CollectTrace);
        QLoggingCategory::setFilterRules(QStringLiteral("marquell.wire.debug=true"));
    }
    // Teardown reverses the constructor: the trace is silenced, the old handler is put back, and
    // the list pointer is cleared.
    ~TraceCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("marquell.wire.debug=false"));
        qInstallMessageHandler(g_previous);
        g_trace = nullptr;
    }
    // Copies are forbidden because g_trace points into this object's m_lines. A copy would leave
    // the global pointing at the original.
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    // The lines since the last call.
    QStringList Take() { return std::exchange(m_lines, {}); }

private:
    QStringList m_lines;
};

// The shell of the searches: their log lines are kept, the question to reset a control is
// answered with OK (the report cannot wait for a hand), nothing else is asked by a search.
class ReportShell : public NoDialogShell {
public:
    QStringList lines;
    void Log(const QString& line) override { lines.append(line); }
    // Questions with Yes and No buttons get Yes, and all others get Ok. A search never waits for a
    // person.
    MessageAnswer Ask(const QString&, const QString&, MessageIcon,
                      MessageButtons buttons) override {
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
};

void Section(QStringList& out, const QString& title) {
    // Every section starts with an empty line and then a "== " title line.
    out << QString() << QStringLiteral("== ") + title;
}

QString Quoted(const QString& text) {
    return u'"' + text + u'"';
}

// A trace cut to its first lines.
void AppendTrace(QStringList& out, const QStringList& trace) {
    // At most kTraceLines lines are shown, each indented. A 55-line trace shows 40 lines and then
    // "… 15 more lines".
    for (int i = 0; i < trace.size() && i < kTraceLines; ++i) {
        out << QStringLiteral("    ") + trace.at(i);
    }
    if (trace.size() > kTraceLines) {
        out << QStringLiteral("    … %1 more lines").arg(trace.size() - kTraceLines);
    }
    // An empty trace still gets a line, so a silent port is visible in the report.
    if (trace.isEmpty()) {
        out << QStringLiteral("    (nothing on the wire)");
    }
}

void Versions(QStringList& out) {
    Section(out, QStringLiteral("Versions"));
    out << QStringLiteral("program: marquell-cli ") + QString::fromLatin1(kMarquellVersionLine);
    // The first value is the Qt the program runs with, the second the Qt it was compiled against;
    // they can differ.
    out << QStringLiteral("Qt: %1 (built with %2)")
               .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    // The system, release, build and machine; the host name stays out.
    utsname system{};
    // If uname fails the kernel line is left out. The node name field is never printed.
    if (::uname(&system) == 0) {
        out << QStringLiteral("kernel: %1 %2 %3 %4")
                   .arg(QString::fromLocal8Bit(system.sysname),
                        QString::fromLocal8Bit(system.release),
                        QString::fromLocal8Bit(system.version),
                        QString::fromLocal8Bit(system.machine));
    }
}

void Ports(QStringList& out, const PortDirectory& directory) {
    Section(out, QStringLiteral("Ports"));
    // The variable's value is quoted so that leading or trailing spaces show.
    out << QStringLiteral("MARQUELL_PORTS: ") +
               (qEnvironmentVariableIsSet("MARQUELL_PORTS")
                    ? Quoted(qEnvironmentVariable("MARQUELL_PORTS"))
                    : QStringLiteral("not set (the system's serial devices)"));
    if (directory.Entries().isEmpty()) {
        out << QStringLiteral("no ports");
    }
    for (const PortEntry& entry : directory.Entries()) {
        out << PortMessages::Name(entry) +
                   (entry.ostrabox ? QStringLiteral(", marked as an Ostrabox") : QString());
        // Virtual devices have no file, USB bridge or access to check, so only the name and this
        // line are shown.
        if (DevicePort::IsVirtual(entry.device)) {
            out << QStringLiteral("  a virtual device");
            continue;
        }
        // The canonical path resolves links and is empty when the device is missing. It is shown
        // only when it differs from the listed device name.
        const QString real = QFileInfo(entry.device).canonicalFilePath();
        if (!real.isEmpty() && real != entry.device) {
            out << QStringLiteral("  device: ") + real;
        }
        out << QStringLiteral("  USB: ") +
                   (entry.usbId.isEmpty() ? QStringLiteral("none known") : entry.usbId) +
                   QStringLiteral(", serial number: ") +
                   (entry.serialNumber.isEmpty() ? QStringLiteral("none known")
                                                 : entry.serialNumber) +
                   (entry.description.isEmpty()
                        ? QString()
                        : QStringLiteral(", product: ") + Quoted(entry.description));
        const UsbBridge bridge = UsbBridge::FromSysfs(entry.device);
        if (bridge.present) {
            // A negative latency timer means sysfs did not give one.
            out << QStringLiteral("  kernel driver: ") + bridge.driver +
                       QStringLiteral(", latency timer: ") +
                       (bridge.latencyTimerMs < 0
                            ? QStringLiteral("not told")
                            : QStringLiteral("%1 ms").arg(bridge.latencyTimerMs)) +
                       QStringLiteral(", modem status: ") +
                       (bridge.statusCached
                            ? QStringLiteral("reported every %1 us").arg(bridge.statusIntervalUs)
                            : QStringLiteral("read on demand"));
        } else {
            out << QStringLiteral(
                "  kernel driver: no USB bridge (a built-in port or a "
                "pseudo-terminal)");
        }
        // The device is probed to open. A failure is described in English in the same wording as
        // elsewhere.
        const PortOpenError error = PortDiagnosis::Probe(entry.device);
        out << QStringLiteral("  access: ") + (error.Failed()
                                                   ? PortMessages::Cause(kEnglish, error, false)
                                                   : QStringLiteral("ok"));
    }
}

void Access(QStringList& out) {
    Section(out, QStringLiteral("Access"));
    QStringList found;
    // Every folder is checked, and every copy of the rule found is listed, not just the first.
    for (const char* folder : kUdevFolders) {
        const QString path = QString::fromLatin1(folder) + u'/' + QString::fromLatin1(kUdevRule);
        if (QFileInfo::exists(path)) {
            found << path;
        }
    }
    out << QStringLiteral("udev rule: ") +
               (found.isEmpty() ? QStringLiteral("not installed (%1 is in none of the rules "
                                                 "folders)")
                                      .arg(QString::fromLatin1(kUdevRule))
                                : QStringLiteral("installed: ") + found.join(QStringLiteral(", ")));
    // The groups of this process, which are what opening a device is checked against (a group
    // joined since the login is not among them yet).
    std::vector<gid_t> ids(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    // The first getgroups call gives the count and the second fills the list. The resize keeps
    // only what was filled, and a failure (-1) becomes an empty list.
    const int count = ::getgroups(static_cast<int>(ids.size()), ids.data());
    ids.resize(static_cast<size_t>(std::max(0, count)));
    // The effective group need not be among the supplementary groups, so it is added in front when
    // missing.
    if (std::find(ids.begin(), ids.end(), ::getegid()) == ids.end()) {
        ids.insert(ids.begin(), ::getegid());
    }
    QStringList names;
    for (const gid_t id : ids) {
        const group* entry = ::getgrgid(id);
        // A group id with no name in the group database is shown as its number.
        names << (entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(id));
    }
    out << QStringLiteral("groups: ") + names.join(QStringLiteral(", "));
}

// The desktop program's folder: that of "marquell" beside this program, or in the build tree's
// app folder.
QString WindowFolder() {
    const QString here = QCoreApplication::applicationDirPath();
    // The folder beside this program is tried first, then the build tree's app folder. If neither
    // holds an executable marquell, this program's own folder is used.
    for (const QString& folder : {here, here + QStringLiteral("/../app")}) {
        if (QFileInfo(folder + QStringLiteral("/marquell")).isExecutable()) {
            return QDir::cleanPath(folder);
        }
    }
    return here;
}

void SettingsFiles(QStringList& out) {
    Section(out, QStringLiteral("Settings of the window"));
    const QString folder = ChooseProgramDirectory(SystemProgramDirectoryContext(WindowFolder()));
    out << QStringLiteral("folder: ") + folder;
    for (const char* name :
         {"Marquell.ini", "ActionWin.txt", "MaxAddressWin.txt", "AddressWin.txt"}) {
        // Each file is reported as absent, as present but unreadable with the error, or as its
        // size and contents.
        const QString path = folder + QString::fromLatin1(name);
        QFile file(path);
        if (!QFileInfo::exists(path)) {
            out << QString::fromLatin1(name) + QStringLiteral(": absent");
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            out << QString::fromLatin1(name) + QStringLiteral(": present, unreadable: ") +
                       file.errorString();
            continue;
        }
        // At most kMostShown bytes are shown, but the size printed is that of the whole file.
        const QByteArray bytes = file.read(kMostShown);
        out << QString::fromLatin1(name) + QStringLiteral(": present, %1 bytes").arg(file.size()) +
                   (bytes.isEmpty() ? QString() : QStringLiteral(":"));
        for (const QString& line :
             QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r?\n")))) {
            if (!line.isEmpty()) {
                out << QStringLiteral("  | ") + line;
            }
        }
    }
}

// One dongle search and one control search on each port, alone, with their traces; the verdicts
// are gathered for the summary.
void Searches(QStringList& out, QStringList& verdicts, const PortDirectory& directory) {
    Section(out, QStringLiteral("One search on each port"));
    if (directory.Entries().isEmpty()) {
        out << QStringLiteral("no ports");
    }
    // One event pump, one trace capture and one program state serve every port's searches.
    QtEventPump pump;
    TraceCapture trace;
    ProgramState state;
    state.pump = &pump;
    for (const PortEntry& entry : directory.Entries()) {
        // Each driver gets a directory holding only this entry, so its search touches this port
        // alone.
        const auto only = [entry]() { return PortDirectory::FromEntries({entry}); };
        out << PortMessages::Name(entry);
        QStringList said;

        TDongleDriver dongle(entry.number, pump, std::make_unique<DevicePort>(), only);
        dongle.SetDriverTypes(TDongleDriver::kDriverOstrabox | TDongleDriver::kDriverDirect);
        // Taking the trace before the search throws away any earlier lines. The Take after Close
        // then holds exactly this search.
        trace.Take();
        // The callback returns false for every code it is given.
        dongle.Open([](qint32, ResultCode) { return false; });
        dongle.Close();
        const QStringList dongleTrace = trace.Take();
        QString dongleVerdict = QStringLiteral("not tried");
        if (!dongle.LastSearch().isEmpty()) {
            const PortSearchResult& tried = dongle.LastSearch().constLast();
            dongleVerdict = PortMessages::Verdict(kEnglish, tried);
            // Successful results are given plainer wording. Every other result keeps the English
            // verdict from PortMessages.
            if (tried.result == rcOk && tried.verdict == PortVerdict::Ostrabox) {
                dongleVerdict = QStringLiteral("an Ostrabox with a dongle");
            } else if (tried.result == rcOk && tried.verdict == PortVerdict::Dongle) {
                dongleVerdict = QStringLiteral("a directly wired dongle");
            }
        }
        out << QStringLiteral("  dongle search (Ostrabox, then a directly wired dongle): ") +
                   dongleVerdict;
        AppendTrace(out, dongleTrace);

        ReportShell shell;
        TZRC3Driver control(entry.number, pump, std::make_unique<DevicePort>(), only);
        // The control search starts with an empty trace, because the dongle's lines were taken at
        // 577. The Take after Close therefore holds only the control search.
        control.Open(shell, state);
        control.Close();
        const QStringList controlTrace = trace.Take();
        QString controlVerdict = QStringLiteral("not tried");
        if (!control.LastSearch().isEmpty()) {
            controlVerdict = PortMessages::Verdict(kEnglish, control.LastSearch().constLast());
        }
        out << QStringLiteral("  control search (handshake at each rate): ") + controlVerdict;
        AppendTrace(out, controlTrace);
        // Each port adds one line to the Verdicts section that RunReport writes after all ports.
        verdicts << PortMessages::Name(entry) + QStringLiteral(": dongle: ") + dongleVerdict +
                        QStringLiteral("; control: ") + controlVerdict;
    }
}

void LogTail(QStringList& out, const QString& path) {
    Section(out, QStringLiteral("Log tail"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out << path + QStringLiteral(": ") + file.errorString();
        return;
    }
    // The whole log is read and split on LF.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A trailing newline would leave an empty last element, which would be counted as a line, so
    // it is removed.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    out << QStringLiteral("%1, last %2 of %3 lines:")
               .arg(path)
               .arg(std::min<qsizetype>(kLogTailLines, lines.size()))
               .arg(lines.size());
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kLogTailLines); i < lines.size();
         ++i) {
        out << QStringLiteral("  | ") + lines.at(i);
    }
}

// The user's home folder, where a path leads through it, is shown as "~".
QString WithoutHome(QString text) {
    const QString home = QDir::cleanPath(QDir::homePath());
    // A home of "/" is skipped, because replacing it would turn every slash into "~".
    if (home.size() > 1) {
        // The form with a slash is replaced first, so "/home/u/x" becomes "~/x" rather than "~/x"
        // built from a separate pass. The bare home, such as a path ending at the home folder, is
        // caught second.
        text.replace(home + u'/', QStringLiteral("~/"));
        text.replace(home, QStringLiteral("~"));
    }
    return text;
}

int RunReport(const QStringList& arguments) {
    CliSyntax syntax{"CliAboutReport",
                     {CliOption::ReportLog, CliOption::Yes, CliOption::Lang},
                     {{"FILE", "CliFileReport"}}};
    // FILE may be left out, in which case the report goes to stdout.
    syntax.argumentOptional = true;
    CliSession session(QStringLiteral("report"), syntax);
    if (const std::optional<int> end = session.Parse(arguments)) {
        return *end;
    }
    const QString target = session.files().isEmpty() ? QString() : session.files().first();
    if (!target.isEmpty()) {
        const QFileInfo info(target);
        // An existing regular file is refused unless --yes is given. Paths that are not regular
        // files go on to CheckTargetFile.
        if (info.exists() && info.isFile() && !session.isSet(CliOption::Yes)) {
            QTextStream(stderr) << "marquell-cli report: " << target << ": "
                                << session.Text("CliReportExists") << "\n";
            return rcFileNotWriteable;
        }
        const QString problem = CheckTargetFile(target);
        if (!problem.isEmpty()) {
            QTextStream(stderr) << "marquell-cli report: " << problem << "\n";
            return rcFileNotWriteable;
        }
    }

    // Virtual devices are registered before the directory is read, so they are listed and searched
    // too.
    RegisterVirtualDevices();
    const PortDirectory directory = PortDirectory::FromEnvironment();
    QStringList out{QStringLiteral("Marquell support report"),
                    QStringLiteral("Written by marquell-cli report. It holds what the sections "
                                   "below name and nothing else; read it before you send it.")};
    Versions(out);
    Ports(out, directory);
    Access(out);
    SettingsFiles(out);
    QStringList verdicts;
    Searches(out, verdicts, directory);
    Section(out, QStringLiteral("Verdicts"));
    out << (verdicts.isEmpty() ? QStringList{QStringLiteral("no ports")} : verdicts);
    if (session.isSet(CliOption::ReportLog)) {
        LogTail(out, session.value(CliOption::ReportLog));
    }
    // Home folders are hidden in the finished text, so every section is covered, the log tail
    // included.
    const QByteArray text = WithoutHome(out.join(u'\n') + u'\n').toUtf8();

    if (target.isEmpty()) {
        QTextStream(stdout) << QString::fromUtf8(text);
        return 0;
    }
    TargetFile file(target, StreamWait{nullptr, nullptr, kStreamSilenceMs});
    // The file is opened for the known size, written, and committed. Any failed step cancels it,
    // and the run exits with rcFileNotWriteable.
    if (!file.Open(text.size()) || !file.Write(text.constData(), text.size()) || !file.Commit()) {
        file.Cancel();
        QTextStream(stderr) << "marquell-cli report: " << target << ": "
                            << session.Text("CliReportNotWritten") << "\n";
        return rcFileNotWriteable;
    }
    // The confirmation goes to stderr, so stdout stays empty when a FILE is given.
    QTextStream(stderr) << session.Text("CliReportWritten") << target << "\n";
    return 0;
}

const CliCommandRegistrar kReportCommand({QStringLiteral("report"), "CliSummaryReport", RunReport});

}  // namespace
