#pragma once
// Who did what: the signed-in person stamped on the rows the store writes
// (change-log lines, alerts records, appointment changes, prescription and
// plan lines) and on the clinic-wide events (backups, restores, imports,
// merges, sign-ins). Kept in tables of their own; nothing while sign-in is off.

#include "core/staff/roles.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <optional>

namespace database {
class Session;
}

namespace change_people {

void create_tables(database::Session& s);

// The highest id `table` holds now (0 while sign-in is off: nothing is read).
qint64 mark(database::Session& s, const char* table);
// Stamps the rows of `table` written after `mark` that carry nobody yet with
// the signed-in person, in `s`'s transaction.
void stamp_since(database::Session& s, const char* table, qint64 mark, const QString& what = QString());
// Stamps one row: `what` was done to it ("Booked", "Arrived", …).
void stamp(database::Session& s, const char* table, qint64 row_id, const QString& what);

// A clinic-wide event ("Took a backup", "Restored a backup", …) by the
// signed-in person, or by `who` (the person signing in).
void record_event(const QString& what, const std::optional<staff::Person>& who = staff::signed_in());
void record_event(database::Session& s, const QString& what,
                  const std::optional<staff::Person>& who = staff::signed_in());
// The same whether or not this desk has sign-in on yet (turning it on).
void write_event(database::Session& s, const QString& what, const std::optional<staff::Person>& who);

// Who did what to one row, oldest first. Keys: at, staff_id, staff_name, what.
Rows of_row(const char* table, qint64 row_id);
// The events of `from` to `to` (whole days), newest first; of one person
// when `staff_id` is not 0. Keys: at, staff_id, staff_name, what.
Rows events_between(const QDate& from, const QDate& to, qint64 staff_id = 0);

// A record's person as shown: "—" for what was written before sign-in was on.
QString shown_person(const Row& row);

}  // namespace change_people
