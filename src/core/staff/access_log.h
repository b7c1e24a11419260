#pragma once
// Who opened, printed or exported which patient's file, and when: one line
// each while sign-in is on, in the shared database, never changed or removed.

#include "core/staff/roles.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace database {
class Session;
}

namespace access_log {

void create_table(database::Session& s);

// A line for the signed-in person: `what` of the patient's file ("Opened",
// "Printed a prescription", …). Nothing while sign-in is off.
void record(qint64 patient_id, const QString& what);
// The same for `who` (read on the desk's thread when the line is written on another).
void record(qint64 patient_id, const QString& what, const std::optional<staff::Person>& who);

// Lines from `from` to `to` (whole days), newest first; of one person when
// `staff_id` is not 0. Keys: at, staff_id, staff_name, patient_id, name, opd_no, what.
Rows lines_between(const QDate& from, const QDate& to, qint64 staff_id = 0);

// The printed log: the period, whose lines (empty: everyone's) and the lines.
QString render_html(const QString& from, const QString& to, const QString& person, const Rows& lines);

// The printed clinic events (change_people::events_between's rows), as above.
QString render_events_html(const QString& from, const QString& to, const QString& person, const Rows& events);

// A line's cells as shown and printed: When, By, Patient, OPD, What.
QStringList file_cells(const Row& line);
// An event's cells: When, By ("—" for nobody signed in), What.
QStringList event_cells(const Row& event);

// "04-01-2027 10:15" for a line's time.
QString shown_when(const Row& line);

}  // namespace access_log
