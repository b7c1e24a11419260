/*
 * Moves a clinic's records between the PostgreSQL server and a dump file, and puts a restored
 * database in the live one's place. A dump is paired with a record of counts, sums and a digest
 * read from the same snapshot, and a restore goes into a new database whose own record must match
 * before it is accepted. Trial databases are then dropped, while a real restore goes on to
 * swap_into_live, or to finish_swap when an earlier swap stopped halfway. Claims, counted per
 * process and backed by advisory locks on the server, keep one desk's cleanup away from a database
 * another desk is still filling. Failures that come from the server are kept apart from those that
 * show a damaged backup.
 */
#include "core/backup/server_database.h"

#include "core/backup/server_tools.h"
#include "core/store/connection.h"
#include "core/store/pg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace backup::server_db {
namespace {

// Counted in UTF-8 bytes, so a name with accented letters reaches the limit with fewer characters.
// The name builders shorten the live name and keep their tail whole, because the tail is what
// tells one database from another.
constexpr int name_limit = 63;  // the server's longest name, in bytes

// The settings are looked up afresh at each call and returned as a copy, so a caller may change
// them freely. Without a configured server this throws, which makes a server a precondition of
// nearly everything here.
server::Settings live() {
    const auto settings = server::current();
    if (!settings) throw BackupError(std::string("Tuskvale does not keep its records on a clinic server."));
    return *settings;
}

// CREATE, ALTER and DROP DATABASE take no $1 parameters, so names go into the SQL text through
// here. Inner quotes are doubled: a name my"db becomes "my""db". The outer quotes also keep
// capitals, which the server would otherwise fold to lower case.
QByteArray identifier(const QString& name) {
    QByteArray out = name.toUtf8();
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

// Turns a failed connection into Unavailable, so callers can tell it from a pg::Error raised later
// by a statement on an open connection.
std::unique_ptr<pg::Connection> connect(const QString& database) {
    try {
        return std::make_unique<pg::Connection>(server::conninfo(settings_for(database)));
    } catch (const pg::Error& e) {
        throw Unavailable(QStringLiteral("Cannot connect to the database %1 on the clinic server: %2")
                              .arg(database, QString::fromUtf8(e.what())));
    }
}

// A connection for making, renaming and dropping databases: to the live
// database, or, where it is missing (a restore cut short between its two
// renames), to the server's maintenance database.
std::unique_ptr<pg::Connection> maintenance() {
    try {
        return std::make_unique<pg::Connection>(server::conninfo(live()));
    } catch (const pg::Error& e) {
        // A lost connection means the server itself did not answer, so a second try at another
        // database is pointless. Other errors, such as a live database that does not exist, fall
        // through to the maintenance database.
        if (e.lost()) throw Unavailable(QString::fromUtf8(e.what()));
    }
    return connect(QStringLiteral("postgres"));
}

void need_tool(const QString& program) {
    if (server_tools::find(program).isEmpty()) throw Unavailable(server_tools::missing_message(program));
}

// What the database holds: every table's rows and the visits' sums.
ServerRecord read_record(pg::Connection& c) {
    // Several separate queries fill the record, so they agree with one another only if nothing is
    // written in between. Callers reading the live database open a repeatable-read transaction
    // first; a freshly restored database has no other writers.
    ServerRecord record;
    const Rows tables = c.query(
        "SELECT table_name::text AS name FROM information_schema.tables WHERE table_schema = "
        "current_schema() AND table_type = 'BASE TABLE' ORDER BY 1");
    for (const Row& t : tables) {
        const QString name = t.text(QStringLiteral("name"));
        const Rows n = c.query("SELECT COUNT(*) AS n FROM " + identifier(name));
        record.tables[name] = n.front().integer(QStringLiteral("n"));
    }
    // The sums stay as the server's own text and are later compared as text, so no rounding
    // enters. COALESCE makes an empty table give 0 instead of NULL. Without the table both fields
    // stay empty.
    if (record.tables.count(QStringLiteral("workdone"))) {
        const Rows sums = c.query(
            "SELECT COALESCE(SUM(fees), 0)::text AS fees, COALESCE(SUM(paid), 0)::text AS paid FROM "
            "workdone");
        record.fees = sums.front().text(QStringLiteral("fees"));
        record.paid = sums.front().text(QStringLiteral("paid"));
    }
    // The tokens are joined in sorted order, so the digest depends on the rows and not on where
    // the server stored them; a restored table may return its rows in another order.
    if (record.tables.count(QStringLiteral("write_tokens")))
        record.writes =
            c.query(
                 "SELECT md5(COALESCE(string_agg(token || ' ' || written_at, ',' ORDER BY token), '')) AS w "
                 "FROM write_tokens")
                .front()
                .text(QStringLiteral("w"));
    return record;
}

// An empty result means that the records match. With 40 rows of workdone expected and 38 found,
// the text reads "38 rows of workdone where 40 were taken".
QString differences(const ServerRecord& got, const ServerRecord& expected) {
    QStringList out;
    for (const auto& [table, rows] : expected.tables) {
        const auto it = got.tables.find(table);
        // A missing table counts as -1, not 0, so it is still reported when the expected table was
        // empty.
        const qint64 found = it == got.tables.end() ? -1 : it->second;
        if (found != rows)
            out << QStringLiteral("%1 rows of %2 where %3 were taken").arg(found).arg(table).arg(rows);
    }
    for (const auto& [table, rows] : got.tables)
        if (!expected.tables.count(table)) out << QStringLiteral("a table %1 that was not taken").arg(table);
    if (got.fees != expected.fees)
        out << QStringLiteral("fees %1 where %2 were taken").arg(got.fees, expected.fees);
    if (got.paid != expected.paid)
        out << QStringLiteral("payments %1 where %2 were taken").arg(got.paid, expected.paid);
    // A manifest written before the digest was kept names none.
    if (!expected.writes.isEmpty() && got.writes != expected.writes)
        out << QStringLiteral("other writes than were taken");
    return out.join(QStringLiteral(", "));
}

// Whether a tool's or libpq's words say that the connection to the server
// broke or could not be made (libpq's own texts), rather than that the dump
// itself was refused.
bool interrupted(const QString& said) {
    // Matched as parts of the text, whatever the case. A phrase added here turns failures
    // containing it from "damaged" into "not checked", so it must not be one that a bad dump could
    // also cause.
    static const char* const signs[] = {"server closed the connection unexpectedly",
                                        "terminating connection",
                                        "connection to server",
                                        "could not connect",
                                        "no connection to the server",
                                        "the database system is shutting down",
                                        "the database system is starting up",
                                        "the database system is in recovery mode",
                                        "could not receive data from server",
                                        "could not send data to server",
                                        "SSL SYSCALL error",
                                        "SSL connection has been closed unexpectedly",
                                        "server is not answering",
                                        "timeout expired"};
    for (const char* sign : signs)
        if (said.contains(QLatin1String(sign), Qt::CaseInsensitive)) return true;
    return false;
}

// The failure of a check that the server, not the backup, is to blame for.
Unavailable not_checked(const QString& details) {
    return Unavailable(
        QStringLiteral("The backup could not be checked: the clinic server cannot be reached or "
                       "stopped during the check. Nothing was marked damaged; check it again "
                       "when the server answers.\n\nDetails: %1")
            .arg(details));
}

// Whether the live database answers now.
bool answers() {
    // Opens a new connection instead of asking an existing one, which may have broken while the
    // server was already back. Failures count as no answer, missing settings included.
    try {
        return std::make_unique<pg::Connection>(server::conninfo(live()))->healthy();
    } catch (const std::exception&) {
        return false;
    }
}

// A check in progress holds a lock named after its scratch database, on a
// connection to the live database, from before the database is made until it
// is dropped: leftovers (of a check the server's stop or the desk's end cut
// short) are told from another desk's check in progress by that lock.
const char* claim_sql() {
    // The try form returns at once instead of waiting. PostgreSQL keeps advisory locks per
    // database and per session, so both sides must ask from the live database, and the lock ends
    // with the connection that took it. The number 7305002 must stay the same here and in the
    // unlock in drop_leftovers.
    return "SELECT pg_try_advisory_lock(7305002, hashtext($1)) AS got";
}

// The pids of other clients on `database` (the server's own workers, autovacuum say, are not desks).
std::vector<int> sessions_on(pg::Connection& c, const QString& database) {
    // The asking connection leaves itself out through pg_backend_pid(), so callers can ask about
    // the database they are connected to. The result is a snapshot: a session may come or go right
    // after it.
    std::vector<int> out;
    for (const Row& r :
         c.query("SELECT pid FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid() AND "
                 "backend_type = 'client backend'",
                 {database}))
        out.push_back(static_cast<int>(r.integer(QStringLiteral("pid"))));
    return out;
}

bool own(const std::vector<int>& mine, int pid) {
    return std::find(mine.begin(), mine.end(), pid) != mine.end();
}

QString busy_message(std::size_t desks) {
    return QStringLiteral(
               "Nothing was restored: %1 other desk(s) are using the clinic's records. Close Tuskvale at the "
               "other desks, then restore again.")
        .arg(desks);
}

// PostgreSQL refuses this while a session is on the database being renamed, and refuses to rename
// the database the connection itself is in. Callers therefore have to connect somewhere else
// first.
void rename(pg::Connection& c, const QString& from, const QString& to) {
    c.exec("ALTER DATABASE " + identifier(from) + " RENAME TO " + identifier(to));
}

}  // namespace

// Only the database name differs from the live settings, so the new database is reached with the
// same server and role.
server::Settings settings_for(const QString& database) {
    server::Settings s = live();
    s.database = database;
    return s;
}

QString new_name(const QString& purpose) {
    // The random number is padded to nine digits, giving a tail such as _check_000000042. That is
    // 16 bytes, which leaves 47 of the 63 for the live name. The purposes "check" and "restoring"
    // are also spelled out in the search of drop_leftovers and must change together with it.
    const QString tail = QStringLiteral("_%1_%2").arg(purpose).arg(
        QRandomGenerator::global()->generate64() % 1000000000u, 9, 10, QLatin1Char('0'));
    QString base = live().database;
    while (base.toUtf8().size() + tail.toUtf8().size() > name_limit) base.chop(1);
    return base + tail;
}

ServerRecord live_record() {
    const auto c = connect(live().database);
    try {
        // Under repeatable read the queries that follow see the database as of one moment, so a
        // visit saved meanwhile cannot be in the row count and absent from the sums.
        c->exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        const ServerRecord record = read_record(*c);
        c->exec("COMMIT");
        return record;
    } catch (const pg::Error& e) {
        throw BackupError(
            QStringLiteral("Cannot read the clinic server's records: %1").arg(QString::fromUtf8(e.what())));
    }
}

ServerRecord dump_live(const QString& target, Cancel cancel) {
    // Checked before a connection is made, so a missing program is reported as such and not as a
    // failed dump.
    need_tool(QStringLiteral("pg_dump"));
    const server::Settings settings = live();
    const auto c = connect(settings.database);
    try {
        // The record and the dump read the same snapshot: the dump joins this transaction's.
        c->exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        // An exported snapshot can be joined only while the transaction that exported it is open.
        // The COMMIT therefore has to come after pg_dump has finished, and this connection must
        // live that long.
        const QString snapshot =
            c->query("SELECT pg_export_snapshot() AS s").front().text(QStringLiteral("s"));
        const ServerRecord record = read_record(*c);
        files::count_write(target);
        server_tools::run(QStringLiteral("pg_dump"),
                          {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                           QStringLiteral("--snapshot=") + snapshot,
                           QStringLiteral("--file=") + QDir::toNativeSeparators(target)},
                          settings, cancel);
        c->exec("COMMIT");
        return record;
    } catch (const pg::Error& e) {
        throw BackupError(
            QStringLiteral("Cannot read the clinic server's records: %1").arg(QString::fromUtf8(e.what())));
    }
}

namespace {

// The claims of this process, by name: one connection holds each name's lock.
struct Held {
    // The number of Claim objects now alive for the name. The connection sits in the map, not in a
    // Claim, so it outlasts the first Claim when a second one still needs it.
    int count = 0;
    std::unique_ptr<pg::Connection> conn;
};
// Held while the first claim connects too, so a second claim of the same name waits for the
// outcome and does not count on a lock that was not obtained.
std::mutex claims_mutex;
std::map<QString, Held> claims;

}  // namespace

Claim::Claim(const QString& name) : name_(name) {
    const std::lock_guard lock(claims_mutex);
    Held& held = claims[name];
    // Two claims of one name in this process share the lock: the first takes the count from 0 to 1
    // and connects, the second takes it to 2 and returns here. A second connection would be
    // refused the lock by the first.
    if (held.count++ > 0) return;
    try {
        held.conn = std::make_unique<pg::Connection>(server::conninfo(live()));
        if (held.conn->query(claim_sql(), {name}).front().integer(QStringLiteral("got")) != 1)
            throw Unavailable(QStringLiteral("The database %1 is in use at another desk.").arg(name));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the entry is removed here. Left in
        // place, its count of 1 would make the next claim of this name succeed without a lock.
        claims.erase(name);
        try {
            // Rethrown to sort it by type: a pg::Error becomes "not checked", while the
            // Unavailable thrown above passes through unchanged.
            throw;
        } catch (const pg::Error& e) {
            throw not_checked(QString::fromUtf8(e.what()));
        }
    }
}

Claim::~Claim() {
    const std::lock_guard lock(claims_mutex);
    const auto it = claims.find(name_);
    // Erasing the entry closes its connection, and the server then frees the lock. For that reason
    // the database should be dropped, or have become the live one, before the last claim goes.
    if (it != claims.end() && --it->second.count == 0) claims.erase(it);
}

// On success the new database stays, and the caller must drop it or swap it in; on failure it is
// dropped here. The caller should hold a Claim on the name beforehand.
void restore_new(const QString& dump, const QString& name, const ServerRecord& expected, Cancel cancel) {
    need_tool(QStringLiteral("pg_restore"));
    try {
        // template0 is the server's bare template. template1 may carry a site's own additions,
        // which could clash with the dump or show up as tables that were not taken. This statement
        // stands outside the next try block because there is nothing to drop if it fails.
        connect(live().database)->exec("CREATE DATABASE " + identifier(name) + " TEMPLATE template0");
    } catch (const Unavailable& e) {
        throw not_checked(QString::fromUtf8(e.what()));
    } catch (const pg::Error& e) {
        if (e.lost()) throw not_checked(QString::fromUtf8(e.what()));
        throw Unavailable(QStringLiteral("The clinic server did not make a database to check the backup in "
                                         "(the database role needs the right to create databases): %1")
                              .arg(QString::fromUtf8(e.what())));
    }
    try {
        // The name goes inside single quotes in a connection string, where a backslash and a quote
        // need a backslash before them. Backslashes are doubled first; the other way round, the
        // one added for a quote would be doubled as well. For example, o'hara becomes o\'hara.
        QString quoted = name;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        try {
            // The single transaction and exit-on-error make the first refused statement fail the
            // whole restore, so a partly filled database does not pass as success. With
            // no-password the tool fails instead of waiting for someone to type.
            server_tools::run(
                QStringLiteral("pg_restore"),
                {QStringLiteral("--no-owner"), QStringLiteral("--exit-on-error"),
                 QStringLiteral("--single-transaction"), QStringLiteral("--no-password"),
                 QStringLiteral("--dbname=dbname='%1'").arg(quoted), QDir::toNativeSeparators(dump)},
                settings_for(name), cancel);
        } catch (const Cancelled&) {
            throw;
        } catch (const BackupError& e) {
            // A restore that the server's stop or the network cut short says nothing of the backup.
            const QString said = QString::fromUtf8(e.what());
            // The tool's words alone may not reveal that the server stopped, so the server is also
            // asked now. Only when the words show no broken connection and the server answers is
            // the dump itself blamed.
            if (interrupted(said) || !answers()) throw not_checked(said);
            throw db::Damaged(QStringLiteral("it does not restore (%1)").arg(said));
        }
        ServerRecord got;
        try {
            // The tool has already reported success, so failing to read the result is put down to
            // the server and not to the backup.
            got = read_record(*connect(name));
        } catch (const Unavailable& e) {
            throw not_checked(QString::fromUtf8(e.what()));
        } catch (const pg::Error& e) {
            throw not_checked(QString::fromUtf8(e.what()));
        }
        const QString wrong = differences(got, expected);
        if (!wrong.isEmpty())
            throw db::Damaged(
                QStringLiteral("its database does not hold the records its list names (%1)").arg(wrong));
    } catch (...) {
        // Reached for a cancel as well as for a failed check. An error from the drop is swallowed
        // so that the rethrow below still carries the first reason.
        try {
            drop(name);
        } catch (const std::exception&) {
            // Left for the clinic's administrator: its name says what it was.
        }
        throw;
    }
}

void trial_restore(const QString& dump, const ServerRecord& expected, Cancel cancel) {
    const QString scratch = new_name(QStringLiteral("check"));
    // Claimed before the database exists, and released after the drop at the end of the scope. In
    // the gap without a lock, another desk's drop_leftovers would take it for a leftover.
    const Claim claim(scratch);
    restore_new(dump, scratch, expected, cancel);
    drop(scratch);
}

// Returns how many databases were dropped. Names in keep are passed over before their lock is
// tried, which protects a database that is still wanted though nobody holds a claim on it.
int drop_leftovers(const QStringList& keep) {
    const QString live_name = live().database;
    std::unique_ptr<pg::Connection> c;
    Rows found;
    try {
        c = std::make_unique<pg::Connection>(server::conninfo(live()));
        // LIKE's own wildcards in the live name are taken as they stand.
        QString prefix = live_name;
        // In LIKE an underscore matches any one character. For a live name clinic_1 the prefix
        // becomes clinic\_1; unescaped, it would also find the check databases of a neighbour
        // called clinicA1. The backslash goes first, so those added for % and _ are not doubled.
        prefix.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        found =
            c->query("SELECT datname::text AS name FROM pg_database WHERE datname LIKE $1 OR datname LIKE $2",
                     {prefix + QStringLiteral("\\_check\\_%"), prefix + QStringLiteral("\\_restoring\\_%")});
    } catch (const pg::Error&) {
        return 0;  // the backup itself says what the server did
    }
    int dropped = 0;
    for (const Row& r : found) {
        const QString name = r.text(QStringLiteral("name"));
        if (keep.contains(name)) continue;
        // This connection is not the one a Claim uses, so the lock is refused for this process's
        // own claims as well. Once obtained, it also keeps others from claiming the name during
        // the drop.
        try {
            // Another desk's check or restore in progress holds its lock; a leftover has none.
            if (c->query(claim_sql(), {name}).front().integer(QStringLiteral("got")) != 1) continue;
            try {
                c->exec("DROP DATABASE IF EXISTS " + identifier(name));
                ++dropped;
            } catch (const pg::Error&) {
                // In use after all (a desk connected to it): left for the next backup.
            }
            // The lock belongs to the session and would otherwise last until this connection
            // closes. It is released after a failed drop too, because the inner catch lets control
            // come here.
            c->query("SELECT pg_advisory_unlock(7305002, hashtext($1))", {name});
        } catch (const pg::Error&) {
            // The lock queries themselves failed, so the remaining names are left and the count so
            // far is returned.
            return dropped;
        }
    }
    return dropped;
}

// Goes through maintenance() so that the question can be answered even while no database bears the
// live name.
bool exists(const QString& name) {
    return !maintenance()->query("SELECT 1 FROM pg_database WHERE datname = $1", {name}).empty();
}

void drop(const QString& name) {
    try {
        // A name that is already gone counts as success, so cleanup can be repeated. The server
        // refuses the drop while sessions are on the database, so a connection to it must be
        // closed first.
        maintenance()->exec("DROP DATABASE IF EXISTS " + identifier(name));
    } catch (const pg::Error& e) {
        throw BackupError(
            QStringLiteral("Cannot remove the database %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
}

QString other_desks() {
    const auto c = connect(live().database);
    // This program's own kept connections also show up as sessions on the live database. With five
    // sessions found and three of them listed here, two are reported as others; with none left
    // over the result is empty text.
    const std::vector<int> mine = pg::own_backends();
    std::size_t others = 0;
    for (const int pid : sessions_on(*c, live().database))
        if (!own(mine, pid)) ++others;
    return others ? busy_message(others) : QString();
}

namespace {

// Set by tests to stop swap_into_live after its first rename, which leaves the state that
// finish_swap has to deal with: no database under the live name.
std::atomic<bool> killed_between_renames{false};

// Depends only on the live name and `when`, so finish_swap arrives at the name swap_into_live used
// if it is given the same `when`. A random part here would make the records set aside impossible
// to find again.
QString aside_name(const QString& when) {
    QString aside = live().database;
    const QString tail = QStringLiteral("_before_restore_") + when;
    while (aside.toUtf8().size() + tail.toUtf8().size() > name_limit) aside.chop(1);
    return aside + tail;
}

}  // namespace

QString finish_swap(const QString& name, const QString& when) {
    const QString live_name = live().database;
    const QString aside = aside_name(when);
    // The live name may be missing, and a session on either of the other two databases would block
    // its rename, so the work is done from the maintenance database.
    const auto c = connect(QStringLiteral("postgres"));
    const auto there = [&](const QString& db) {
        return !c->query("SELECT 1 FROM pg_database WHERE datname = $1", {db}).empty();
    };
    try {
        // With the live name present there is no gap to close: the swap either finished or did not
        // begin. The empty result tells the caller that nothing was renamed, and calling again is
        // harmless.
        if (there(live_name)) return {};
        // The live records were set aside: the restored ones take their place, or, where
        // they are gone too, the ones set aside come back.
        rename(*c, there(name) ? name : aside, live_name);
    } catch (const pg::Error& e) {
        throw BackupError(
            QStringLiteral("Cannot put the restored database in place: %1").arg(QString::fromUtf8(e.what())));
    }
    return aside;
}

QString swap_into_live(const QString& name, const QString& when) {
    const QString live_name = live().database;
    const QString aside = aside_name(when);
    // Connecting to the restored database first shows that it can be opened before the live one is
    // touched, and gives a place outside the live database from which to rename it.
    auto in_new = connect(name);
    try {
        const std::vector<int> mine = pg::own_backends();
        std::vector<int> ours;
        std::size_t others = 0;
        for (const int pid : sessions_on(*in_new, live_name))
            (own(mine, pid) ? ours.push_back(pid) : void(++others));
        // Decided before any session is ended, so a refusal here leaves this program's connections
        // and both databases as they were.
        if (others) throw Busy(busy_message(others));
        // This program's kept connections hold the live database open; they are ended, and
        // each thread's next session connects afresh.
        for (const int pid : ours) in_new->query("SELECT pg_terminate_backend($1)", {pid});
        // Ending a session is only a request, and the server takes a moment to carry it out. The
        // wait looks every 50 ms for up to ten seconds; after that the rename is tried anyway and
        // the server decides.
        QElapsedTimer waited;
        waited.start();
        while (!sessions_on(*in_new, live_name).empty() && waited.elapsed() < 10000) QThread::msleep(50);
        try {
            rename(*in_new, live_name, aside);
        } catch (const pg::Error&) {
            const auto left = sessions_on(*in_new, live_name);
            // The session that blocked the rename may have left by the time it is counted, so at
            // least 1 is named and the message does not speak of 0 desks.
            throw Busy(busy_message(std::max<std::size_t>(left.size(), 1)));
        }
        if (killed_between_renames.load())
            throw BackupError(std::string("simulated end of the program between the renames"));
        // The restored database is the next to be renamed, and this connection is a session on it.
        // It is closed, and the work moves to the database just set aside.
        in_new.reset();
        const auto in_aside = connect(aside);
        try {
            rename(*in_aside, name, live_name);
        } catch (const pg::Error& e) {
            try {
                rename(*connect(name), aside, live_name);
            } catch (const std::exception&) {
                // Reported below: the records stay in the database kept aside.
            }
            throw BackupError(QStringLiteral("Cannot put the restored database in place: %1")
                                  .arg(QString::fromUtf8(e.what())));
        }
    } catch (const pg::Error& e) {
        throw BackupError(
            QStringLiteral("Cannot put the restored database in place: %1").arg(QString::fromUtf8(e.what())));
    }
    return aside;
}

// Reads the last id handed out for tables with an identity column named id. The sequence's value
// is used, not the highest id present, because ids of deleted rows count as handed out too. A
// sequence not yet used gives NULL and is left out.
db::IdMarks id_marks(database::Session& s) {
    db::IdMarks marks;
    const Rows rows = s.server_connection().query(
        "SELECT table_name::text AS name, "
        "pg_sequence_last_value(pg_get_serial_sequence(quote_ident(table_name), "
        "'id')::regclass) AS seq FROM information_schema.columns WHERE table_schema = current_schema() AND "
        "column_name = 'id' AND is_identity = 'YES'");
    for (const Row& r : rows)
        if (!r.value(QStringLiteral("seq")).isNull())
            marks.emplace_back(r.text(QStringLiteral("name")), r.integer(QStringLiteral("seq")));
    return marks;
}

void raise_id_marks(database::Session& s, const db::IdMarks& marks) {
    pg::Connection& c = s.server_connection();
    for (const auto& [table, mark] : marks) {
        // The function reads its first argument as SQL would, folding capitals to lower case, so
        // quote_ident is needed to keep the table's name exact.
        const QByteArray sequence = "pg_get_serial_sequence(quote_ident($1), 'id')::regclass";
        const Rows found =
            c.query("SELECT " + sequence + " AS seq WHERE to_regclass(quote_ident($1)) IS NOT NULL", {table});
        // No row means that this database lacks the table, and a null that its id has no sequence.
        // Both can happen when the marks come from a database with other tables, and neither is an
        // error.
        if (found.empty() || found.front().is_null(QStringLiteral("seq"))) continue;
        // A mark only raises a sequence. With a mark of 120, a sequence at 95 is set to 120 and
        // gives 121 next, while one at 130 stays. This keeps ids handed out before the marks were
        // read from being given to new rows. COALESCE lets an unused sequence count as 0.
        c.query("SELECT setval(" + sequence + ", $2) WHERE COALESCE(pg_sequence_last_value(" + sequence +
                    "), 0) < $2",
                {table, mark});
    }
}

namespace testing {
void kill_between_renames(bool kill) {
    // The switch stays set until it is called with false, so a test must clear it before a swap
    // that should complete.
    killed_between_renames = kill;
}
}  // namespace testing

}  // namespace backup::server_db
