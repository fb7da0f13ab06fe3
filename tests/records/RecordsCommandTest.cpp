// SPDX-License-Identifier: GPL-3.0-or-later
// marquell-cli records: one shift's records in a JSON Lines file, SQLite and PostgreSQL give the
// same counts in every output form; what a supervisor reads is right; --since counts from then.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "PostgresqlServer.h"
#include "ProductionSupport.h"
#include "RecordStore.h"
#include "RecordsSupport.h"

namespace {

// Runs the records subcommand of marquell-cli on stores that the test fills itself, all kept in a
// temporary folder that the fixture owns.
class RecordsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The child runs in UTC, so the German text lists its hours as "2024-05-02 09:00" on any
        // machine, whatever the machine's own time zone is.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           folder.filePath(QStringLiteral("state")));
        // XDG_STATE_HOME is set in this process as well as in the child's environment, so code
        // running inside the test, such as the store that Fill opens, also uses the temporary
        // folder.
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath(QStringLiteral("state"))));
    }
    // The variable is removed again so that it does not reach later tests in the same process.
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    // Writes every record into the store named by target, under the run id of the first record, so
    // records must not be empty. The store is released when Fill returns, before any CLI run reads
    // the target.
    void Fill(const QString& target, const QList<DongleRecord>& records) {
        RecordStore::Problem problem = RecordStore::Problem::None;
        QString error;
        std::unique_ptr<RecordStore> store =
            RecordStore::Open(target, records.first().runId, &problem, &error);
        ASSERT_NE(store, nullptr) << error.toStdString();
        for (const DongleRecord& record : records) {
            ASSERT_TRUE(store->Add(record, &error)) << error.toStdString();
        }
    }
    // Puts the subcommand in front of the arguments and runs it with the fixture's environment, so
    // every run sees the TZ and XDG_STATE_HOME set in SetUp.
    CliResult Records(const QStringList& arguments) {
        return RunCli(QStringList{QStringLiteral("records")} + arguments, environment, 60);
    }

    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(RecordsCommandTest, EveryStoreGivesTheSameAnswer) {
    // Thirty dongles, starting at 07:14:03.271 UTC and spaced 431 s apart. The same list goes into
    // every store, so the store is the only thing that differs between targets.
    const QList<DongleRecord> shift = RecordsSupport::Shift(RecordsSupport::NewRunId(), 30);
    QStringList targets{folder.filePath(QStringLiteral("line.jsonl")),
                        QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("line.db"))};
    QString why;
    // Returns an empty string, with the reason in why, when no PostgreSQL server is available. The
    // test then runs against the two file stores only.
    const QString postgresql = PostgresqlServer::NewDatabase(&why);
    if (!postgresql.isEmpty()) {
        targets << postgresql;
    }
    for (const QString& target : targets) {
        Fill(target, shift);
    }
    // From 09:00 UTC: the last fifteen dongles of the shift, in two hours.
    const QString since = QStringLiteral("2024-05-02T11:00:00+02:00");

    QList<QJsonObject> answers;
    QList<QByteArray> csvs;
    QList<QByteArray> texts;
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const CliResult json =
            Records({QStringLiteral("--json"), QStringLiteral("--since"), since, target});
        ASSERT_TRUE(json.finished);
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        EXPECT_EQ(SchemaProblems(json.json), QStringList());
        QJsonObject answer = json.json;
        // These three fields describe the run itself, not the shift, and differ from store to
        // store. Removing them lets the answers be compared for equality.
        for (const char* varying : {"target", "startedAt", "durationMs"}) {
            answer.remove(QLatin1String(varying));
        }
        answers << answer;
        const CliResult csv =
            Records({QStringLiteral("--csv"), QStringLiteral("--since"), since, target});
        ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
        csvs << csv.out;
        const CliResult text = Records({QStringLiteral("--lang"), QStringLiteral("de"),
                                        QStringLiteral("--since"), since, target});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        // The first line names the target.
        texts << text.out.mid(text.out.indexOf('\n'));
    }

    // What the shift was from then on: dongles 16 to 30, one every 431 s from 09:01:48 UTC.
    const QJsonObject& answer = answers.first();
    // 09:00 UTC is 6356.729 s after the start, so the first dongle counted has i=15 (dongle 16,
    // 6465 s, 09:01:48.271 UTC). Among i=15..29, i%7==3 fails at 17 and 24 and i%11==5 at 16 and
    // 27. That gives 4 failed and 11 good.
    EXPECT_EQ(answer["good"].toInt(), 11);
    EXPECT_EQ(answer["failed"].toInt(), 4);
    EXPECT_EQ(answer["first"].toString(), "2024-05-02T11:01:48.271+02:00");
    const QJsonArray hours = answer["hours"].toArray();
    ASSERT_EQ(hours.size(), 2);
    // 10:00 UTC is 9956.729 s after the start. So i=15..23 fall in the first hour (9 dongles) and
    // i=24..29, the last at 10:42:22 UTC, in the second (6 dongles).
    EXPECT_EQ(hours[0]["hour"].toString(), "2024-05-02T09:00:00.000Z");
    EXPECT_EQ(hours[0]["good"].toInt() + hours[0]["failed"].toInt(), 9);
    EXPECT_EQ(hours[1]["good"].toInt() + hours[1]["failed"].toInt(), 6);
    const QJsonArray causes = answer["causes"].toArray();
    ASSERT_EQ(causes.size(), 2);
    // The causes come out in ascending code order: two with code 19 (i=16, 27) and two with code
    // 28 (i=17, 24).
    EXPECT_EQ(causes[0]["code"].toInt(), 19);
    EXPECT_EQ(causes[0]["count"].toInt(), 2);
    EXPECT_EQ(causes[1]["code"].toInt(), 28);
    EXPECT_EQ(causes[1]["count"].toInt(), 2);
    EXPECT_EQ(causes[1]["message"].toString(), "Error: Dongle data is wrong!");
    // i%3 picks the station and i%2 the port, so i=15..18 already give all four station and port
    // pairs.
    EXPECT_EQ(answer["stations"].toArray().size(), 4);

    // Each further store is compared with the first one, the JSON Lines file. SQLite and
    // PostgreSQL must therefore match it in JSON, byte for byte in CSV, and in the German text
    // below the target line.
    for (qsizetype i = 1; i < answers.size(); ++i) {
        SCOPED_TRACE(targets[i].toStdString());
        EXPECT_EQ(answers[i], answers.first());
        EXPECT_EQ(csvs[i], csvs.first());
        EXPECT_EQ(texts[i], texts.first());
    }
    EXPECT_TRUE(csvs.first().startsWith("hour,station,port,code,name,count\n"));
    // Dongle 16 (i=15) has 15%3==0, giving line-1, and 15%2==1, giving ttyUSB1. Its code is 16
    // because 15%7 is 1 and 15%11 is 4.
    EXPECT_TRUE(csvs.first().contains("\n2024-05-02T09:00:00.000Z,line-1,/dev/ttyUSB1,16,rcOk,"))
        << csvs.first().toStdString();
    EXPECT_TRUE(texts[0].contains("Gute Dongles: 11\n")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("Fehlgeschlagene Dongles: 4\n"));
    EXPECT_TRUE(texts[0].contains("28 Fehler:")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("2024-05-02 09:00")) << texts[0].toStdString();
    // The skip comes only after every check has run, so the two file stores are still tested even
    // when the result is marked as skipped.
    if (postgresql.isEmpty()) {
        GTEST_SKIP() << "JSON Lines and SQLite only: " << why.toStdString();
    }
}

TEST_F(RecordsCommandTest, WhatCannotBeReadIsSaidAndAPasswordIsNot) {
    // One refused call each: its arguments, the exit code it must give, and a text that must
    // appear in its output.
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* said;
    };
    const QString missing = folder.filePath(QStringLiteral("none.jsonl"));
    // Stores that cannot be opened end with 128, and refused arguments with 2. The PostgreSQL host
    // is the empty temporary folder, where nothing listens, so the connection fails and the
    // message must show the password masked.
    const QList<Case> cases = {
        {{missing}, 128, "none.jsonl"},
        {{QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("none.db"))},
         128,
         "No such file or directory"},
        {{QStringLiteral("postgresql://line:s3cret@/records?host=") + folder.path()},
         128,
         "postgresql://line:***@/records"},
        {{QStringLiteral("--since"), QStringLiteral("yesterday"), missing}, 2, "--since takes"},
        {{QStringLiteral("--csv"), QStringLiteral("--json"), missing}, 2, "cannot be given"},
        {{QStringLiteral("sqlite:")}, 2, "sqlite: needs the path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // --json is added unless the case already has it. mid(1) of a one-element list is empty,
        // so the "--csv --json" case gets no second --json.
        const CliResult run = Records(QStringList{QStringLiteral("--json")}.mid(
                                          c.arguments.contains(QStringLiteral("--json")) ? 1 : 0) +
                                      c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // The text may appear in stderr or in the JSON error message, whichever form the failure
        // takes.
        EXPECT_TRUE(run.err.contains(QLatin1String(c.said)) ||
                    run.json["error"]["message"].toString().contains(QLatin1String(c.said)))
            << run.err.toStdString();
        // The password must appear in neither stream, whatever the failure.
        EXPECT_FALSE(run.err.contains(QLatin1String("s3cret")));
        EXPECT_FALSE(run.out.contains("s3cret"));
    }
}

}  // namespace
