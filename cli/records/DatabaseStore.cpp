// SPDX-License-Identifier: GPL-3.0-or-later
#include "DatabaseStore.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "CommandReport.h"

namespace {

const QString kTable = QStringLiteral("marquell_records");
// A TCP connection that does not come about is given up after this many seconds, unless the
// connection string says otherwise: a station waits no longer than that for a database.
constexpr int kConnectTimeoutS = 5;
// Records fed in one transaction.
constexpr int kBatch = 256;
constexpr qint64 kFirstPauseMs = 1000;
constexpr qint64 kLongestPauseMs = 30'000;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString SystemProblem(const QString& path, int error) {
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool IsPostgresql(const QString& target) {
    return target.startsWith(QLatin1String("postgresql:"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("postgres:"), Qt::CaseInsensitive);
}

// A value for a libpq connection string: quoted, with quotes and backslashes escaped.
QString ConninfoValue(const QString& value) {
    QString quoted = value;
    quoted.replace(u'\\', QLatin1String("\\\\"));
    quoted.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + quoted + u'\'';
}

// Hands libpq's own reading of a connection string to Qt's PostgreSQL driver: database, user,
// password and host through its setters (which quote them), every other parameter as a
// connect option.
bool ConfigurePostgresql(QSqlDatabase& db, const QString& target, QString* error) {
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(target.toUtf8().constData(), &problem);
    if (options == nullptr) {
        *error = QStringLiteral("not a PostgreSQL connection string: ") +
                 (problem != nullptr ? QString::fromUtf8(problem).trimmed() : QString());
        PQfreemem(problem);
        return false;
    }
    QStringList connectOptions;
    bool timeout = false;
    bool application = false;
    bool ok = true;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        const QString key = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (key == QLatin1String("dbname")) {
            db.setDatabaseName(value);
        } else if (key == QLatin1String("user")) {
            db.setUserName(value);
        } else if (key == QLatin1String("password")) {
            db.setPassword(value);
        } else if (key == QLatin1String("host")) {
            db.setHostName(value);
        } else if (value.contains(u';')) {
            // Qt's driver takes ';' as the separator of its options, in values too.
            *error =
                QStringLiteral("a ';' in the connection parameter %1 is not supported").arg(key);
            ok = false;
            break;
        } else {
            timeout = timeout || key == QLatin1String("connect_timeout");
            application = application || key == QLatin1String("application_name");
            connectOptions << key + u'=' + ConninfoValue(value);
        }
    }
    PQconninfoFree(options);
    if (!timeout) {
        connectOptions << QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutS);
    }
    if (!application) {
        connectOptions << QStringLiteral("application_name=marquell-cli");
    }
    db.setConnectOptions(connectOptions.join(u';'));
    return ok;
}

QString DatabaseProblem(const QSqlError& error) {
    QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("the database gave no reason") : text;
}

bool Exec(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *error = DatabaseProblem(query.lastError());
        return false;
    }
    return true;
}

// Opens the database of `target` under the connection `name`; for writing the table is made
// when missing. False with the reason in `error` (the connection is then removed again).
bool OpenDatabase(const RecordTarget& target, const QString& name, bool forWriting,
                  QString* error) {
    const bool sqlite = target.kind == RecordTarget::Kind::Sqlite;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            *error =
                sqlite
                    ? QStringLiteral("Qt's SQLite driver is not installed (libqt6sql6-sqlite)")
                    : QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
        } else if (sqlite) {
            if (!forWriting && !QFileInfo::exists(target.path)) {
                *error = SystemProblem(target.path, ENOENT);
            } else {
                db.setDatabaseName(target.path);
                // Several stations on one machine take turns; a turn is waited for this long.
                db.setConnectOptions(
                    forWriting
                        ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000")
                        : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000;QSQLITE_OPEN_READONLY"));
                ok = true;
            }
        } else {
            ok = ConfigurePostgresql(db, target.given, error);
        }
        if (ok && !db.open()) {
            *error = DatabaseProblem(db.lastError());
            ok = false;
        }
        if (ok && sqlite && forWriting) {
            // Readers never wait for a writer, and a commit is on the disk when it returns.
            ok = Exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error) &&
                 Exec(db, QStringLiteral("PRAGMA synchronous=FULL"), error);
        }
        if (ok && forWriting && !db.tables().contains(kTable)) {
            const QString create = QStringLiteral(
                "CREATE TABLE IF NOT EXISTS marquell_records ("
                "run_id TEXT NOT NULL, number BIGINT NOT NULL, station TEXT NOT NULL, "
                "port TEXT NOT NULL, command TEXT NOT NULL, file TEXT NOT NULL, "
                "started_at TEXT NOT NULL, started_ms BIGINT NOT NULL, "
                "duration_ms BIGINT NOT NULL, result_code INTEGER NOT NULL, "
                "result_name TEXT NOT NULL, message TEXT, cause TEXT, dongle_id TEXT, "
                "checksum_length BIGINT, sha256 TEXT, crc32 TEXT, "
                "PRIMARY KEY (run_id, number))");
            const QString index = QStringLiteral(
                "CREATE INDEX IF NOT EXISTS marquell_records_started ON marquell_records "
                "(started_ms)");
            // Two stations that make the table at the same moment: one of them loses the race
            // and finds the table there when it tries again.
            ok = (Exec(db, create, error) || Exec(db, create, error)) &&
                 (Exec(db, index, error) || Exec(db, index, error));
        }
        if (ok && !forWriting && !db.tables().contains(kTable)) {
            *error = target.shown + QStringLiteral(": no table ") + kTable;
            ok = false;
        }
        if (!ok) {
            db.close();
        }
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
    }
    return ok;
}

QString NewConnectionName() {
    static int next = 0;
    return QStringLiteral("marquell-records-%1").arg(++next);
}

void CloseDatabase(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QVariant TextOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// How many lines (records) `bytes` holds; a last line without its end counts too.
qint64 LineCount(const QByteArray& bytes) {
    return bytes.count('\n') + (!bytes.isEmpty() && !bytes.endsWith('\n') ? 1 : 0);
}

}  // namespace

std::optional<RecordTarget> RecordTarget::Parse(const QString& target, QString* error) {
    RecordTarget parsed;
    parsed.given = target;
    parsed.shown = Masked(target);
    if (target.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        parsed.kind = Kind::Sqlite;
        parsed.path = target.mid(7);
        if (parsed.path.isEmpty()) {
            *error = QStringLiteral("sqlite: needs the path of a database file");
            return std::nullopt;
        }
        return parsed;
    }
    if (IsPostgresql(target)) {
        parsed.kind = Kind::Postgresql;
        char* problem = nullptr;
        PQconninfoOption* options = PQconninfoParse(target.toUtf8().constData(), &problem);
        if (options == nullptr) {
            QString reason = problem != nullptr ? QString::fromUtf8(problem).trimmed() : QString();
            PQfreemem(problem);
            // libpq may quote the part it did not understand, which can be the password.
            if (HasPassword(target)) {
                reason = QStringLiteral("check the string's syntax");
            }
            *error = QStringLiteral("not a PostgreSQL connection string (") + parsed.shown +
                     QStringLiteral("): ") + reason;
            return std::nullopt;
        }
        PQconninfoFree(options);
        return parsed;
    }
    if (target.isEmpty()) {
        *error = QStringLiteral("--records needs the path of a file");
        return std::nullopt;
    }
    parsed.path = target;
    return parsed;
}

QString RecordTarget::Masked(const QString& target) {
    if (!IsPostgresql(target)) {
        return target;
    }
    static const QRegularExpression kUserInfo(
        QStringLiteral("^(postgres(?:ql)?://[^@/?#:]*:)[^@/]*@"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kParameter(QStringLiteral("([?&]password=)[^&#]*"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString masked = target;
    masked.replace(kUserInfo, QStringLiteral("\\1***@"));
    masked.replace(kParameter, QStringLiteral("\\1***"));
    return masked;
}

bool RecordTarget::HasPassword(const QString& target) {
    return Masked(target) != target;
}

DatabaseStore::DatabaseStore(RecordTarget target) : m_target(std::move(target)) {}

DatabaseStore::~DatabaseStore() {
    Disconnect();
    if (m_spool != nullptr && m_waiting == 0) {
        // Everything it held is in the database.
        ::unlink(QFile::encodeName(m_spoolPath).constData());
    }
}

QString DatabaseStore::Kind() const {
    return m_target.kind == RecordTarget::Kind::Sqlite ? QStringLiteral("sqlite")
                                                       : QStringLiteral("postgresql");
}

QString DatabaseStore::SpoolFolder(QString* error) {
    QString folder;
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (!state.isEmpty()) {
        folder = state + QStringLiteral("/spool");
    } else if (const QString xdg = qEnvironmentVariable("XDG_STATE_HOME"); !xdg.isEmpty()) {
        folder = xdg + QStringLiteral("/marquell/spool");
    } else {
        folder = QDir::homePath() + QStringLiteral("/.local/state/marquell/spool");
    }
    if (!QDir().mkpath(folder)) {
        *error = folder + QStringLiteral(": cannot make the spool folder");
        return {};
    }
    return folder;
}

std::unique_ptr<DatabaseStore> DatabaseStore::Open(const RecordTarget& target, const QString& runId,
                                                   const Note& note, QString* error) {
    const QString folder = SpoolFolder(error);
    if (folder.isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<DatabaseStore> store(new DatabaseStore(target));
    store->SetNote(note);
    // One spool folder for every target; a target's spools start with a key of its own.
    const QString prefix = QString::fromLatin1(QCryptographicHash::hash(target.shown.toUtf8(),
                                                                        QCryptographicHash::Sha256)
                                                   .toHex()
                                                   .left(16)) +
                           u'-';
    // Made under a name no other run looks at, locked, and only then given its name: a run that
    // takes in the spools of ended runs never takes one that is just being made.
    const QString making = folder + QStringLiteral("/.") + prefix + runId + QStringLiteral(".tmp");
    store->m_spoolPath = folder + u'/' + prefix + runId + QStringLiteral(".jsonl");
    store->m_spool = JsonLinesStore::Open(making, error);
    if (store->m_spool == nullptr) {
        return nullptr;
    }
    if (::flock(store->m_spool->fd(), LOCK_EX | LOCK_NB) != 0 ||
        ::rename(QFile::encodeName(making).constData(),
                 QFile::encodeName(store->m_spoolPath).constData()) != 0) {
        *error = SystemProblem(store->m_spoolPath, errno);
        ::unlink(QFile::encodeName(making).constData());
        return nullptr;
    }
    store->m_spool->Renamed(store->m_spoolPath);
    store->AdoptLeftovers(folder, prefix);
    store->Feed(true);
    return store;
}

void DatabaseStore::AdoptLeftovers(const QString& folder, const QString& prefix) {
    const QStringList names =
        QDir(folder).entryList({prefix + QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        if (path == m_spoolPath) {
            continue;
        }
        const QByteArray encoded = QFile::encodeName(path);
        const int fd = ::open(encoded.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // Still held by its run, or taken in by another run meanwhile: not ours.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
            ::stat(encoded.constData(), &named) != 0 || opened.st_ino != named.st_ino ||
            !S_ISREG(opened.st_mode)) {
            ::close(fd);
            continue;
        }
        QFile file;
        QByteArray bytes;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            bytes = file.readAll();
            file.close();
        }
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
            bytes += '\n';  // a line cut short by a crash stays one broken line
        }
        QString problem;
        if (!bytes.isEmpty() && !m_spool->Append(bytes, &problem)) {
            ::close(fd);
            Say("RecordsSpoolProblem", problem);
            return;
        }
        ::unlink(encoded.constData());
        ::close(fd);
        if (!bytes.isEmpty()) {
            const qint64 lines = LineCount(bytes);
            m_waiting += lines;
            Say("RecordsAdopted", QString::number(lines) + QStringLiteral(" (") + path + u')');
        }
    }
}

bool DatabaseStore::Commit(const DongleRecord& record, QString* error) {
    if (!m_spool->Add(record, error)) {
        return false;
    }
    ++m_waiting;
    Feed(false);
    return true;
}

void DatabaseStore::Retry() {
    if (m_waiting > 0) {
        Feed(false);
    }
}

void DatabaseStore::Settle() {
    if (m_waiting > 0 && !Feed(true) && m_waiting > 0) {
        Say("RecordsStillWaiting",
            QString::number(m_waiting) + QStringLiteral(" (") + m_spoolPath + u')');
    }
}

bool DatabaseStore::Feed(bool now) {
    // With nothing to feed, only a run's start connects: a target that cannot be reached is said
    // before the first dongle.
    if (m_waiting == 0 && (m_connected || !now)) {
        return true;
    }
    const qint64 start = NowMs();
    if (!now && start < m_nextTryMs) {
        return false;
    }
    QString problem;
    bool fed = false;
    for (int attempt = 0; attempt < 2 && !fed; ++attempt) {
        // A connection that was open may have been lost meanwhile (the server restarted): it is
        // opened again once at once; a fresh one that fails is not tried again now.
        const bool reused = m_connected;
        if (!m_connected && !Connect(&problem)) {
            break;
        }
        fed = InsertWaiting(&problem);
        if (!fed) {
            Disconnect();
            if (!reused) {
                break;
            }
        }
    }
    if (fed) {
        if (!m_lastProblem.isEmpty()) {
            Say("RecordsDatabaseBack", m_target.shown);
            m_lastProblem.clear();
        }
        m_pauseMs = 0;
        return true;
    }
    m_pauseMs = std::clamp(m_pauseMs * 2, kFirstPauseMs, kLongestPauseMs);
    m_nextTryMs = NowMs() + m_pauseMs;
    if (problem != m_lastProblem) {
        m_lastProblem = problem;
        Say("RecordsDatabaseDown", m_target.shown + QStringLiteral(": ") + problem +
                                       QStringLiteral(" (") + m_spoolPath + u')');
    }
    return false;
}

bool DatabaseStore::Connect(QString* error) {
    m_connection = NewConnectionName();
    m_connected = OpenDatabase(m_target, m_connection, true, error);
    return m_connected;
}

void DatabaseStore::Disconnect() {
    if (m_connected) {
        CloseDatabase(m_connection);
        m_connected = false;
    }
}

bool DatabaseStore::InsertWaiting(QString* error) {
    QFile file(m_spoolPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_fedBytes)) {
        *error = m_spoolPath + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral(
            "INSERT INTO marquell_records (run_id, number, station, port, command, file, "
            "started_at, started_ms, duration_ms, result_code, result_name, message, cause, "
            "dongle_id, checksum_length, sha256, crc32) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (run_id, number) DO NOTHING"))) {
        *error = DatabaseProblem(insert.lastError());
        return false;
    }
    while (true) {
        qint64 bytes = 0;
        qint64 lines = 0;
        QList<DongleRecord> batch;
        while (lines < kBatch && !file.atEnd()) {
            const QByteArray line = file.readLine();
            bytes += line.size();
            ++lines;
            const std::optional<DongleRecord> record =
                DongleRecord::FromJson(QJsonDocument::fromJson(line).object());
            if (record) {
                batch.append(*record);
            }
        }
        if (lines == 0) {
            break;
        }
        if (!db.transaction()) {
            *error = DatabaseProblem(db.lastError());
            return false;
        }
        for (const DongleRecord& record : batch) {
            const QVariant noNumber(QMetaType::fromType<qint64>());
            const QVariant values[] = {
                record.runId,
                record.number,
                record.station,
                record.port,
                record.command,
                record.file,
                CommandReport::Timestamp(record.startedAt),
                record.startedAt.toMSecsSinceEpoch(),
                record.durationMs,
                record.code,
                record.name,
                TextOrNull(record.message),
                TextOrNull(record.cause),
                TextOrNull(record.dongleId),
                record.checksum ? QVariant(record.checksum->length) : noNumber,
                TextOrNull(record.checksum ? record.checksum->Sha256Hex() : QString()),
                TextOrNull(record.checksum ? record.checksum->Crc32Hex() : QString()),
            };
            for (int i = 0; i < static_cast<int>(std::size(values)); ++i) {
                insert.bindValue(i, values[i]);
            }
            if (!insert.exec()) {
                *error = DatabaseProblem(insert.lastError());
                db.rollback();
                return false;
            }
        }
        if (!db.commit()) {
            *error = DatabaseProblem(db.lastError());
            db.rollback();
            return false;
        }
        m_fedBytes += bytes;
        m_waiting = std::max<qint64>(0, m_waiting - lines);
    }
    // All of it is in the database: the spool starts again empty.
    struct stat info {};
    if (::fstat(m_spool->fd(), &info) == 0 && m_fedBytes >= info.st_size) {
        if (::ftruncate(m_spool->fd(), 0) == 0) {
            ::fdatasync(m_spool->fd());
            m_fedBytes = 0;
        }
        m_waiting = 0;
    }
    return true;
}

bool DatabaseStore::Read(const RecordTarget& target, qint64 sinceMs,
                         const std::function<void(const DongleRecord&)>& each, QString* error) {
    const QString name = NewConnectionName();
    if (!OpenDatabase(target, name, false, error)) {
        if (!error->startsWith(target.shown)) {
            *error = target.shown + QStringLiteral(": ") + *error;
        }
        return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery query(db);
        query.setForwardOnly(true);
        ok = query.prepare(QStringLiteral(
            "SELECT run_id, number, station, port, command, file, started_at, duration_ms, "
            "result_code, result_name, message, cause, dongle_id, checksum_length, sha256, crc32 "
            "FROM marquell_records WHERE started_ms >= ? ORDER BY started_ms, run_id, number"));
        if (ok) {
            query.bindValue(0, sinceMs);
            ok = query.exec();
        }
        while (ok && query.next()) {
            DongleRecord record;
            record.runId = query.value(0).toString();
            record.number = query.value(1).toLongLong();
            record.station = query.value(2).toString();
            record.port = query.value(3).toString();
            record.command = query.value(4).toString();
            record.file = query.value(5).toString();
            record.startedAt = QDateTime::fromString(query.value(6).toString(), Qt::ISODateWithMs);
            record.durationMs = query.value(7).toLongLong();
            record.code = query.value(8).toInt();
            record.name = query.value(9).toString();
            record.message = query.value(10).toString();
            record.cause = query.value(11).toString();
            record.dongleId = query.value(12).toString();
            if (!query.value(14).isNull()) {
                DataChecksum checksum;
                checksum.length = query.value(13).toLongLong();
                checksum.sha256 = QByteArray::fromHex(query.value(14).toString().toLatin1());
                checksum.crc32 = query.value(15).toString().toUInt(nullptr, 16);
                record.checksum = checksum;
            }
            each(record);
        }
        if (!ok) {
            *error = DatabaseProblem(query.lastError());
        }
    }
    CloseDatabase(name);
    return ok;
}
