// SPDX-License-Identifier: GPL-3.0-or-later
// A station on a line that runs for a week: its records go into PostgreSQL while the server is
// stopped and started again, two stations share one SQLite file, a command runs after each record
// whatever it does, and a service manager hears READY, the counts, the watchdog and the stop.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "PostgresqlServer.h"
#include "ProductionSupport.h"

namespace {

// Builds a simulated port address with the given number of blank dongles. more goes before the
// dongle list, so Port(2) ends in "quiet=150&dongles=blank,blank" and Port(5, "&fault=pull:20")
// adds the fault parameter before it.
QString Port(int dongles, const QString& more = {}) {
    QStringList list;
    for (int i = 0; i < dongles; ++i) {
        list << QStringLiteral("blank");
    }
    return QStringLiteral("sim:ostrabox?erase-ms=0&gap=0&quiet=150") + more +
           QStringLiteral("&dongles=") + list.join(u',');
}

class StationServiceTest : public ::testing::Test {
protected:
    // short.dng is written once per test from ShortDongle. The state folder is set only in the
    // child's environment, since nothing in this process opens a store.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(WriteFileBytes(Path("short.dng"), ShortDongle()));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), Path("state"));
    }
    QString Path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The server stops after the third dongle and starts again after the seventh: the station never
// stops, every dongle has exactly one row, and nothing waits in the spool at the end.
TEST_F(StationServiceTest, RecordsReachPostgresqlAcrossARestartOfTheServer) {
    // Target returns an empty string, with the reason, when no server can be used, and the test is
    // then skipped.
    QString why;
    const QString target = PostgresqlServer::Target(&why);
    if (target.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    BackgroundCli station;
    ASSERT_TRUE(station.Start({"write", "--station", "--json", "--records", target,
                               "--port=" + Port(16), Path("short.dng")},
                              environment));
    // Halting after dongle 3 and resuming after dongle 7 means dongles 4 to 7 can only be written
    // once the server is back. written matching the count checks that none of them were lost.
    ASSERT_TRUE(station.WaitForErr("Dongle no. 3: ")) << station.err().toStdString();
    ASSERT_TRUE(PostgresqlServer::Halt());
    ASSERT_TRUE(station.WaitForErr("Dongle no. 7: ")) << station.err().toStdString();
    ASSERT_TRUE(PostgresqlServer::Resume());
    ASSERT_TRUE(station.WaitForErr("Dongle no. 12: ")) << station.err().toStdString();
    // Interrupt lets the station stop on its own, so Finish gets its JSON report. Dongles can
    // finish after number 12, which is why the count is only at least 12.
    station.Interrupt();
    const CliResult run = station.Finish();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList());

    const QJsonObject summary = run.json["station"].toObject();
    const int dongles = summary["good"].toInt() + summary["failed"].toInt();
    EXPECT_GE(dongles, 12);
    const QJsonObject records = run.json["records"].toObject();
    EXPECT_EQ(records["kind"].toString(), "postgresql");
    EXPECT_EQ(records["written"].toInt(), dongles);
    // Nothing may still wait for the database, and the spool file named in the report must be gone
    // by the end.
    EXPECT_EQ(records["waiting"].toInt(), 0);
    EXPECT_TRUE(run.err.contains("The database does not take records now"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("The database takes records again"));
    EXPECT_FALSE(QFile::exists(records["spool"].toString()));

    const QString runId = run.json["runId"].toString();
    // A UUID that parses and prints back unchanged, without braces, is all that gets spliced into
    // the SQL below.
    ASSERT_EQ(QUuid::fromString(runId).toString(QUuid::WithoutBraces), runId);
    // count equal to count(DISTINCT number), with min 1 and max equal to the count, means every
    // number from 1 up appears exactly once. With 13 dongles, all good, the row reads
    // 13|13|1|13|13.
    EXPECT_EQ(PostgresqlServer::Query(
                  QStringLiteral("SELECT count(*), count(DISTINCT number), min(number), "
                                 "max(number), sum(CASE WHEN result_code = 16 THEN 1 ELSE 0 END) "
                                 "FROM marquell_records WHERE run_id = '%1'")
                      .arg(runId)),
              QStringLiteral("%1|%1|1|%1|%2").arg(dongles).arg(summary["good"].toInt()));
}

// Two stations at once write into one SQLite file: every dongle of each is there, once.
TEST_F(StationServiceTest, TwoStationsShareOneSqliteFile) {
    const QString database = Path("line.db");
    BackgroundCli first;
    BackgroundCli second;
    // Both stations start before either is waited on, so their writes to line.db overlap.
    for (BackgroundCli* station : {&first, &second}) {
        ASSERT_TRUE(station->Start({"write", "--station", "--json", "--records",
                                    "sqlite:" + database, "--port=" + Port(10), Path("short.dng")},
                                   environment));
    }
    ASSERT_TRUE(first.WaitForErr("Dongle no. 8: ")) << first.err().toStdString();
    ASSERT_TRUE(second.WaitForErr("Dongle no. 8: ")) << second.err().toStdString();
    // Both are interrupted before either is finished, so neither stops writing while the other
    // still runs alone.
    first.Interrupt();
    second.Interrupt();
    QMap<QString, int> dongles;
    for (BackgroundCli* station : {&first, &second}) {
        const CliResult run = station->Finish();
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.json["records"]["waiting"].toInt(), 0);
        const QJsonObject summary = run.json["station"].toObject();
        // Keyed by run id: two entries in the map prove the two stations used different ids.
        dongles[run.json["runId"].toString()] = summary["good"].toInt() + summary["failed"].toInt();
    }
    ASSERT_EQ(dongles.size(), 2);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(
            "SELECT run_id, count(*), count(DISTINCT number), min(number), max(number) FROM "
            "marquell_records GROUP BY run_id"));
        int runs = 0;
        while (query.next()) {
            ++runs;
            // A run_id that neither station reported gives -1, so every check on that row fails.
            const int n = dongles.value(query.value(0).toString(), -1);
            EXPECT_EQ(query.value(1).toInt(), n);
            EXPECT_EQ(query.value(2).toInt(), n);
            EXPECT_EQ(query.value(3).toInt(), 1);
            EXPECT_EQ(query.value(4).toInt(), n);
        }
        EXPECT_EQ(runs, 2);
    }
    QSqlDatabase::removeDatabase("check");
}

// The command gets each record in its environment, exactly, also a file name a shell would take
// apart; one that fails and one that hangs are said, the hanging one is stopped, and the station
// goes on. Its output never reaches the JSON report.
TEST_F(StationServiceTest, OnResultRunsAfterEveryRecordWhateverItDoes) {
    // If this name reached a shell unquoted, `touch pwned` would create a file. The checks at the
    // end look for that file.
    const QString file = Path("prog; touch pwned $(id).dng");
    ASSERT_TRUE(WriteFileBytes(file, ShortDongle()));
    const QString hook = Path("hook.sh");
    // The hook writes its line before the two special cases, so dongle 2 (exit 3) and dongle 3
    // (sleep 30) are still recorded. The echo goes to stdout and must end up in stderr, not in the
    // JSON.
    ASSERT_TRUE(WriteFileBytes(
        hook,
        "#!/bin/sh\n"
        "echo hook-noise\n"
        "printf '%s|%s|%s|%s|%s\\n' \"$MARQUELL_NUMBER\" \"$MARQUELL_RESULT\" "
        "\"$MARQUELL_RESULT_NAME\" \"$MARQUELL_FILE\" \"$MARQUELL_DONGLE_ID\" >> \"$1\"\n"
        "[ \"$MARQUELL_NUMBER\" = 2 ] && exit 3\n"
        "[ \"$MARQUELL_NUMBER\" = 3 ] && exec sleep 30\n"
        "exit 0\n"));
    // Read and execute for the owner are all the hook needs.
    ASSERT_TRUE(QFile::setPermissions(hook, QFile::ReadOwner | QFile::ExeOwner));
    const QString out = Path("hook.out");
    QProcessEnvironment inFolder = environment;
    BackgroundCli station;
    QElapsedTimer clock;
    clock.start();
    // The single quotes keep each path one word. With a 1 s limit, the 30 s sleep of dongle 3 must
    // be stopped.
    ASSERT_TRUE(station.Start(
        {"write", "--station", "--json", "--on-result", "'" + hook + "' '" + out + "'",
         "--on-result-timeout", "1", "--port=" + Port(5, "&fault=pull:20"), file},
        inFolder));
    ASSERT_TRUE(station.WaitForErr("Dongle no. 5: ")) << station.err().toStdString();
    station.Interrupt();
    const CliResult run = station.Finish();
    // Under the fault parameter the first dongle ends with 19, and the run exits with that same
    // code.
    ASSERT_EQ(run.exitCode, 19) << run.err.toStdString();
    EXPECT_EQ(SchemaProblems(run.json), QStringList()) << run.out.toStdString();
    // Well under the 30 s sleep, which shows the hanging hook did not hold the station up.
    EXPECT_LT(clock.elapsed(), 20000) << "the hanging command held the station";

    const QStringList lines =
        QString::fromUtf8(ReadFileBytes(out)).split(u'\n', Qt::SkipEmptyParts);
    // One line per dongle. A failed dongle has no id, hence the trailing empty field.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], "1|19|rcDongleNotConnected|" + file + "|");
    for (int n = 2; n <= 5; ++n) {
        EXPECT_EQ(lines[n - 1], QStringLiteral("%1|16|rcOk|").arg(n) + file + "|00012A7F");
    }
    EXPECT_TRUE(run.err.contains("Warning: The --on-result command failed with exit status 3: "))
        << run.err.toStdString();
    // Only dongle 3 hangs, so the stop message appears exactly once.
    EXPECT_EQ(run.err.count("did not end in time and was stopped"), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("hook-noise"));
    EXPECT_FALSE(run.err.contains("could not be started")) << run.err.toStdString();
    // The cwd is checked as well, since a shell started there would create the file there.
    EXPECT_FALSE(QFile::exists(Path("pwned")));
    EXPECT_FALSE(QDir::current().exists(QStringLiteral("pwned")));
}

// A service manager's socket of the test's own: READY once the adapter answers, the counts as
// STATUS, the watchdog, and SIGTERM during the second (and last) dongle's erase finishes and
// records it.
TEST_F(StationServiceTest, AServiceManagerHearsReadyStatusWatchdogAndTheStop) {
    const QString socketPath = Path("notify");
    // Non-blocking, so the recv after poll never hangs, and closed on exec, so the station does
    // not inherit this end.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    // The address is zeroed and the name must be strictly shorter than sun_path, which leaves a
    // terminating zero.
    ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Read as a service manager reads, at once: a full queue would hold the station.
    QStringList messages;
    std::mutex lock;
    std::atomic<bool> done{false};
    // Polls every 50 ms until done is set, so a join never waits longer than about one poll. Each
    // datagram is one message.
    std::thread manager([&]() {
        char buffer[4096];
        while (!done) {
            pollfd wait{socket, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) {
                continue;
            }
            const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
            if (n > 0) {
                const std::lock_guard<std::mutex> hold(lock);
                messages << QString::fromUtf8(buffer, n);
            }
        }
    });
    // Stops the reader and joins it. Every path must call it before the thread object is
    // destroyed, since destroying a joinable std::thread ends the process.
    const auto receive = [&]() {
        done = true;
        manager.join();
    };

    QProcessEnvironment service = environment;
    service.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    // 400000 µs, so the station must send WATCHDOG=1 within a test run this short.
    service.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
    const QString records = Path("line.jsonl");
    BackgroundCli station;
    // erase-ms is raised to 1500 so that the erase of the second dongle lasts long enough for
    // SIGTERM to land in it.
    if (!station.Start(
            {"write", "--station", "--json", "--records", records,
             "--port=" + Port(2).replace("erase-ms=0", "erase-ms=1500"), Path("short.dng")},
            service)) {
        receive();
        FAIL() << "marquell-cli did not start";
    }
    // The result is asserted only after Finish and receive, so the station is ended, the reader
    // joined and the socket closed even when the wait fails.
    const bool second = station.WaitForErr("Erasing dongle memory", 2);
    station.Signal(SIGTERM);
    const CliResult run = station.Finish();
    receive();
    ::close(socket);
    ASSERT_TRUE(second) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Stopping after the dongle in hand")) << run.err.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The reader is joined by now, so messages is read without the lock.
    const auto first = [&messages](const QString& message) { return messages.indexOf(message); };
    ASSERT_GE(first("READY=1"), 0) << messages.join(u'\n').toStdString();
    EXPECT_EQ(messages.count("READY=1"), 1);
    EXPECT_LT(first("READY=1"), first("STATUS=0 good, 0 failed, working on dongle no. 1"));
    EXPECT_GE(first("STATUS=1 good, 0 failed, waiting for a dongle"), 0)
        << messages.join(u'\n').toStdString();
    EXPECT_GE(first("WATCHDOG=1"), 0);
    const qsizetype stopping = first("STOPPING=1");
    ASSERT_GE(stopping, 0);
    // STOPPING comes after work on dongle 2 begins, and the last STATUS still counts that dongle
    // as good.
    EXPECT_GT(stopping, first("STATUS=1 good, 0 failed, working on dongle no. 2"));
    EXPECT_EQ(messages.filter(QRegularExpression("^STATUS=")).last(),
              "STATUS=2 good, 0 failed, stopping");
    // The dongle in hand when the stop came was finished and recorded.
    const QList<QByteArray> lines = ReadFileBytes(records).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // The second line is the dongle that was in hand at SIGTERM, and its code is 16.
    EXPECT_EQ(QJsonDocument::fromJson(lines[1])["result"]["code"].toInt(), 16);
}

}  // namespace
