// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresqlServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace PostgresqlServer {

namespace {

QStringList State() {
    QFile file(QStringLiteral(MARQUELL_PG_STATE));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

bool Cluster(const char* action) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(MARQUELL_PG_CLUSTER),
                  {QLatin1String(action), QStringLiteral(MARQUELL_PG_STATE)});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

QString Target(QString* why) {
    const QStringList state = State();
    if (state.isEmpty()) {
        *why = QStringLiteral(
            "no PostgreSQL server: the fixture records_postgresql_start did not "
            "run (" MARQUELL_PG_STATE ")");
        return {};
    }
    if (state.first() != QLatin1String("OK")) {
        *why = state.first();
        return {};
    }
    return QStringLiteral("postgresql://marquell@/records?host=") + state.value(1);
}

QString NewDatabase(QString* why) {
    const QString records = Target(why);
    if (records.isEmpty()) {
        return {};
    }
    static int next = 0;
    const QString name =
        QStringLiteral("shift_%1_%2").arg(QCoreApplication::applicationPid()).arg(++next);
    const QString made = Query(QStringLiteral("CREATE DATABASE ") + name);
    if (!made.isEmpty()) {
        *why = made;
        return {};
    }
    return QStringLiteral("postgresql://marquell@/") + name + QStringLiteral("?host=") +
           State().value(1);
}

QString TargetWithPassword(const QString& password) {
    return QStringLiteral("postgresql://marquell:") + password + QStringLiteral("@/records?host=") +
           State().value(1);
}

bool Halt() {
    return Cluster("halt");
}

bool Resume() {
    return Cluster("resume");
}

QString Query(const QString& sql) {
    QString why;
    QProcess psql;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-XAtq"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-c"), sql, Target(&why)});
    if (!psql.waitForFinished(30000)) {
        return QStringLiteral("psql did not end");
    }
    return QString::fromUtf8(psql.readAllStandardOutput() + psql.readAllStandardError()).trimmed();
}

}  // namespace PostgresqlServer
