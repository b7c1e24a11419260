/*
 * Carries staff records from a live database into the copy that replaces it, in three steps: read
 * gathers them in memory, make_tables prepares the copy, and put writes them. Each kind is merged
 * differently: stamps on change-log lines follow those lines to their new ids, access lines and
 * events are added where no equal line exists, and account tables are replaced whole. put queries
 * the copy's tables at once, so make_tables has to run before it.
 */
#include "core/staff/carry_over.h"

#include "core/staff/staff_store.h"
#include "core/store/connection.h"

#include <QStringList>
#include <set>

namespace carry_over {
namespace {

using database::Session;

// Replaced as a set when accounts are carried over. The names become part of SQL text, so they
// must stay fixed table names.
constexpr const char* ACCOUNT_TABLES[] = {"staff", "staff_settings", "staff_sign_in_waits"};

// A row's values but its id, as one text: whether two copies hold the same line.
QString key_of(const Row& row) {
    // The id is left out because the same line can have different ids in the two databases. The
    // 0x1f after each value keeps "ab","c" apart from "a","bc", and the \x01 keeps a null apart
    // from an empty text.
    QString key;
    for (const auto& [column, value] : row.items()) {
        if (column == QLatin1String("id")) continue;
        key += value.isNull() ? QStringLiteral("\x01") : value.toString();
        key += QChar(0x1f);
    }
    return key;
}

// Builds the column list from the row itself, so the target table must have each column the row
// brings. Without the id, the database gives the next free one.
void insert(Session& s, const char* table, const Row& row, bool with_id) {
    QByteArray columns, marks;
    database::Params values;
    for (const auto& [column, value] : row.items()) {
        if (!with_id && column == QLatin1String("id")) continue;
        columns += (columns.isEmpty() ? "" : ", ") + column.toLatin1();
        marks += marks.isEmpty() ? "?" : ", ?";
        values.push_back(value);
    }
    const QByteArray sql = QByteArray("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")";
    s.write(sql.constData(), values);
}

// Adds the lines the copy lacks, under new ids, in their order.
void add_missing(Session& s, const char* table, const Rows& lines) {
    if (lines.empty()) return;
    // Starts with the lines the copy holds and grows with each one added, so a repeated run finds
    // them there and adds nothing. Lines equal in everything but the id count as one.
    std::set<QString> held;
    const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY id";
    for (const Row& row : s.query(sql.constData())) held.insert(key_of(row));
    for (const Row& line : lines)
        if (held.insert(key_of(line)).second) insert(s, table, line, false);
}

Rows all_of(Session& s, const char* table) {
    const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY id";
    return s.query(sql.constData());
}

}  // namespace

// Rows are read in id order so that put inserts them in that order and the new ids keep the old
// sequence, which the readers sort by.
Known read(Session& live) {
    Known known;
    known.people = live.query(
        "SELECT id, table_name, row_id, at, staff_id, staff_name, what FROM change_people"
        " WHERE table_name = 'visit_changes' ORDER BY id");
    known.access_lines = all_of(live, "access_log");
    known.events = all_of(live, "staff_events");
    // If the setting is missing or not "on", accounts stays empty and put leaves the copy's own
    // accounts alone.
    const auto on = live.query_one("SELECT value FROM staff_settings WHERE name = 'sign_in'");
    if (on && on->text(QStringLiteral("value")) == QLatin1String("on"))
        for (const char* table : ACCOUNT_TABLES)
            known.accounts[QString::fromLatin1(table)] = all_of(live, table);
    return known;
}

void make_tables(Session& copy) {
    staff_store::create_tables(copy);
}

void put(Session& copy, const Known& known, const std::map<qint64, qint64>& line_ids) {
    // A line the copy holds with its person already keeps that one.
    std::set<qint64> named;
    // Filled once, before the loop, and not extended by it, so several stamps of one line are all
    // carried when the copy had none for it.
    for (const Row& r : copy.query("SELECT row_id FROM change_people WHERE table_name = 'visit_changes'"))
        named.insert(r.integer(QStringLiteral("row_id")));
    for (const Row& person : known.people) {
        const auto it = line_ids.find(person.integer(QStringLiteral("row_id")));
        if (it == line_ids.end() || named.count(it->second)) continue;
        copy.write(
            "INSERT INTO change_people (table_name, row_id, at, staff_id, staff_name, what)"
            " VALUES ('visit_changes', ?, ?, ?, ?, ?)",
            {it->second, person.value(QStringLiteral("at")), person.value(QStringLiteral("staff_id")),
             person.value(QStringLiteral("staff_name")), person.value(QStringLiteral("what"))});
    }
    add_missing(copy, "access_log", known.access_lines);
    add_missing(copy, "staff_events", known.events);
    // Each table is emptied first and its rows go in with their old ids, so the staff_id in
    // carried stamps and log lines still points to the same person.
    for (const auto& [table, rows] : known.accounts) {
        const QByteArray name = table.toLatin1();
        copy.write((QByteArray("DELETE FROM ") + name).constData());
        for (const Row& row : rows) insert(copy, name.constData(), row, true);
    }
}

}  // namespace carry_over
