// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineParser>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "CliMessage.h"
#include "CliOptions.h"
#include "DongleWorkflows.h"
#include "PortDirectory.h"
#include "ProductionShell.h"
#include "ProgramState.h"
#include "RecordStore.h"
#include "ResultHook.h"
#include "RunLog.h"
#include "TerminalShell.h"

class DevicePort;
class EventPump;
class QSocketNotifier;
class SerialPort;
class TDongleDriver;

// What a command's command line looks like: its description for --help, the options it takes from
// the shared table (in the order --help lists them), and its arguments.
struct CliSyntax {
    struct Argument {
        const char* name;            // "FILE", as --help and the usage line show it
        const char* descriptionKey;  // the catalogue's description for --help
    };
    const char* descriptionKey = nullptr;
    QList<CliOption> options;
    // Exactly these arguments; none: "takes no FILE", or `noArgumentsKey`'s words.
    QList<Argument> arguments;
    const char* noArgumentsKey = "CliTakesNoFile";
    // The one argument may be left out (the usage line shows it in brackets).
    bool argumentOptional = false;
};

// What every command of marquell-cli shares. Its command line: the options from the shared table,
// the same usage line ("marquell-cli <command> [options] FILE"), --help and --help-all, --lang
// (checked first, as everything else is said in it), and the same usage errors, printed in the
// --lang language and given to the JSON report in English. For the commands that reach a device,
// Setup adds the program-wide state with the settings file's defaults (the console never reads or
// writes Marquell.ini), the event pump, the dongle driver on a device port, the "sim:" devices,
// and the stop requests (Ctrl-C, SIGTERM, SIGHUP; see RunAction).
//
// The session's program folder is a private temporary folder; of the desktop program's marker
// files it holds AddressWin.txt with --addresses. What the dialogs ask for in the window (the
// write's actions, the amount to read) a command gives its workflow as the options chose it.
class CliSession {
public:
    // `command` names the command in messages ("read").
    CliSession(QString command, CliSyntax syntax);
    ~CliSession();

    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Parses the command line (`arguments` starts with "marquell-cli <command>"). Returns the exit
    // status when the command ends here: 0 after printing the help, kUsageError after printing
    // what is wrong; nothing when the command goes on.
    std::optional<int> Parse(const QStringList& arguments);

    bool isSet(CliOption option) const;
    QString value(CliOption option) const;
    QStringList values(CliOption option) const;
    // The arguments, as many as the syntax names.
    const QStringList& files() const { return m_files; }
    // The --lang language (1 English, 2 Deutsch, 3 Chinese), from Parse on.
    int language() const { return m_language; }

    // Prints a usage error and the command's help to stderr; returns kUsageError.
    int UsageError(const CliMessage& problem) const;

    // The language that --lang names among `arguments` (1 English when it is absent or names
    // none), found before any parser runs.
    static int RequestedLanguage(const QStringList& arguments);
    // A text of the catalogue in the command's language.
    QString Text(const char* key) const;
    // The same with its English words, for a usage error.
    CliMessage Message(const char* key) const;

    // Builds state, pump and driver from the parsed options. False after printing the problem to
    // stderr: the command then exits with kUsageError.
    bool Setup();

    // Whether headers are shown with their block lines and data pointers (AddressWin.txt).
    bool addresses() const { return m_addresses; }
    ProgramState& state() { return m_state; }
    // The terminal shell, for what a command sets on it (questions, headers, actions).
    TerminalShell& shell() { return m_shell; }
    // The shell the workflows run through: the terminal shell with the --log file and the
    // progress lines of a run without a terminal.
    ProductionShell& console() { return m_console; }
    // --json was given: stdout carries the report alone.
    bool json() const { return m_json; }
    RunLog& log() { return m_log; }
    // The --records store; null without --records.
    RecordStore* records() { return m_records.get(); }
    // The --on-result command; null without --on-result.
    ResultHook* hook() { return m_hook.get(); }
    // Where this run's records went, for the JSON report: {"kind", "target", "written"}, for a
    // database also "spool" and "waiting", or null without --records. After the run recorded,
    // the records that wait for a database are tried once more first.
    QJsonValue RecordsReport();
    // What the records say about this run: its id (one per process), the machine it runs on and
    // the command ("write").
    const QString& runId() const { return m_runId; }
    const QString& stationName() const { return m_stationName; }
    const QString& command() const { return m_command; }
    EventPump& pump() { return *m_pump; }
    // The port list the searches use (empty: the driver's default, MARQUELL_PORTS or the system).
    const std::function<PortDirectory()>& directory() const { return m_directory; }

    // Runs `action` inside the action frame with the stop requests armed: Ctrl-C, SIGTERM and
    // SIGHUP. The first raises the stop flag (the workflow ends after the page or block in hand),
    // the second stops every wait at once, the third ends the process (StopSignals).
    void RunAction(const std::function<void()>& action);
    // A station finishes the dongle in hand: while one is, the first request leaves the stop flag
    // down and only ends the station after that dongle; the second stops the dongle too.
    void SetDongleInHand(bool inHand) { m_dongleInHand = inHand; }
    // Whether a stop was requested since Setup (the frame lowers the stop flag after each action;
    // this stays).
    bool interrupted() const { return m_interrupted; }
    // How many stop requests came.
    int stopRequests() const { return m_stopRequests; }

    // A port for a driver of the command; the session remembers the last one made, so that the
    // records name the device it opened.
    std::unique_ptr<SerialPort> MakePort();
    // The device the port made last opened (or tried) last; the --port device before that.
    QString Device() const;
    // The --port device as given (empty without --port).
    const QString& portArgument() const { return m_portArgument; }
    // Why the --port device could not be opened in the last search, in English as the JSON
    // report keeps it ("/dev/ttyUSB3: Permission denied"); empty when it opened or was not tried.
    QString PortOpenProblem() const;

    // Exit status of a dongle workflow: 0 when the action ran to its end; otherwise the code of
    // what ended it (EndResult).
    static int ExitStatus(const DongleOutcome& outcome);

private:
    QString HelpText() const;
    // Fails Setup with `problem` (no help: the command line was fine).
    bool SetupError(const CliMessage& problem) const;
    void ArmInterrupt();
    void DisarmInterrupt();
    void OnStopRequest();
    // The ports the last search of the command's driver tried; null before any search.
    const QList<PortSearchResult>* LastSearch() const;
    // A search's ports as the JSON report gives them (error.search).
    static QJsonObject SearchObject(const QList<PortSearchResult>& ports);
    // After an action whose search found nothing: one line of what each port gave.
    void LogFailedSearch();

    QString m_command;
    CliSyntax m_syntax;
    int m_language = 1;
    QCommandLineParser m_parser;
    QStringList m_files;
    bool m_addresses = false;

    std::optional<QTemporaryDir> m_programDirectory;
    ProgramState m_state;
    TerminalShell m_shell;
    ProductionShell m_console{m_shell};
    RunLog m_log;
    std::unique_ptr<RecordStore> m_records;
    QString m_runId;
    QString m_stationName;
    bool m_json = false;
    bool m_interrupted = false;
    bool m_dongleInHand = false;
    int m_stopRequests = 0;
    QString m_portArgument;
    DevicePort* m_port = nullptr;
    std::unique_ptr<EventPump> m_pump;
    std::unique_ptr<TDongleDriver> m_dongleDriver;
    std::function<PortDirectory()> m_directory;
    std::unique_ptr<QSocketNotifier> m_interruptNotifier;
    // Last, so that it is waited for first when the session ends.
    std::unique_ptr<ResultHook> m_hook;
};
