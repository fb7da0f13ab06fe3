// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSession.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTextStream>
#include <QUuid>

#include "ActionFrame.h"
#include "Catalogue.h"
#include "CliCommand.h"
#include "CommandReport.h"
#include "DatabaseStore.h"
#include "DevicePort.h"
#include "DisplayWidth.h"
#include "DongleDriver.h"
#include "FileChecks.h"
#include "LogText.h"
#include "PortDirectory.h"
#include "PortMessages.h"
#include "QtEventPump.h"
#include "QtTranslations.h"
#include "ResultTable.h"
#include "SettingsFile.h"
#include "StopSignals.h"
#include "VirtualDevices.h"
#include "ZRC3Driver.h"

namespace {

bool CreateMarker(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

}  // namespace

CliSession::CliSession(QString command, CliSyntax syntax)
    : m_command(std::move(command)),
      m_syntax(std::move(syntax)),
      m_runId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_stationName(QSysInfo::machineHostName()) {}

CliSession::~CliSession() {
    DisarmInterrupt();
    if (m_dongleDriver != nullptr) {
        m_dongleDriver->Close();
    }
}

int CliSession::RequestedLanguage(const QStringList& arguments) {
    // The last --lang counts, as it does for the option parser.
    std::optional<QString> value;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument == QLatin1String("--lang") && i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            value = argument.mid(7);
        }
    }
    return value ? Catalogue::LanguageOfCode(*value).value_or(1) : 1;
}

std::optional<int> CliSession::Parse(const QStringList& arguments) {
    // Known before the parser runs, so that even its complaints come in the language asked for.
    m_language = RequestedLanguage(arguments);
    // The parser only parses; HelpText says what the command takes.
    const QCommandLineOption help = m_parser.addHelpOption();
    for (const CliOption option : m_syntax.options) {
        m_parser.addOption(CliOptions::Make(option, m_language));
    }

    if (!m_parser.parse(arguments)) {
        CliMessage problem = CliMessage::Same(m_parser.errorText());
        if (m_language != 1) {
            // The parser's complaint is Qt's, translated by Qt; the report takes Qt's English
            // words, from the same arguments parsed again without the translation.
            UseQtTranslations(1);
            m_parser.parse(arguments);
            problem.english = m_parser.errorText();
            UseQtTranslations(m_language);
        }
        return UsageError(problem);
    }
    // A console program has none of Qt's window options: --help-all shows the same help.
    if (m_parser.isSet(help) || m_parser.isSet(QStringLiteral("help-all"))) {
        if (CommandReport* report = CommandReport::Current()) {
            report->Suppress();
        }
        QTextStream(stdout) << HelpText();
        return 0;
    }
    // The language first: every other problem is said in it.
    if (m_syntax.options.contains(CliOption::Lang) &&
        !Catalogue::LanguageOfCode(value(CliOption::Lang))) {
        const Catalogue& catalogue = Catalogue::Builtin();
        CliMessage problem = Message("CliLangValues");
        problem.shown = problem.shown.arg(catalogue.LanguageChoice(m_language));
        problem.english = problem.english.arg(catalogue.LanguageChoice(1));
        return UsageError(problem);
    }
    m_files = m_parser.positionalArguments();
    const qsizetype wanted = m_syntax.arguments.size();
    if (wanted == 0 && !m_files.isEmpty()) {
        return UsageError(Message(m_syntax.noArgumentsKey));
    }
    if (m_syntax.argumentOptional && m_files.size() > 1) {
        return UsageError(Message("CliExpectsAtMostOneFile"));
    }
    if (wanted > 0 && !(m_syntax.argumentOptional && m_files.isEmpty()) &&
        (m_files.size() != wanted || m_files.contains(QString()))) {
        return UsageError(Message(wanted == 1 ? "CliExpectsOneFile" : "CliExpectsTwoFiles"));
    }
    return std::nullopt;
}

bool CliSession::isSet(CliOption option) const {
    // A name the command does not take would only earn a warning from the parser.
    return m_syntax.options.contains(option) && m_parser.isSet(CliOptions::Name(option));
}

QString CliSession::value(CliOption option) const {
    return m_syntax.options.contains(option) ? m_parser.value(CliOptions::Name(option)) : QString();
}

QStringList CliSession::values(CliOption option) const {
    return m_syntax.options.contains(option) ? m_parser.values(CliOptions::Name(option))
                                             : QStringList();
}

QString CliSession::HelpText() const {
    // Laid out here rather than by the option parser, which counts characters where a terminal
    // counts columns and names options the parser offers but a console program does not have.
    constexpr int kWidth = 80;
    constexpr int kWidestTerm = 24;
    QString usage = JoinSentences(Text("CliHelpUsage"), QStringLiteral("marquell-cli ")) +
                    m_command + u' ' + Text("CliHelpOptionsSlot");
    QList<std::pair<QString, QString>> arguments;
    for (const CliSyntax::Argument& argument : m_syntax.arguments) {
        usage += m_syntax.argumentOptional
                     ? QStringLiteral(" [%1]").arg(QLatin1String(argument.name))
                     : u' ' + QLatin1String(argument.name);
        arguments.append({QLatin1String(argument.name), Text(argument.descriptionKey)});
    }
    QString text = usage + u'\n';
    if (m_syntax.descriptionKey != nullptr) {
        text += WrapToWidth(Text(m_syntax.descriptionKey), kWidth).join(u'\n') + u'\n';
    }
    QList<std::pair<QString, QString>> options{
        {QStringLiteral("-h, --help"), Text("CliOptionHelp")}};
    for (const CliOption option : m_syntax.options) {
        options.append({CliOptions::HelpTerm(option, m_language),
                        CliOptions::Description(option, m_language)});
    }
    text += u'\n' + Text("CliHelpOptions") + u'\n' + TermList(options, 2, kWidestTerm, kWidth);
    if (!arguments.isEmpty()) {
        text +=
            u'\n' + Text("CliHelpArguments") + u'\n' + TermList(arguments, 2, kWidestTerm, kWidth);
    }
    return text;
}

int CliSession::UsageError(const CliMessage& problem) const {
    if (CommandReport* report = CommandReport::Current()) {
        report->SetUsageError(problem.english);
    }
    QTextStream(stderr) << "marquell-cli " << m_command << ": " << EscapeControls(problem.shown)
                        << "\n\n"
                        << HelpText();
    return kUsageError;
}

bool CliSession::SetupError(const CliMessage& problem) const {
    if (CommandReport* report = CommandReport::Current()) {
        report->SetUsageError(problem.english);
    }
    QTextStream(stderr) << "marquell-cli " << m_command << ": " << EscapeControls(problem.shown)
                        << "\n";
    return false;
}

QString CliSession::Text(const char* key) const {
    return Catalogue::Builtin().Text(QLatin1String(key), m_language);
}

CliMessage CliSession::Message(const char* key) const {
    return CliMessage::Of(key, m_language);
}

bool CliSession::Setup() {
    // The port list of the search: only the --port device as COM1, or what MARQUELL_PORTS or the
    // system offers.
    std::function<PortDirectory()> directory;
    if (isSet(CliOption::Port)) {
        QString device = value(CliOption::Port);
        const QRegularExpressionMatch com =
            QRegularExpression(QStringLiteral("^COM([0-9]+)$"),
                               QRegularExpression::CaseInsensitiveOption)
                .match(device);
        if (com.hasMatch()) {
            const std::optional<PortEntry> entry =
                PortDirectory::FromEnvironment().Find(com.captured(1).toInt());
            if (!entry) {
                return SetupError(CliMessage::Same(device) + Message("CliNotAPort"));
            }
            device = entry->device;
        }
        if (PortDirectory::NamesNoDevice(device)) {
            return SetupError(Message("CliPortNeedsDevice"));
        }
        directory = [device]() { return PortDirectory::FromList({device}); };
        m_portArgument = device;
    }

    if (isSet(CliOption::OnResult)) {
        const std::optional<QStringList> command = ResultHook::Split(value(CliOption::OnResult));
        if (!command || command->isEmpty()) {
            UsageError(Message(command ? "CliOnResultEmpty" : "CliOnResultQuote"));
            return false;
        }
        bool number = false;
        const int seconds = value(CliOption::OnResultTimeout).toInt(&number);
        if (!number || seconds < 1 || seconds > 3600) {
            UsageError(Message("CliOnResultTimeoutValues"));
            return false;
        }
        m_hook = std::make_unique<ResultHook>(
            *command, seconds * 1000,
            [this](const char* key, const QString& detail) { m_console.Log(Text(key) + detail); });
    }
    if (isSet(CliOption::Log)) {
        const QString path = value(CliOption::Log);
        if (isSet(CliOption::Json) && IsStandardOutput(path)) {
            return SetupError(Message("CliJsonOwnsStdout") + path);
        }
        QString reason;
        if (!m_log.Open(path, &reason)) {
            return SetupError(Message("CliCannotOpenLog") + path + QStringLiteral(": ") + reason);
        }
        m_log.device = [this]() { return Device(); };
        m_console.log = &m_log;
    }
    if (isSet(CliOption::Records)) {
        const QString target = value(CliOption::Records);
        RecordStore::Problem problem = RecordStore::Problem::None;
        QString reason;
        if (RecordTarget::HasPassword(target)) {
            // Every user of the machine can read a command line.
            m_console.Log(Text("RecordsPasswordVisible"));
        }
        m_records = RecordStore::Open(
            target, m_runId, &problem, &reason,
            [this](const char* key, const QString& detail) { m_console.Log(Text(key) + detail); });
        if (problem == RecordStore::Problem::Usage) {
            UsageError(Message("CliRecordsTakesFile") + CliMessage::Same(reason));
            return false;
        }
        if (m_records == nullptr) {
            return SetupError(Message("CliCannotOpenRecords") + reason);
        }
    }
    m_json = isSet(CliOption::Json);

    m_programDirectory.emplace();
    if (!m_programDirectory->isValid()) {
        return SetupError(Message("CliNoTemporaryFolder"));
    }
    m_addresses = isSet(CliOption::Addresses);
    const QString folder = m_programDirectory->path() + u'/';
    if (m_addresses && !CreateMarker(folder + QStringLiteral("AddressWin.txt"))) {
        return SetupError(Message("CliCannotCreateFileIn") + folder);
    }

    const Settings settings = DefaultSettings();
    m_state.programDirectory = folder;
    m_state.lastSaveFileName = settings.lastSaveFileName;
    m_state.lastOpenFileName = settings.lastOpenFileName;
    m_state.activeLanguage = m_language;
    m_state.messageLanguage = m_language;
    m_state.savedComPort = settings.savedComPort;
    m_state.defaultProgramAndVerify = (settings.optionBits & kOptionProgramAndVerify) != 0;
    m_state.listAllProgramVersions =
        (settings.optionBits & kOptionListAllVersions) != 0 || isSet(CliOption::AllVersions);
    m_state.connectorSearch = true;
    m_state.directSearch = true;
    m_state.eraseAll = false;

    m_shell.assumeYes = isSet(CliOption::Yes);
    m_shell.language = m_language;
    m_console.language = m_language;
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

QJsonValue CliSession::RecordsReport() {
    if (m_records == nullptr) {
        return QJsonValue::Null;
    }
    QJsonObject report{{QStringLiteral("kind"), m_records->Kind()},
                       {QStringLiteral("target"), m_records->Target()},
                       {QStringLiteral("written"), m_records->added()}};
    if (!m_records->spool().isEmpty()) {
        // Once a run recorded, what still waits for the database is tried once more.
        if (m_records->added() > 0) {
            m_records->Settle();
        }
        report[QStringLiteral("spool")] = m_records->spool();
        report[QStringLiteral("waiting")] = m_records->waiting();
    }
    return report;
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

const QList<PortSearchResult>* CliSession::LastSearch() const {
    if (m_state.controlDriver != nullptr) {
        return &m_state.controlDriver->LastSearch();
    }
    if (m_dongleDriver != nullptr) {
        return &m_dongleDriver->LastSearch();
    }
    return nullptr;
}

QString CliSession::PortOpenProblem() const {
    const QList<PortSearchResult>* ports = LastSearch();
    if (m_portArgument.isEmpty() || ports == nullptr) {
        return {};
    }
    for (const PortSearchResult& port : *ports) {
        if (port.failure.Failed()) {
            // The system's own words where it gave some, as a script compares them with errno's.
            const QString reason = port.failure.systemReason.isEmpty()
                                       ? PortMessages::Cause(1, port.failure, false)
                                       : port.failure.systemReason;
            return port.entry.device + QStringLiteral(": ") + reason;
        }
    }
    return {};
}

void CliSession::LogFailedSearch() {
    // A script's log is read after the fact, often of a bench with several adapters: one line
    // says what each port gave, when the search found nothing to work with.
    const QList<PortSearchResult>* ports = LastSearch();
    if (ports == nullptr || ports->isEmpty()) {
        return;
    }
    if (m_state.controlDriver != nullptr) {
        const bool found = std::any_of(ports->begin(), ports->end(), [](const PortSearchResult& p) {
            return !p.failure.Failed() && p.result == rcOk;
        });
        if (found) {
            // A later step may still fail; its error then tells at which rate the control
            // answered, and which it tried before.
            if (CommandReport* report = CommandReport::Current()) {
                report->SetSearch(SearchObject(*ports));
            }
            return;
        }
    } else {
        const ResultCode result = m_dongleDriver->LastSearchResult();
        if (result != rcDongleNotFound && result != rcDongleNotConnected) {
            return;
        }
    }
    const QString line = PortMessages::SearchSummaryLine(m_state.messageLanguage, *ports);
    if (!line.isEmpty()) {
        m_console.Log(line);
    }
    if (CommandReport* report = CommandReport::Current()) {
        report->SetSearch(SearchObject(*ports));
    }
}

QJsonObject CliSession::SearchObject(const QList<PortSearchResult>& ports) {
    constexpr int kEnglish = 1;
    QJsonArray list;
    for (const PortSearchResult& port : ports) {
        QJsonArray rates;
        for (const qint32 rate : port.rates) {
            rates.append(rate);
        }
        const bool opened = !port.failure.Failed();
        list.append(QJsonObject{
            {QStringLiteral("number"), port.entry.number},
            {QStringLiteral("device"), port.entry.device},
            {QStringLiteral("verdict"), QLatin1String(VerdictName(port.verdict))},
            {QStringLiteral("words"), PortMessages::Verdict(kEnglish, port)},
            {QStringLiteral("heard"), PortMessages::HexList(port.heard)},
            {QStringLiteral("result"), opened ? QJsonValue(port.result) : QJsonValue()},
            {QStringLiteral("rates"), rates},
            {QStringLiteral("answeredRate"),
             port.answeredRate != 0 ? QJsonValue(port.answeredRate) : QJsonValue()},
        });
    }
    return QJsonObject{
        {QStringLiteral("summary"), PortMessages::SearchSummaryLine(kEnglish, ports)},
        {QStringLiteral("ports"), list},
    };
}

void CliSession::ArmInterrupt() {
    const int requests = StopSignals::Arm();
    if (requests < 0) {
        return;
    }
    m_interruptNotifier = std::make_unique<QSocketNotifier>(requests, QSocketNotifier::Read);
    QObject::connect(m_interruptNotifier.get(), &QSocketNotifier::activated, [this]() {
        for (qsizetype n = StopSignals::Take().size(); n > 0; --n) {
            OnStopRequest();
        }
    });
}

void CliSession::OnStopRequest() {
    ++m_stopRequests;
    m_interrupted = true;
    if (m_stopRequests == 1 && m_dongleInHand) {
        // The dongle in hand is finished and recorded; the station ends after it.
        m_console.Log(Text("StationFinishing"));
        return;
    }
    m_state.stopRequested = true;
    if (m_stopRequests == 1) {
        m_console.Log(Text("CliStopping"));
        return;
    }
    // Asked again: the page in hand is not waited for either.
    if (m_pump != nullptr) {
        m_pump->StopWaiting();
    }
    m_console.Log(Text(m_dongleInHand ? "StationStoppingNow" : "CliStoppingNow"));
}

void CliSession::DisarmInterrupt() {
    if (m_interruptNotifier == nullptr) {
        return;
    }
    StopSignals::Disarm();
    m_interruptNotifier.reset();
}

int CliSession::ExitStatus(const DongleOutcome& outcome) {
    return ConsoleExitStatus(EndResult(outcome));
}
