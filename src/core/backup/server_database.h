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
#include <QStringList>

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

// restore_new into a scratch database that is dropped again. A server that
// stops or cannot be reached meanwhile is Unavailable ("The backup could not
// be checked: the clinic server …"), never Damaged.
void trial_restore(const QString& dump, const ServerRecord& expected, Cancel cancel);

// While it lives, the database `name` (about to be made) is this desk's:
// drop_leftovers leaves it alone (a lock on a connection to the live database,
// one per name in the process, so claims of one name nest). Throws
// Unavailable when another desk holds it or the server cannot be reached.
class Claim {
public:
    explicit Claim(const QString& name);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    QString name_;
};

// Drops the scratch databases ("{live}_check_…", "{live}_restoring_…") that a
// check or restore cut short left behind, those of a desk at work excepted;
// and those named in `keep` (this desk's unfinished restore); returns how
// many. Quiet when the server cannot do it.
int drop_leftovers(const QStringList& keep = {});

bool exists(const QString& name);
void drop(const QString& name);

// Empty when no other desk is connected to the live database, else what to say.
QString other_desks();

// Puts the database `name` in place of the live one, which is kept aside as
// "{live}_before_restore_{when}" (returned). This program's own connections
// to the live database are ended (the store opens new ones by itself); with
// another desk connected nothing changes and Busy says so.
QString swap_into_live(const QString& name, const QString& when);

// Ends a swap that was cut short between its two renames (no live database
// is left): through the server's maintenance database, the database `name`
// gets the live name (or, where it is gone, the one set aside gets it back).
// Returns the name set aside, or empty when the live database was there.
QString finish_swap(const QString& name, const QString& when);

// The largest id each table's identity has given, and raising them (as
// db::id_marks and db::raise_id_marks, which call these on a server session).
db::IdMarks id_marks(database::Session& s);
void raise_id_marks(database::Session& s, const db::IdMarks& marks);

namespace testing {
// Ends swap_into_live right after its first rename, as the program's end would.
void kill_between_renames(bool kill);
}  // namespace testing

}  // namespace backup::server_db
