/*
 * Records who is behind a change in two tables: change_people holds stamps that point to a row of
 * another table by name and id, and staff_events holds events of the whole clinic. A caller either
 * takes mark, writes its rows and calls stamp_since, or stamps a single known row. Whether to
 * write and whom to name come from the sign-in state in staff. Functions given a session write in
 * it, so their record belongs to the caller's work; the others open one themselves.
 */
#include "core/staff/change_people.h"

#include "core/dates.h"
#include "core/store/connection.h"

#include <QDateTime>

namespace change_people {
namespace {

// Local time with fixed widths, so comparing the texts compares the times; events_between relies
// on that.
QString now_text() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Nobody signed in becomes a NULL id, so it cannot be mistaken for a person's number.
QVariant id_of(const std::optional<staff::Person>& who) {
    return who ? QVariant(who->id) : QVariant();
}

QString name_of(const std::optional<staff::Person>& who) {
    return who ? who->name : QString();
}

}  // namespace

// The index on table_name and row_id serves both of_row and the NOT EXISTS test in stamp_since,
// which looks up each new row.
void create_tables(database::Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS change_people ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " table_name TEXT NOT NULL,"
        " row_id INTEGER NOT NULL,"
        " at TEXT NOT NULL,"
        " staff_id INTEGER,"
        " staff_name TEXT NOT NULL DEFAULT '',"
        " what TEXT NOT NULL DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_change_people_row ON change_people(table_name, row_id)");
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS staff_events ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " at TEXT NOT NULL,"
        " staff_id INTEGER,"
        " staff_name TEXT NOT NULL DEFAULT '',"
        " what TEXT NOT NULL DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_staff_events_at ON staff_events(at)");
}

// If the highest id is 41 and the caller then writes rows 42 and 43, stamp_since with 41 stamps
// those two. The write is begun before the maximum is read, so the number belongs to the same
// piece of work as the rows that follow.
qint64 mark(database::Session& s, const char* table) {
    if (!staff::sign_in_required()) return 0;
    s.begin_write();
    // MAX without GROUP BY gives exactly one row even for an empty table, and COALESCE turns its
    // NULL into 0; that is why the result is used without a check.
    const QByteArray sql = QByteArray("SELECT COALESCE(MAX(id), 0) AS n FROM ") + table;
    return s.query_one(sql.constData())->integer(QStringLiteral("n"));
}

// The table name is joined into the SQL because a name cannot be a bound parameter, so it must be
// a fixed name from the code, of a table with an integer id.
void stamp_since(database::Session& s, const char* table, qint64 mark, const QString& what) {
    if (!staff::sign_in_required()) return;
    const auto who = staff::signed_in();
    // Rows another desk wrote meanwhile carry its person already (stamped in their own transaction).
    const QByteArray sql =
        QByteArray(
            "INSERT INTO change_people (table_name, row_id, at, staff_id, staff_name, what)"
            " SELECT CAST(? AS TEXT), t.id, CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS "
            "TEXT)"
            " FROM ") +
        table +
        " t WHERE t.id > ? AND NOT EXISTS (SELECT 1 FROM change_people c WHERE c.table_name = ? AND c.row_id "
        "= "
        "t.id) ORDER BY t.id";
    const QString name = QString::fromLatin1(table);
    // The order follows the question marks: the table name is bound twice, first as the stored
    // value and last for the NOT EXISTS test.
    s.write(sql.constData(), {name, now_text(), id_of(who), name_of(who), what, mark, name});
}

// Does not look for earlier stamps, so one row can gather a history such as "Booked" and then
// "Arrived", which of_row lists. A row stamped here is passed over by a later stamp_since.
void stamp(database::Session& s, const char* table, qint64 row_id, const QString& what) {
    if (!staff::sign_in_required()) return;
    const auto who = staff::signed_in();
    s.write(
        "INSERT INTO change_people (table_name, row_id, at, staff_id, staff_name, what) VALUES (?, ?, ?, ?, "
        "?, ?)",
        {QString::fromLatin1(table), row_id, now_text(), id_of(who), name_of(who), what});
}

// Leaves before opening a session when sign-in is off; the check is repeated in the overload it
// calls.
void record_event(const QString& what, const std::optional<staff::Person>& who) {
    if (!staff::sign_in_required()) return;
    database::with_session([&](database::Session& s) { record_event(s, what, who); });
}

void record_event(database::Session& s, const QString& what, const std::optional<staff::Person>& who) {
    if (staff::sign_in_required()) write_event(s, what, who);
}

// Has no sign-in check, so the event that turns sign-in on can be written while it still counts as
// off.
void write_event(database::Session& s, const QString& what, const std::optional<staff::Person>& who) {
    s.write("INSERT INTO staff_events (at, staff_id, staff_name, what) VALUES (?, ?, ?, ?)",
            {now_text(), id_of(who), name_of(who), what});
}

Rows of_row(const char* table, qint64 row_id) {
    return database::with_session([&](database::Session& s) {
        return s.query(
            "SELECT at, staff_id, staff_name, what FROM change_people WHERE table_name = ? AND row_id = ?"
            " ORDER BY id",
            {QString::fromLatin1(table), row_id});
    });
}

// The end is the start of the day after `to`, excluded, so events up to 23:59:59 of the last day
// are found.
Rows events_between(const QDate& from, const QDate& to, qint64 staff_id) {
    const QString start = dates::to_iso(from);
    const QString end = dates::to_iso(to.addDays(1));
    return database::with_session([&](database::Session& s) {
        if (staff_id != 0)
            return s.query(
                "SELECT at, staff_id, staff_name, what FROM staff_events WHERE at >= ? AND at < ? AND "
                "staff_id = ?"
                " ORDER BY id DESC",
                {start, end, staff_id});
        return s.query(
            "SELECT at, staff_id, staff_name, what FROM staff_events WHERE at >= ? AND at < ? ORDER BY id "
            "DESC",
            {start, end});
    });
}

QString shown_person(const Row& row) {
    const QString name = row.text(QStringLiteral("staff_name"));
    return name.isEmpty() ? QStringLiteral("\u2014") : name;
}

}  // namespace change_people
