#pragma once
// The change log of visits: a line for every stored value that an in-place
// correction changes and for every deleted visit, written in the transaction
// of the change itself. Lines are only ever added.

#include "core/store/models.h"
#include "core/store/row.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace visit_changes {

// Creates the table and its index where they are missing.
void create_table(database::Session& s);

// A field of a visit as the log names it ("Date", "Time", "Notes", "Fees",
// "Paid", "Mode") and the value it is about to take.
struct NewValue {
    QString field;
    QVariant value;
};

// Before the visit is updated in `s`: one line per field given whose stored
// value the update changes, in the order given. A null text and an empty one,
// and a null amount and 0, count as the same value. Nothing for an id that
// names no visit.
void log_correction(database::Session& s, qint64 workdone_id, const std::vector<NewValue>& values);
// The same for every field of `w` (a stored visit, by its id).
void log_correction(database::Session& s, const WorkDone& w);

// Before the visit is deleted in `s`: one line that records the whole visit
// and, after its fields, its prescription lines.
void log_deletion(database::Session& s, qint64 workdone_id);

// Within `s`: one line recording that a prescription line of the visit was
// kept although its check asked about it: action "prescribed", field
// "Prescription", `text` ("Prescribed despite allergy to …: …") as the value after.
void log_allowance(database::Session& s, qint64 workdone_id, const QString& text);

// Every line as stored, oldest first (the columns of the table).
Rows all_lines(database::Session& s);

// Adds to `s` each of `lines` (rows of all_lines, read from another copy of
// the records) that it does not hold yet, in their order and under new ids,
// so that putting back older records never loses a line. Returns how many.
// `ids`, when given, gets each of `lines`' id -> the id of the line in `s` that holds it.
int carry_lines(database::Session& s, const Rows& lines, std::map<qint64, qint64>* ids = nullptr);

// One line that records a restore: action "restored", field "Records", the
// backup's day as the visit date, the counts before and after as the values.
// Nothing when `s` already holds the line written at `changed_at`.
void log_restore(database::Session& s, const QString& changed_at, const QDate& backup_day,
                 const QString& before, const QString& after);

// Whether `s` holds the restore line written at `changed_at`.
bool has_restore(database::Session& s, const QString& changed_at);

// Lines written from `from` to `to` (both whole days, local time), newest
// first. Keys: id, changed_at, workdone_id, patient_id, name, opd_no,
// visit_date, action, field, value_before, value_after, other_day (1 when
// other_day() holds for the line).
Rows lines_between(const QDate& from, const QDate& to);

// The lines written on `day` that touch money, oldest first; keys as above.
Rows money_changes_on(const QDate& day);

// Whether a line stands out: the visit's date before the change, or after a
// date correction, is another day than the one the change was made on (a
// stored date that stands for no day is another day). A line about a
// patient's file (no visit) never does.
bool other_day(const Row& line);

// Whether a line changes what a day took in: a correction of Fees, Paid, Mode
// or the date, or the deletion of a visit with a fee or a payment.
bool touches_money(const Row& line);

// The day the visit's money (Fees, Paid or Mode) was last corrected, if ever.
std::optional<QDate> last_money_correction(qint64 workdone_id);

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
