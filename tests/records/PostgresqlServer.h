// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The PostgreSQL server CTest started for these tests (pg-cluster.sh): its connection string, and
// stopping and starting it in the middle of a test.
namespace PostgresqlServer {

// Empty when there is none; `why` then says why (PostgreSQL not installed).
QString Target(QString* why);
// The target of a new, empty database of that server; empty when there is none.
QString NewDatabase(QString* why);
// The same with a password in it (the server asks for none).
QString TargetWithPassword(const QString& password);
bool Halt();
bool Resume();
// Runs `sql` in the records database through psql; its output, tuples only, unaligned.
QString Query(const QString& sql);

}  // namespace PostgresqlServer
