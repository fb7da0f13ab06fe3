// SPDX-License-Identifier: GPL-3.0-or-later
// A station's soak into PostgreSQL: `marquell-cli write --station --json --log --records
// postgresql://…` against marquell-devsim ostrabox (unpaced, instant erases, its operator plugging
// the next dongle at once and pulling each 150 ms after the adapter fell quiet), 1,000 dongles by
// default: the first three pulled out in the middle of their run, every 97th with a worn cell.
// A PostgreSQL server of its own (tests/records/pg-cluster.sh) is stopped after dongles 300 and
// 650 and started again 50 dongles later. Prints the station's resident memory after 100, 500 and
// the last dongle, then what the database holds of the run (one row per dongle: none missing, none
// doubled), and `marquell-cli records` for the run as text and as CSV.
//
// The count can be given as the first argument (at least 800, default 1000).

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

#include "StationBench.h"

namespace {

// Runs the cluster script with an action and the state file path. It returns an empty string on
// success, or a message when the script exits nonzero or runs past 120 s. Only the start checks
// the message; halt, resume and stop ignore it.
QString Cluster(const QString& action, const QString& state) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(MARQUELL_SOURCE_DIR "/tests/records/pg-cluster.sh"),
                  {action, state});
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        return QStringLiteral("pg-cluster.sh %1 failed").arg(action);
    }
    return {};
}

// Sends the input on standard input and then closes the write channel, so that psql reading its
// script with -f - sees the end of it. It waits up to 300 s and returns only standard output,
// since errors go to the terminal; a failed start or a timeout returns whatever output there is.
QString Run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(300'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A first argument that is not a number gives 0, which the check below refuses.
    const int dongles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1'000;
    // The halts and resumes come after dongles 300, 350, 650 and 700, so any accepted count lets
    // the server come back before the last dongle.
    if (dongles < 800) {
        std::fprintf(stderr, "at least 800 dongles\n");
        return 1;
    }
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prog.dng");
    const QString log = folder.path() + QStringLiteral("/line.log");
    const QString state = folder.path() + QStringLiteral("/postgresql.state");
    if (!folder.isValid() || !StationBench::WriteFile(file, StationBench::ProgramFile(16 * 1024))) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    if (const QString problem = Cluster(QStringLiteral("start"), state); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // If the state file cannot be read, value(0) is an empty string and fails the OK check below.
    QFile stateFile(state);
    stateFile.open(QIODevice::ReadOnly);
    const QStringList cluster = QString::fromUtf8(stateFile.readAll()).split(u'\n');
    if (cluster.value(0) != QLatin1String("OK")) {
        std::fprintf(stderr, "%s\n", qPrintable(cluster.value(0)));
        return 1;
    }
    // User marquell and database records, with the host taken from the second line of the state
    // file.
    const QString target =
        QStringLiteral("postgresql://marquell@/records?host=") + cluster.value(1);

    QStringList worn;
    // For 1000 dongles this marks 10 of them, 97, 194 and so on up to 970, each as "n:001100".
    for (int n = 97; n <= dongles; n += 97) {
        worn << QStringLiteral("%1:001100").arg(n);
    }
    QProcess devsim;
    // Ten more blank dongles than the count are loaded as spares. An empty port means the
    // simulator did not start, and the cluster is then stopped so the server does not outlive the
    // bench.
    const QString port = StationBench::StartDevsim(
        devsim, {QStringLiteral("ostrabox"), QStringLiteral("--erase-ms"), QStringLiteral("0"),
                 QStringLiteral("--operator"), QStringLiteral("0:150"), QStringLiteral("--fault"),
                 QStringLiteral("pull:20:3"), QStringLiteral("--worn"), worn.join(u','),
                 QStringLiteral("--dongles"), StationBench::BlankDongles(dongles + 10)});
    if (port.isEmpty()) {
        std::fprintf(stderr, "cannot start %s\n", MARQUELL_DEVSIM);
        Cluster(QStringLiteral("stop"), state);
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The console program's state goes to the temporary folder. The same environment is passed to
    // the records runs at the end, so they see the same state.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.path() + QStringLiteral("/state"));
    std::map<int, qint64> residentKiB;
    QStringList restarts;
    QElapsedTimer clock;
    clock.start();
    QByteArray json;
    // No line handler is given, because the simulator's operator option plugs and pulls the
    // dongles itself.
    const bool ran = StationBench::RunStation(
        {QStringLiteral("write"), QStringLiteral("--station"), QStringLiteral("--json"),
         QStringLiteral("--log"), log, QStringLiteral("--records"), target,
         QStringLiteral("--port"), port, file},
        dongles,
        [&](int n, qint64 pid) {
            if (n == 100 || n == 500 || n == dongles) {
                residentKiB[n] = StationBench::ResidentKiB(pid);
                std::fprintf(stderr, "%d dongles, %.0f s\n", n,
                             static_cast<double>(clock.elapsed()) / 1000.0);
            }
            // Each halt is followed by a resume 50 dongles later. The restarts list keeps them in
            // the order they happened for the report.
            if (n == 300 || n == 650) {
                restarts << QStringLiteral("server stopped after dongle %1").arg(n);
                Cluster(QStringLiteral("halt"), state);
            }
            if (n == 350 || n == 700) {
                restarts << QStringLiteral("server started after dongle %1").arg(n);
                Cluster(QStringLiteral("resume"), state);
            }
        },
        &json, {}, environment);
    devsim.terminate();
    devsim.waitForFinished(10'000);
    // The cluster is stopped on failure too, as at every other exit after it started.
    if (!ran) {
        Cluster(QStringLiteral("stop"), state);
        return 1;
    }

    const QJsonObject report = QJsonDocument::fromJson(json).object();
    const QJsonObject station = report.value(QStringLiteral("station")).toObject();
    const QJsonObject records = report.value(QStringLiteral("records")).toObject();
    const QString runId = report.value(QStringLiteral("runId")).toString();
    // Good plus failed is the number of rows expected and the top of the range 1 to total that
    // every record number should cover.
    const int total = station.value(QStringLiteral("good")).toInt() +
                      station.value(QStringLiteral("failed")).toInt();
    // The run id goes to psql as a variable, quoted by psql.
    const QStringList psql{QStringLiteral("-XAtq"),
                           QStringLiteral("-v"),
                           QStringLiteral("run=") + runId,
                           QStringLiteral("-d"),
                           target,
                           QStringLiteral("-f"),
                           QStringLiteral("-")};
    const QString rows =
        Run(QStringLiteral("psql"), psql, QProcessEnvironment::systemEnvironment(),
            "SELECT count(*) || ' rows, ' || count(DISTINCT number) || ' numbers, ' || "
            "min(number) || ' to ' || max(number) FROM marquell_records WHERE run_id = :'run';");
    // Counts the numbers from 1 to total that have no row for this run, so 0 means none is
    // missing; with a total of 0 the series is empty and the count is 0.
    const QString missing =
        Run(QStringLiteral("psql"), psql, QProcessEnvironment::systemEnvironment(),
            QStringLiteral("SELECT count(*) FROM generate_series(1, %1) AS n WHERE NOT EXISTS "
                           "(SELECT 1 FROM marquell_records WHERE run_id = :'run' AND number = "
                           "n);")
                .arg(total)
                .toUtf8());
    QFile logFile(log);
    // An unreadable log gives empty text, so both phrase counts below print 0.
    logFile.open(QIODevice::ReadOnly);
    const QString logged = QString::fromUtf8(logFile.readAll());

    std::printf("dongles                 %d (16 KiB each, erase, program and verify)\n", dongles);
    for (const auto& [n, kib] : residentKiB) {
        std::printf("resident after %-6d   %lld KiB\n", n, static_cast<long long>(kib));
    }
    for (const QString& restart : restarts) {
        std::printf("PostgreSQL              %s\n", qPrintable(restart));
    }
    std::printf("station                 good %d, failed %d, %.0f s\n",
                station.value(QStringLiteral("good")).toInt(),
                station.value(QStringLiteral("failed")).toInt(),
                static_cast<double>(clock.elapsed()) / 1000.0);
    std::printf("records                 written %lld, waiting %lld at the end\n",
                static_cast<long long>(records.value(QStringLiteral("written")).toInteger()),
                static_cast<long long>(records.value(QStringLiteral("waiting")).toInteger()));
    // These counts are expected to follow the two halts and resumes of the server.
    std::printf(
        "log                     'does not take records now' %lld times, 'takes records "
        "again' %lld times\n",
        static_cast<long long>(logged.count(QStringLiteral("does not take records now"))),
        static_cast<long long>(logged.count(QStringLiteral("takes records again"))));
    std::printf("database, this run      %s (expected %d)\n", qPrintable(rows.trimmed()), total);
    std::printf("database, missing       %s of 1 to %d\n", qPrintable(missing.trimmed()), total);

    // Starts the window one minute before the run began: a 600 s run gives a time 11 minutes ago,
    // in ISO form.
    const QString since =
        QDateTime::currentDateTime().addMSecs(-clock.elapsed() - 60'000).toString(Qt::ISODate);
    std::printf("\n$ marquell-cli records --since %s %s\n", qPrintable(since), qPrintable(target));
    std::printf(
        "%s", qPrintable(Run(QStringLiteral(MARQUELL_CLI),
                             {QStringLiteral("records"), QStringLiteral("--since"), since, target},
                             environment)));
    std::printf("\n$ marquell-cli records --csv --since %s %s\n", qPrintable(since),
                qPrintable(target));
    std::printf("%s", qPrintable(Run(QStringLiteral(MARQUELL_CLI),
                                     {QStringLiteral("records"), QStringLiteral("--csv"),
                                      QStringLiteral("--since"), since, target},
                                     environment)));
    // Stops the server started at the beginning; its result is not checked.
    Cluster(QStringLiteral("stop"), state);
    return 0;
}
