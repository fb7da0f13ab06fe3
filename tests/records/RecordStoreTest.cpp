// SPDX-License-Identifier: GPL-3.0-or-later
// The stores of --records as the library gives them: a password never shown, a record that comes
// back from SQLite and PostgreSQL as it went in whatever its texts hold, a record handed over
// twice kept once, and records that wait in the spool while the server is down and go in once it
// is back, also those a run left behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "DatabaseStore.h"
#include "PostgresqlServer.h"
#include "RecordStore.h"
#include "RecordsSupport.h"

namespace {

TEST(RecordTargetTest, APasswordIsNeverShown) {
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://line:s3cret@db.example/records", "postgresql://line:***@db.example/records"},
        {"postgres://line:s3:c@db:5433/r?sslmode=require",
         "postgres://line:***@db:5433/r?sslmode=require"},
        {"postgresql://db/records?user=line&password=s3cret&sslmode=verify-full",
         "postgresql://db/records?user=line&password=***&sslmode=verify-full"},
        {"POSTGRESQL://line:s3cret@/records?host=/run/pg",
         "POSTGRESQL://line:***@/records?host=/run/pg"},
        {"postgresql://line@db/records", "postgresql://line@db/records"},
        {"sqlite:/var/lib/marquell/line.db", "sqlite:/var/lib/marquell/line.db"},
        {"line:s3cret@x.jsonl", "line:s3cret@x.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(RecordTarget::Masked(QString::fromUtf8(c.given)).toStdString(), c.shown);
    }
}

TEST(RecordTargetTest, TargetsNoStoreTakesAreRefused) {
    QString error;
    EXPECT_FALSE(RecordTarget::Parse(QStringLiteral("sqlite:"), &error));
    EXPECT_FALSE(RecordTarget::Parse(QString(), &error));
    EXPECT_FALSE(
        RecordTarget::Parse(QStringLiteral("postgresql://line:s3cret@db/r?nosuch=1"), &error));
    EXPECT_FALSE(error.contains(QLatin1String("s3cret"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("postgresql://line:***@db/r"))) << error.toStdString();
    const std::optional<RecordTarget> sqlite =
        RecordTarget::Parse(QStringLiteral("sqlite:a b.db"), &error);
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->kind, RecordTarget::Kind::Sqlite);
    EXPECT_EQ(sqlite->path, QStringLiteral("a b.db"));
}

class DatabaseStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath(QStringLiteral("state"))));
        qunsetenv("STATE_DIRECTORY");
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }

    std::unique_ptr<RecordStore> Open(const QString& target, const QString& runId) {
        RecordStore::Problem problem = RecordStore::Problem::None;
        QString error;
        std::unique_ptr<RecordStore> store = RecordStore::Open(
            target, runId, &problem, &error, [this](const char* key, const QString& detail) {
                notes << QLatin1String(key) + u' ' + detail;
            });
        EXPECT_NE(store, nullptr) << error.toStdString();
        return store;
    }
    int NotesOf(const char* key) const {
        return static_cast<int>(
            notes.filter(QRegularExpression(u'^' + QLatin1String(key) + u' ')).size());
    }
    QStringList SpoolFiles() const {
        return QDir(folder.filePath(QStringLiteral("state/marquell/spool")))
            .entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir folder;
    QStringList notes;
};

// Quotes, a statement's end, backslashes and Chinese in every text: the record comes back as it
// went in, from either database, and a record handed over twice is there once.
TEST_F(DatabaseStoreTest, ARecordComesBackAsItWentInAndOnce) {
    QString why;
    QStringList targets{QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("line.db"))};
    const QString postgresql = PostgresqlServer::Target(&why);
    if (!postgresql.isEmpty()) {
        targets << postgresql;
    }
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QString runId = RecordsSupport::NewRunId();
        QList<DongleRecord> records = RecordsSupport::Shift(runId, 4);
        records[1].file = QStringLiteral("prog'); DROP TABLE marquell_records; --.dng");
        records[1].station = QStringLiteral("line-1'--");
        records[2].cause = QStringLiteral("C:\\path\\\"q\" 程序盒 ' ; -- $(touch x)");
        {
            std::unique_ptr<RecordStore> store = Open(target, runId);
            ASSERT_NE(store, nullptr);
            for (const DongleRecord& record : records) {
                QString error;
                ASSERT_TRUE(store->Add(record, &error)) << error.toStdString();
            }
            QString error;
            ASSERT_TRUE(store->Add(records[0], &error)) << error.toStdString();
            EXPECT_EQ(store->waiting(), 0);
        }
        QString error;
        const std::optional<RecordTarget> parsed = RecordTarget::Parse(target, &error);
        ASSERT_TRUE(parsed);
        QList<QJsonObject> back;
        ASSERT_TRUE(DatabaseStore::Read(
            *parsed, 0,
            [&](const DongleRecord& record) {
                if (record.runId == runId) {
                    back << record.ToJson();
                }
            },
            &error))
            << error.toStdString();
        ASSERT_EQ(back.size(), records.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            EXPECT_EQ(QJsonDocument(back[i]).toJson(), QJsonDocument(records[i].ToJson()).toJson());
        }
    }
    EXPECT_EQ(SpoolFiles(), QStringList()) << "a spool that was fed is removed";
    if (postgresql.isEmpty()) {
        GTEST_SKIP() << "SQLite only: " << why.toStdString();
    }
}

// The server stops after the first record: the next ones wait in the spool (said once), go in
// when it is back, and what a run left in its spool goes in with the next run.
TEST_F(DatabaseStoreTest, RecordsWaitInTheSpoolWhileTheServerIsDown) {
    QString why;
    const QString target = PostgresqlServer::Target(&why);
    if (target.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    const QString runId = RecordsSupport::NewRunId();
    const QList<DongleRecord> records = RecordsSupport::Shift(runId, 4);
    const auto rows = [&runId]() {
        return PostgresqlServer::Query(
            QStringLiteral("SELECT count(*), count(DISTINCT number) FROM marquell_records WHERE "
                           "run_id = '%1'")
                .arg(runId));
    };
    QString error;
    {
        std::unique_ptr<RecordStore> store = Open(target, runId);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->Add(records[0], &error));
        EXPECT_EQ(store->waiting(), 0);
        ASSERT_TRUE(PostgresqlServer::Halt());
        ASSERT_TRUE(store->Add(records[1], &error)) << "a record is committed in the spool";
        ASSERT_TRUE(store->Add(records[2], &error));
        store->Settle();
        EXPECT_EQ(store->waiting(), 2);
        EXPECT_EQ(NotesOf("RecordsStillWaiting"), 1);
        EXPECT_EQ(NotesOf("RecordsDatabaseDown"), 1) << notes.join(u'\n').toStdString();
        ASSERT_TRUE(PostgresqlServer::Resume());
        store->Settle();
        EXPECT_EQ(store->waiting(), 0);
        EXPECT_EQ(NotesOf("RecordsDatabaseBack"), 1) << notes.join(u'\n').toStdString();
        EXPECT_EQ(rows(), QStringLiteral("3|3"));

        ASSERT_TRUE(PostgresqlServer::Halt());
        ASSERT_TRUE(store->Add(records[3], &error));
        store->Settle();
        EXPECT_EQ(store->waiting(), 1);
        EXPECT_EQ(NotesOf("RecordsStillWaiting"), 2);
    }
    ASSERT_EQ(SpoolFiles().size(), 1) << "the run ended with a record in its spool";
    ASSERT_TRUE(PostgresqlServer::Resume());
    {
        std::unique_ptr<RecordStore> next = Open(target, RecordsSupport::NewRunId());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(NotesOf("RecordsAdopted"), 1);
        EXPECT_EQ(next->waiting(), 0);
        // Handed over again (a spool sent twice): still one row.
        ASSERT_TRUE(next->Add(records[3], &error));
    }
    EXPECT_EQ(rows(), QStringLiteral("4|4"));
    EXPECT_EQ(SpoolFiles(), QStringList());
}

}  // namespace
