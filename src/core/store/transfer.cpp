/*
 * Moves all records between a SQLite file and a PostgreSQL server, and answers what a server holds
 * before such a move. Both directions take the same path: one session reads, another writes,
 * copy_rows() carries the tables across by id, check_same() compares the two sides, and only then
 * is the target committed. TABLES drives the counting, the copying and the comparison, so a table
 * left out of it is neither moved nor missed. A failure is thrown before the commit. probe()
 * stands apart: it looks at the certificate first and opens a session only once the settings allow
 * it.
 */
#include "core/store/transfer.h"

#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/dialect.h"
#include "core/store/first_contact.h"
#include "core/store/pg.h"
#include "core/store/server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace transfer {
namespace {

using database::Params;
using database::Session;

// Every table of the records, each after the tables it refers to.
constexpr const char* TABLES[] = {"patients",
                                  "workdone",
                                  "prescriptions",
                                  "visit_changes",
                                  "chart_findings",
                                  "treatment_plan",
                                  "alert_records",
                                  "alert_items",
                                  "appointments",
                                  "recalls",
                                  "prescription_allowances",
                                  "medicine_names",
                                  "staff",
                                  "staff_settings",
                                  "access_log",
                                  "appointment_days",
                                  "xray_views",
                                  "sensor_attached",
                                  "reminders_sent",
                                  "combined_receipts",
                                  "change_people",
                                  "staff_events"};

// Rows read and written per statement: well under both engines' limits on values.
constexpr int CHUNK = 500;

// Table names cannot be bound as values in a FROM clause, so count_of() and copy_rows() join them
// into the SQL; the names come from TABLES or from literals here.
bool has_table(Session& s, const char* table) {
    return s.query_one(dialect::table_exists(s.server()), {QString::fromLatin1(table)}).has_value();
}

// A missing table counts as 0 rows, so an older file without it still matches a target where the
// table exists but is empty, and a database without a schema passes as empty.
qint64 count_of(Session& s, const char* table) {
    if (!has_table(s, table)) return 0;
    const QByteArray sql = QByteArray("SELECT COUNT(*) AS n FROM ") + table;
    return s.query_one(sql.constData())->integer(QStringLiteral("n"));
}

// What must match on both sides: the rows of every table, and the money.
struct Tally {
    // One count per entry of TABLES, in that order; described() relies on the position to put the
    // name back.
    std::vector<qint64> rows;
    qint64 fees = 0;
    qint64 paid = 0;
    bool operator==(const Tally&) const = default;
};

Tally tally(Session& s) {
    Tally t;
    for (const char* table : TABLES) t.rows.push_back(count_of(s, table));
    if (has_table(s, "workdone")) {
        // SUM over no rows is NULL, so COALESCE makes an empty table give 0 on both engines.
        const auto sums = s.query_one(
            "SELECT COALESCE(SUM(fees), 0) AS fees, COALESCE(SUM(paid), 0) AS paid FROM workdone");
        t.fees = sums->integer(QStringLiteral("fees"));
        t.paid = sums->integer(QStringLiteral("paid"));
    }
    return t;
}

QString described(const Tally& t) {
    QStringList parts;
    for (std::size_t i = 0; i < t.rows.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(TABLES[i]).arg(t.rows[i]);
    parts << QStringLiteral("fees %1").arg(t.fees) << QStringLiteral("paid %1").arg(t.paid);
    return parts.join(QStringLiteral(", "));
}

// Copies every table's rows from one session to the other, in id order, in
// chunks; the target's transaction holds them all.
void copy_rows(Session& from, Session& to, const Progress& progress) {
    // Counted before the copying starts, so progress has a fixed total to measure against.
    qint64 total = 0;
    for (const char* table : TABLES) total += count_of(from, table);
    qint64 done = 0;
    if (progress) progress(0, total);
    to.begin_write();
    for (const char* table : TABLES) {
        if (!has_table(from, table)) continue;
        // Paging by the last id seen instead of by OFFSET lets each read start from the primary
        // key. A table of 1,200 rows is read as 500, 500 and 200, and a fourth, empty read ends
        // the loop.
        const QByteArray read = QByteArray("SELECT * FROM ") + table + " WHERE id > ? ORDER BY id LIMIT " +
                                QByteArray::number(CHUNK);
        // The smallest possible start lets rows with an id of zero or below come along too.
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            const Rows rows = from.query(read.constData(), {after});
            if (rows.empty()) break;
            // The columns are named as the source has them, so their order may differ in the
            // target; a column the target lacks makes the insert fail.
            const QStringList columns = rows.front().keys();
            QByteArray insert = QByteArray("INSERT INTO ") + table + " (" +
                                columns.join(QStringLiteral(", ")).toUtf8() + ") VALUES ";
            // Three columns give "(?, ?, ?)", repeated once per row. A full chunk of
            // visit_changes, with its nine columns, binds 4,500 values in one statement.
            const QByteArray one = "(" + QByteArray("?, ").repeated(columns.size() - 1) + "?)";
            Params values;
            values.reserve(rows.size() * static_cast<std::size_t>(columns.size()));
            for (std::size_t r = 0; r < rows.size(); ++r) {
                insert += (r ? ", " : "") + one;
                for (const auto& item : rows[r].items()) values.push_back(item.second);
            }
            try {
                to.write(insert.constData(), values);
            } catch (const std::exception& e) {
                throw std::runtime_error(QStringLiteral("The %1 rows from id %2 could not be copied: %3")
                                             .arg(QLatin1String(table))
                                             .arg(rows.front().integer(QStringLiteral("id")))
                                             .arg(QString::fromUtf8(e.what()))
                                             .toStdString());
            }
            // The read is ordered by id, so the last row holds the highest one and the next read
            // begins just after it.
            after = rows.back().integer(QStringLiteral("id"));
            done += static_cast<qint64>(rows.size());
            if (progress) progress(done, total);
        }
    }
}

// Compares counts and sums, not the rows field by field. It must run while both transactions are
// open, since a row written to either side in between would look like a failed copy.
void check_same(Session& from, Session& to) {
    const Tally source = tally(from);
    const Tally copied = tally(to);
    if (!(source == copied))
        throw std::runtime_error(QStringLiteral("The copy does not match the records (%1; copied: %2).")
                                     .arg(described(source), described(copied))
                                     .toStdString());
}

Outcome outcome_of(Session& s) {
    return {count_of(s, "patients"), count_of(s, "workdone")};
}

}  // namespace

// Returns early, with `connected` still false, when the certificate has to be shown and trusted
// first; the caller then finds only `certificate` and `trusted` filled in. A host starting with
// "/" is a Unix socket, which has no certificate to read.
Probe probe(const server::Settings& settings) {
    Probe p;
    // The certificate as the server presents it, read before anything of the desk is sent.
    if (!settings.host.startsWith(QLatin1Char('/')))
        p.certificate = first_contact::server_certificate(settings);
    p.trusted = server::is_trusted(settings, p.certificate);
    // Another certificate than the trusted one, or one not trusted yet: nothing is sent or read.
    if (!p.trusted && !server::trusted_certificate(settings).isEmpty()) return p;
    if (!p.certificate.isEmpty() && !server::verified(settings)) return p;
    // No certificate here means the server offers no TLS, which is accepted only when the user
    // ticked the unencrypted connection.
    if (p.certificate.isEmpty() && !server::verified(settings) && !settings.allow_unencrypted)
        throw pg::Error(first_contact::without_tls(settings).toStdString(), false, "08P01");
    Session s(settings);
    p.connected = true;
    p.version = s.server_connection().server_version();
    p.patients = count_of(s, "patients");
    for (const char* table : TABLES)
        if (count_of(s, table) > 0) p.empty = false;
    return p;
}

// This program's own connections carry the same application name, so they are taken out by their
// process ids: five matching backends, two of them in own_backends(), give 3. The query leaves out
// its own connection.
int other_desks(const server::Settings& settings) {
    pg::Connection c(server::conninfo(settings));
    const std::vector<int> mine = pg::own_backends();
    int others = 0;
    for (const Row& r :
         c.query("SELECT pid FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()"
                 " AND backend_type = 'client backend' AND application_name = 'Tuskvale'",
                 {settings.database}))
        if (std::find(mine.begin(), mine.end(), static_cast<int>(r.integer(QStringLiteral("pid")))) ==
            mine.end())
            ++others;
    return others;
}

Outcome file_to_server(const QString& file, const server::Settings& to, const Progress& progress) {
    staff::require(staff::Operation::move_records);
    Session source(file);
    source.begin_write();  // one read transaction: the records as they stand at one moment
    Session target(to);
    target.begin_write();
    // The lock comes before the counting, so the answer "empty" still holds when the schema is
    // created and the rows go in.
    target.query(dialect::schema_lock());
    for (const char* table : TABLES)
        if (count_of(target, table) > 0)
            throw std::runtime_error("The server's database already holds records; it must be empty.");
    database::create_schema(target);
    copy_rows(source, target, progress);
    // The rows were inserted with their own ids, which does not advance PostgreSQL's identity
    // counters. Without the reset, the first new patient could be given an id already in use.
    for (const char* table : TABLES)
        target.query(dialect::reset_identity(QString::fromLatin1(table)).constData());
    check_same(source, target);
    // Recorded after the comparison, so the event is no part of what the two sides are compared
    // by.
    change_people::record_event(target, QStringLiteral("Moved the records to the clinic server"));
    const Outcome out = outcome_of(target);
    target.commit();
    return out;
}

Outcome server_to_file(const server::Settings& from, const QString& file, const Progress& progress) {
    staff::require(staff::Operation::move_records);
    // The copy grows under a name of its own. Leftovers of an interrupted run go first, the
    // write-ahead log among them, since SQLite could otherwise apply an old log to the new file.
    const QString fresh = file + QStringLiteral(".copying");
    for (const QString& leftover : {fresh, fresh + QStringLiteral("-wal"), fresh + QStringLiteral("-shm")})
        QFile::remove(leftover);
    // Declared outside the block because both sessions must close at its end: the files are
    // renamed only after that.
    Outcome out;
    {
        SQLite::Database(fresh.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        Session source(from);
        source.begin_write();
        // PostgreSQL accepts this only before the first query of the transaction. Repeatable read
        // gives every table as it stood at one moment, so the later check is not upset by other
        // desks saving meanwhile.
        source.query("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        Session target(fresh);
        database::create_schema(target);
        copy_rows(source, target, progress);
        check_same(source, target);
        change_people::record_event(target, QStringLiteral("Moved the records to this computer"));
        out = outcome_of(target);
        target.commit();
    }
    if (QFileInfo::exists(file)) {
        // The time is written with hyphens because Windows does not allow a colon in a file name.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        const QString aside =
            QDir(QFileInfo(file).absolutePath())
                .filePath(QStringLiteral("tuskvale (before copy from server %1).db").arg(stamp));
        // The log files move under the same new name, so changes that are still only in the "-wal"
        // file stay with the database they belong to.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFileInfo::exists(file + suffix) && !QFile::rename(file + suffix, aside + suffix))
                throw std::runtime_error(
                    QStringLiteral("Cannot move %1 aside").arg(file + suffix).toStdString());
    }
    if (!QFile::rename(fresh, file))
        throw std::runtime_error(
            QStringLiteral("Cannot put the copy in place of %1").arg(file).toStdString());
    return out;
}

}  // namespace transfer
