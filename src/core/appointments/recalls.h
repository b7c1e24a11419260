#pragma once
// Recalls: when each patient is next due for a check-up and why, and the
// list of those due that the desk works through, with each contact counted.

#include "core/store/models.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace recalls {

// Creates the table and its indexes where they are missing.
void create_table(database::Session& s);

struct Recall {
    std::optional<QDate> due;
    QString reason;
    bool operator==(const Recall&) const = default;
};

// The patient's recall; an empty one when none is set.
Recall of(qint64 patient_id);

// Stores the recall: an empty one (no date, no reason) removes it. A new due
// date starts its contacts afresh (no last contact, no attempts).
void save(database::Session& s, qint64 patient_id, const Recall& recall);

// The patient file's header save: the patient (database::save_patient) and
// the recall, together or not at all.
void save_with_patient(const Patient& patient, const Recall& recall);

// The recall offered after a visit: `months` after today (the month's last
// day when today's day does not exist there).
QDate offered(const QDate& today, int months);

struct Due {
    qint64 patient_id = 0;
    QString opd_no;
    QString name;
    QString mobile;
    QDate due;
    QString reason;
    QString last_visit;    // the latest visit's stored date; empty without visits
    QString last_contact;  // YYYY-MM-DD HH:MM; empty before the first
    int attempts = 0;
};

// Patients due from `from` to `to` (both included), by due date and name.
// A patient drops off once booked: an appointment that is not cancelled or
// missed, on or after the due date, or on or after `today` when the due date
// is still ahead; and once seen: a visit on or after the due date.
std::vector<Due> due_between(const QDate& from, const QDate& to, const QDate& today);

// Records a contact at `when`: the last contact's time, and one more attempt.
void mark_contacted(qint64 patient_id, const QDateTime& when);

// The module's statements, for checking that each one finds its rows through an index.
std::vector<const char*> _statements();

}  // namespace recalls
