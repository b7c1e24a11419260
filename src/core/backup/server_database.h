#pragma once
// The database engine's side of the backups, for a clinic server: a dump of
// the live database taken from one snapshot (pg_dump in its custom format)
// with what it holds, a dump restored into a new database and checked
// against that record, and a restored database put in place of the live one
// while no other desk is connected. Names of the databases made here are
// quoted; the role needs the right to create databases.

#include "core/backup/database.h"
#include "core/backup/manifest.h"
#include "core/store/server.h"

#include <QString>

namespace database {
class Session;
}

namespace backup::server_db {

// The server cannot do what is asked (a program or a right is missing, it
// cannot be reached): not the backup's fault.
class Unavailable : public WriteError {
public:
    using WriteError::WriteError;
};

// Other desks are connected to the live database: it cannot be replaced now.
class Busy : public BackupError {
public:
    using BackupError::BackupError;
};

// The live server's settings with another database.
server::Settings settings_for(const QString& database);

// A new database name beside the live one's, unique: "{live}_{purpose}_{random}".
QString new_name(const QString& purpose);

// Dumps the live database into the new file `target` and returns what the
// dump holds, both read from one snapshot while the desks keep working.
ServerRecord dump_live(const QString& target, Cancel cancel);

// What the live database holds now (the rows of each table and the visits' sums).
ServerRecord live_record();

// Restores `dump` into the new database `name` and checks it against
// `expected`; the database stays only when it matches. Throws db::Damaged
// (the reason in words) when the dump does not restore or holds other
// records, Unavailable when the server cannot do it.
void restore_new(const QString& dump, const QString& name, const ServerRecord& expected, Cancel cancel);

// restore_new into a scratch database that is dropped again.
void trial_restore(const QString& dump, const ServerRecord& expected, Cancel cancel);

bool exists(const QString& name);
void drop(const QString& name);

// Empty when no other desk is connected to the live database, else what to say.
QString other_desks();

// Puts the database `name` in place of the live one, which is kept aside as
// "{live}_before_restore_{when}" (returned). This program's own connections
// to the live database are ended (the store opens new ones by itself); with
// another desk connected nothing changes and Busy says so.
QString swap_into_live(const QString& name, const QString& when);

// The largest id each table's identity has given, and raising them (as
// db::id_marks and db::raise_id_marks, which call these on a server session).
db::IdMarks id_marks(database::Session& s);
void raise_id_marks(database::Session& s, const db::IdMarks& marks);

}  // namespace backup::server_db
