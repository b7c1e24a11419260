#pragma once
// The change log of visits: a line for every stored value that an in-place
// correction changes and for every deleted visit, written in the transaction
// of the change itself. Lines are only ever added.

#include "core/store/models.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace database {
class Session;
}

namespace visit_changes {

// Creates the table and its index where they are missing.
void create_table(database::Session& s);

// Before `w` (a stored visit, by its id) is updated in `s`: one line per
// field whose stored value the update changes. A null text and an empty one,
// and a null amount and 0, count as the same value. Nothing for an id that
// names no visit.
void log_correction(database::Session& s, const WorkDone& w);

// Before the visit is deleted in `s`: one line that records the whole visit.
void log_deletion(database::Session& s, qint64 workdone_id);

// Every line as stored, oldest first (the columns of the table).
Rows all_lines(database::Session& s);

// Adds to `s` each of `lines` (rows of all_lines, read from another copy of
// the records) that it does not hold yet, in their order and under new ids,
// so that putting back older records never loses a line. Returns how many.
int carry_lines(database::Session& s, const Rows& lines);

// One line that records a restore: action "restored", field "Records", the
// backup's day as the visit date, the counts before and after as the values.
// Nothing when `s` already holds the line written at `changed_at`.
void log_restore(database::Session& s, const QString& changed_at, const QDate& backup_day,
                 const QString& before, const QString& after);

// Whether `s` holds the restore line written at `changed_at`.
bool has_restore(database::Session& s, const QString& changed_at);

// Lines written from `from` to `to` (both whole days, local time), newest
// first. Keys: id, changed_at, workdone_id, patient_id, name, opd_no,
// visit_date, action, field, value_before, value_after, earlier_day (1 when
// the change touches a visit of a day before the one it was made on).
Rows lines_between(const QDate& from, const QDate& to);

// Lines written on `day` that touch visits of earlier days, oldest first;
// keys as above.
Rows earlier_day_changes_on(const QDate& day);

// How a line's values read to a person. Amounts are plain decimals, or
// grouped in threes as the reports write them.
enum class Amounts { Plain, Grouped };
QString shown_when(const Row& line);        // DD-MM-YYYY HH:MM:SS
QString shown_visit_date(const Row& line);  // DD-MM-YYYY, or the stored text
QString shown_before(const Row& line, Amounts amounts);
QString shown_after(const Row& line, Amounts amounts);
// "Paid: 500 → 0", or "Deleted: Date: …; Time: …" for a deletion.
QString shown_change(const Row& line, Amounts amounts);

}  // namespace visit_changes
