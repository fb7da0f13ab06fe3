// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Gang programming: several dongles at once, one marquell-cli worker process per port (the same
// command with --port, --json and --yes), each worker's stderr passed on line by line under its
// port, and one table at the end: port, device, dongle ID, result, time. With --station every
// worker is a station. Every stop request (Ctrl-C, SIGTERM, SIGHUP) that reaches the gang is
// passed on to each worker once; the workers are in process groups of their own, so nothing
// reaches them twice.
class Gang {
public:
    struct Port {
        QString name;    // as the user gave it, or COMn
        QString device;  // what the worker's --port gets
    };

    // `workerArguments` is the command and its options without the port ("write", "--station",
    // …, FILE); `language` that of the table, which goes to stdout unless that carries JSON.
    Gang(QList<Port> ports, QStringList workerArguments, int language, bool json);

    // Runs every worker to its end. Returns 0 when every dongle succeeded, otherwise the exit
    // status of the first port (in the given order) that failed.
    int Run();

    // One entry per port: {"port", "device", "exitStatus", "report": the worker's JSON or null}.
    QJsonArray Report() const { return m_report; }

private:
    void PrintTable() const;
    // The result column of a failed run: its code and its message.
    QString ResultText(int code, const QJsonObject& run) const;

    QList<Port> m_ports;
    QStringList m_workerArguments;
    int m_language;
    bool m_json;
    QJsonArray m_report;
};
