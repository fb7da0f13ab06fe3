// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>
#include <atomic>

#include "ActionFrame.h"
#include "Catalogue.h"
#include "CliCommand.h"
#include "CommandReport.h"
#include "DevicePort.h"
#include "DongleDriver.h"
#include "PortDirectory.h"
#include "PortMessages.h"
#include "QtEventPump.h"
#include "SettingsFile.h"
#include "VirtualDevices.h"
#include "ZRC3Driver.h"

namespace {

// Ctrl-C: the handler may only touch these. The first interrupt wakes the event loop through the
// pipe (the stop flag is raised there, on the program's one thread); the second ends the process
// at once, because a program that does not stop when asked twice must not keep the terminal.
int gInterruptPipe[2] = {-1, -1};
std::atomic<int> gInterrupts{0};

constexpr int kExitInterrupted = 130;

void OnInterrupt(int) {
    if (gInterrupts.fetch_add(1) >= 1) {
        static const char kNewline = '\n';
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &kNewline, 1);
        ::_exit(kExitInterrupted);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gInterruptPipe[1], &byte, 1);
}

QString CatalogueText(const char* key, int language) {
    return Catalogue::Builtin().Text(QLatin1String(key), language);
}

std::optional<int> LanguageNumber(const QString& name) {
    if (name == QLatin1String("en")) {
        return 1;
    }
    if (name == QLatin1String("de")) {
        return 2;
    }
    if (name == QLatin1String("zh")) {
        return 3;
    }
    return std::nullopt;
}

bool CreateMarker(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

}  // namespace

CliSession::CliSession(QString command)
    : m_command(std::move(command)),
      m_portOption(QStringLiteral("port"),
                   QStringLiteral("Search only this port: a device path, COMn (the n-th serial "
                                  "port of the system), usb:SERIAL (the USB adapter with that "
                                  "serial number) or a sim: device. ostrabox: before it marks "
                                  "a port of an Ostrabox (the control is searched at 125000 "
                                  "baud first there)."),
                   QStringLiteral("P")),
      m_yesOption(QStringLiteral("yes"), QStringLiteral("Answer every question with OK or Yes.")),
      m_langOption(QStringLiteral("lang"),
                   QStringLiteral("Language of the messages: en, de or zh (default en)."),
                   QStringLiteral("language"), QStringLiteral("en")),
      m_jsonOption(JsonOption()),
      m_logOption(LogOption()) {}

CliSession::~CliSession() {
    DisarmInterrupt();
    if (m_dongleDriver != nullptr) {
        m_dongleDriver->Close();
    }
}

void CliSession::AddCommonOptions(QCommandLineParser& parser) {
    parser.addOptions({m_portOption, m_yesOption, m_langOption, m_jsonOption, m_logOption});
}

void CliSession::AddHeaderOptions(QCommandLineParser& parser, bool allVersions) {
    parser.addOption(AddressesOption());
    m_hasAddressesOption = true;
    if (allVersions) {
        parser.addOption(AllVersionsOption());
        m_hasAllVersionsOption = true;
    }
}

QCommandLineOption CliSession::AddressesOption() {
    return QCommandLineOption(
        QStringLiteral("addresses"),
        QStringLiteral("Add the block lines and the data pointers, as with AddressWin.txt."));
}

QCommandLineOption CliSession::AllVersionsOption() {
    return QCommandLineOption(
        QStringLiteral("all-versions"),
        QStringLiteral("List every program version of the header (option bit 7)."));
}

QCommandLineOption CliSession::JsonOption() {
    return QCommandLineOption(QStringLiteral("json"),
                              QStringLiteral("Print one JSON object on stdout, whatever the "
                                             "outcome (see docs/json.md)."));
}

QCommandLineOption CliSession::LogOption() {
    return QCommandLineOption(QStringLiteral("log"),
                              QStringLiteral("Append every log line with its time and port, and "
                                             "a result record, to FILE."),
                              QStringLiteral("FILE"));
}

int CliSession::RequestedLanguage(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            break;
        }
        QString value;
        if (argument == QLatin1String("--lang") && i + 1 < arguments.size()) {
            value = arguments.at(i + 1);
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            value = argument.mid(7);
        } else {
            continue;
        }
        return LanguageNumber(value).value_or(1);
    }
    return 1;
}

std::optional<int> CliSession::ParseArguments(QCommandLineParser& parser,
                                              const QCommandLineOption& help,
                                              const QStringList& arguments, int fileCount) {
    // Known before the parser runs, so that even its complaints come in the language asked for.
    m_language = RequestedLanguage(arguments);
    if (!parser.parse(arguments)) {
        return UsageError(parser, parser.errorText());
    }
    if (parser.isSet(help)) {
        if (CommandReport* report = CommandReport::Current()) {
            report->Suppress();
        }
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (fileCount == 0 && !files.isEmpty()) {
        return UsageError(parser, Text("CliTakesNoFile"));
    }
    if (fileCount == 1 && (files.size() != 1 || files.first().isEmpty())) {
        return UsageError(parser, Text("CliExpectsOneFile"));
    }
    return std::nullopt;
}

int CliSession::UsageError(const QCommandLineParser& parser, const QString& problem) const {
    if (CommandReport* report = CommandReport::Current()) {
        report->SetUsageError(problem);
    }
    QTextStream err(stderr);
    err << "marquell-cli " << m_command << ": " << problem << "\n\n" << parser.helpText();
    return kUsageError;
}

QString CliSession::Text(const char* key) const {
    return CatalogueText(key, m_language);
}

bool CliSession::Setup(const QCommandLineParser& parser, const Markers& markers) {
    QTextStream err(stderr);
    const auto fail = [&](const QString& problem) {
        if (CommandReport* report = CommandReport::Current()) {
            report->SetUsageError(problem);
        }
        err << "marquell-cli " << m_command << ": " << problem << "\n";
        return false;
    };

    const std::optional<int> language = LanguageNumber(parser.value(m_langOption));
    if (!language) {
        return fail(Text("CliLangValues"));
    }
    m_language = *language;

    // The port list of the search: only the --port device as COM1, or what MARQUELL_PORTS or the
    // system offers.
    std::function<PortDirectory()> directory;
    if (parser.isSet(m_portOption)) {
        QString device = parser.value(m_portOption);
        const QRegularExpressionMatch com =
            QRegularExpression(QStringLiteral("^COM([0-9]+)$"),
                               QRegularExpression::CaseInsensitiveOption)
                .match(device);
        if (com.hasMatch()) {
            const std::optional<PortEntry> entry =
                PortDirectory::FromEnvironment().Find(com.captured(1).toInt());
            if (!entry) {
                return fail(device + Text("CliNotAPort"));
            }
            device = entry->device;
        }
        if (device.isEmpty()) {
            return fail(Text("CliPortNeedsDevice"));
        }
        directory = [device]() { return PortDirectory::FromList({device}); };
        m_portArgument = device;
    }

    if (parser.isSet(m_logOption)) {
        QString reason;
        if (!m_log.Open(parser.value(m_logOption), &reason)) {
            return fail(QStringLiteral("cannot open the log file ") + parser.value(m_logOption) +
                        QStringLiteral(": ") + reason);
        }
        m_log.device = [this]() { return Device(); };
        m_console.log = &m_log;
    }
    m_json = parser.isSet(m_jsonOption);

    if (!m_programDirectory.isValid()) {
        return fail(Text("CliNoTemporaryFolder"));
    }
    m_addresses = m_hasAddressesOption && parser.isSet(QStringLiteral("addresses"));
    const QString folder = m_programDirectory.path() + u'/';
    if ((markers.actionWin && !CreateMarker(folder + QStringLiteral("ActionWin.txt"))) ||
        (markers.maxAddressWin && !CreateMarker(folder + QStringLiteral("MaxAddressWin.txt"))) ||
        (m_addresses && !CreateMarker(folder + QStringLiteral("AddressWin.txt")))) {
        return fail(Text("CliCannotCreateFileIn") + folder);
    }

    const Settings settings = DefaultSettings();
    m_state.programDirectory = folder;
    m_state.lastSaveFileName = settings.lastSaveFileName;
    m_state.lastOpenFileName = settings.lastOpenFileName;
    m_state.activeLanguage = *language;
    m_state.messageLanguage = *language;
    m_state.savedComPort = settings.savedComPort;
    m_state.defaultProgramAndVerify = (settings.optionBits & kOptionProgramAndVerify) != 0;
    m_state.listAllProgramVersions =
        (settings.optionBits & kOptionListAllVersions) != 0 ||
        (m_hasAllVersionsOption && parser.isSet(QStringLiteral("all-versions")));
    m_state.connectorSearch = true;
    m_state.directSearch = true;
    m_state.eraseAll = false;

    m_shell.assumeYes = parser.isSet(m_yesOption);
    m_shell.language = *language;
    // With --json stdout carries the report alone; the header is in it.
    m_shell.printHeaders = !m_json;

    RegisterVirtualDevices();
    m_pump = std::make_unique<QtEventPump>();
    m_directory = directory;
    m_dongleDriver = std::make_unique<TDongleDriver>(m_state.savedComPort, *m_pump, MakePort(),
                                                     std::move(directory));
    m_dongleDriver->SetDriverTypes(
        static_cast<quint8>((m_state.connectorSearch ? TDongleDriver::kDriverOstrabox : 0) |
                            (m_state.directSearch ? TDongleDriver::kDriverDirect : 0)));
    m_state.pump = m_pump.get();
    m_state.dongleDriver = m_dongleDriver.get();
    return true;
}

void CliSession::RunAction(const std::function<void()>& action) {
    // A station runs each dongle's action inside its own frame; Ctrl-C stays armed for all.
    const bool outermost = m_interruptNotifier == nullptr;
    if (outermost) {
        ArmInterrupt();
    }
    ::RunAction(m_state, m_console, action);
    if (outermost) {
        DisarmInterrupt();
    }
    LogFailedSearch();
}

std::unique_ptr<SerialPort> CliSession::MakePort() {
    auto port = std::make_unique<DevicePort>();
    m_port = port.get();
    return port;
}

QString CliSession::Device() const {
    const QString device = m_port != nullptr ? m_port->Device() : QString();
    return device.isEmpty() ? m_portArgument : device;
}

void CliSession::LogFailedSearch() {
    // A script's log is read after the fact, often of a bench with several adapters: one line
    // says what each port gave, when the search found nothing to work with.
    const QList<PortSearchResult>* ports = nullptr;
    if (m_state.controlDriver != nullptr) {
        ports = &m_state.controlDriver->LastSearch();
        const bool found = std::any_of(ports->begin(), ports->end(), [](const PortSearchResult& p) {
            return !p.failure.Failed() && p.result == rcOk;
        });
        if (found) {
            return;
        }
    } else if (m_dongleDriver != nullptr) {
        const ResultCode result = m_dongleDriver->LastSearchResult();
        if (result != rcDongleNotFound && result != rcDongleNotConnected) {
            return;
        }
        ports = &m_dongleDriver->LastSearch();
    }
    if (ports == nullptr || ports->isEmpty()) {
        return;
    }
    const QString line = PortMessages::SearchSummaryLine(m_state.messageLanguage, *ports);
    if (!line.isEmpty()) {
        m_console.Log(line);
    }
}

void CliSession::ArmInterrupt() {
    if (gInterruptPipe[0] < 0 && ::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gInterruptPipe[0] = gInterruptPipe[1] = -1;
        return;
    }
    gInterrupts = 0;
    m_interruptNotifier =
        std::make_unique<QSocketNotifier>(gInterruptPipe[0], QSocketNotifier::Read);
    QObject::connect(m_interruptNotifier.get(), &QSocketNotifier::activated, [this]() {
        char bytes[16];
        while (::read(gInterruptPipe[0], bytes, sizeof bytes) > 0) {
        }
        m_state.stopRequested = true;
        m_interrupted = true;
        m_console.Log(Text("CliStopping"));
    });

    // No SA_RESTART: a question waiting on the terminal is interrupted and counts as No.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
}

void CliSession::DisarmInterrupt() {
    if (m_interruptNotifier == nullptr) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    m_interruptNotifier.reset();
}

int CliSession::ExitStatus(const DongleOutcome& outcome) {
    if (outcome.result != rcOk) {
        // A search that found no port to try is no success either.
        return outcome.result == rcNoPortTried ? rcDongleNotFound : outcome.result;
    }
    return outcome.completed ? 0 : outcome.unfinished;
}
