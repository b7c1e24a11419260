/*
 * Finishes the patient's booking of the visit's day and sets the next recall once a visit is
 * recorded. add() stores the visit first and passes the same session to follow_up(), which calls
 * finish_booking() and then compares the visit's day with the stored recall. The short add()
 * supplies today and the configured months and opens the session itself, while the long one works
 * inside its caller's.
 */
#include "core/appointments/after_visit.h"

#include "core/appointments/appointment.h"
#include "core/appointments/appointment_settings.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"

namespace after_visit {
namespace {

using database::Session;
namespace status = appointment_status;

const char* const FINISH_IN_CLINIC =
    "UPDATE appointments SET status = ? WHERE patient_id = ? AND appt_date = ? AND status IN (?, ?)";
const char* const FIRST_BOOKED =
    "SELECT id FROM appointments WHERE patient_id = ? AND appt_date = ? AND status = ?"
    " ORDER BY start_time, id LIMIT 1";
const char* const FINISH_ONE = "UPDATE appointments SET status = ? WHERE id = ?";
const char* const RECALL = "SELECT due_date, reason FROM recalls WHERE patient_id = ?";

const char* const IN_CLINIC =
    "SELECT id FROM appointments WHERE patient_id = ? AND appt_date = ? AND status IN (?, ?) ORDER BY id";

// With sign-in on, the ids must be read before the update: afterwards the rows are Done and
// IN_CLINIC no longer matches them. A return after the first update keeps a second, still Booked
// entry of that day open.
void finish_booking(Session& s, qint64 patient_id, const QString& day) {
    // Whose visit finished them, for the book's history (read only with sign-in on).
    const Rows in_clinic = staff::sign_in_required()
                               ? s.query(IN_CLINIC, {patient_id, day, status::ARRIVED, status::IN_CHAIR})
                               : Rows{};
    if (s.write(FINISH_IN_CLINIC, {status::DONE, patient_id, day, status::ARRIVED, status::IN_CHAIR}) > 0) {
        for (const Row& r : in_clinic)
            change_people::stamp(s, "appointments", r.integer(QStringLiteral("id")), status::DONE);
        return;
    }
    // Recorded before anyone marked the arrival: the day's booking is done all the same.
    if (const auto booked = s.query_one(FIRST_BOOKED, {patient_id, day, status::BOOKED})) {
        s.write(FINISH_ONE, {status::DONE, booked->integer(QStringLiteral("id"))});
        change_people::stamp(s, "appointments", booked->integer(QStringLiteral("id")), status::DONE);
    }
}

}  // namespace

std::optional<QDate> follow_up(Session& s, const WorkDone& visit, const QDate& today, int months) {
    const QString day = visit.work_date.value_or(QString());
    // A visit without a day finishes no booking, but the recall below is still considered.
    if (!day.isEmpty()) finish_booking(s, visit.patient_id, day);

    const auto stored = s.query_one(RECALL, {visit.patient_id});
    const auto due = stored ? dates::read_ymd(stored->text(QStringLiteral("due_date"))) : std::nullopt;
    // A visit on a day that reads as none counts as today's.
    const QDate seen = dates::read_stored_day(day).value_or(today);
    // With a recall due on 10 June, a visit on 9 June leaves it alone and one on 10 June replaces
    // it. A missing or unreadable due date also leads to a new recall.
    if (due && seen < *due) return std::nullopt;  // the recall is still ahead of this visit
    // Counted from today, not from the visit's day, so a visit entered late does not shorten the
    // interval.
    const QDate next = recalls::offered(today, months);
    recalls::save(s, visit.patient_id, {next, stored ? stored->text(QStringLiteral("reason")) : QString()});
    return next;
}

Added add(Session& s, const WorkDone& visit, const QDate& today, int months) {
    Added out;
    out.visit_id = database::save_workdone(s, visit);
    out.recall_set = follow_up(s, visit, today, months);
    return out;
}

Added add(const WorkDone& visit) {
    const int months = appointment_settings::current().recall_months;
    const QDate today = calendar::today();
    return database::with_session([&](Session& s) { return add(s, visit, today, months); });
}

std::vector<const char*> _statements() {
    return {FINISH_IN_CLINIC, FIRST_BOOKED, FINISH_ONE, RECALL};
}

}  // namespace after_visit
