/*
 * Keeps at most one recall row per patient and works out which recalls are still open. Saving
 * replaces or removes the row inside the caller's session, while the functions that take no
 * session open their own. Being booked or seen is not written to the row: the due list tests the
 * appointments and visits afresh at each reading, so an answered recall drops out of the list
 * while its row stays.
 */
#include "core/appointments/recalls.h"

#include "core/appointments/appointment.h"
#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"

namespace recalls {
namespace {

using database::Session;
namespace status = appointment_status;

const char* const OF = "SELECT due_date, reason FROM recalls WHERE patient_id = ?";
const char* const REMOVE = "DELETE FROM recalls WHERE patient_id = ?";
// The contacts belong to the due date they were made for.
const char* const UPSERT =
    "INSERT INTO recalls (patient_id, due_date, reason, attempts) VALUES (?, ?, ?, 0)"
    " ON CONFLICT (patient_id) DO UPDATE SET"
    " attempts = CASE WHEN COALESCE(recalls.due_date, '') = COALESCE(excluded.due_date, '')"
    " THEN recalls.attempts ELSE 0 END,"
    " last_contact = CASE WHEN COALESCE(recalls.due_date, '') = COALESCE(excluded.due_date, '')"
    " THEN recalls.last_contact ELSE NULL END,"
    " due_date = excluded.due_date, reason = excluded.reason";
// Dates are compared as ISO text, whose order is the order of the days; a recall with a reason but
// no date holds NULL and falls in no range. The CASE takes the earlier of the due date and today
// as the first day an appointment counts from: if today is the 15th, a recall due on the 10th is
// met by an appointment from the 10th on, and one due on the 20th by an appointment from the 15th
// on.
const char* const DUE =
    "SELECT r.patient_id AS patient_id, p.opd_no AS opd_no, p.name AS name, p.mobile AS mobile,"
    " r.due_date AS due_date, r.reason AS reason, r.last_contact AS last_contact, r.attempts AS attempts,"
    " (SELECT MAX(w.work_date) FROM workdone w WHERE w.patient_id = r.patient_id) AS last_visit"
    " FROM recalls r JOIN patients p ON p.id = r.patient_id"
    " WHERE r.due_date >= ? AND r.due_date <= ?"
    " AND NOT EXISTS (SELECT 1 FROM appointments a WHERE a.patient_id = r.patient_id"
    " AND a.appt_date >= (CASE WHEN r.due_date < ? THEN r.due_date ELSE ? END)"
    " AND a.status IN (?, ?, ?, ?))"
    // Seen on or after the due date: this recall was answered.
    " AND NOT EXISTS (SELECT 1 FROM workdone v WHERE v.patient_id = r.patient_id AND v.work_date >= "
    "r.due_date)"
    " ORDER BY r.due_date, p.name, r.patient_id";
// A NULL count is taken as 0 before adding. For a patient without a recall row this updates
// nothing and creates no row.
const char* const CONTACTED =
    "UPDATE recalls SET last_contact = ?, attempts = COALESCE(attempts, 0) + 1 WHERE patient_id = ?";

}  // namespace

void create_table(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS recalls ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL,"
        " due_date TEXT,"
        " reason TEXT DEFAULT '',"
        " last_contact TEXT,"
        " attempts INTEGER DEFAULT 0)");
    // One row per patient rests on this index, and the upsert's ON CONFLICT (patient_id) is
    // refused without it.
    s.exec_raw("CREATE UNIQUE INDEX IF NOT EXISTS idx_recalls_patient ON recalls(patient_id)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_recalls_due ON recalls(due_date)");
}

Recall of(qint64 patient_id) {
    const auto row = database::with_session([&](Session& s) { return s.query_one(OF, {patient_id}); });
    if (!row) return {};
    return Recall{dates::read_ymd(row->text(QStringLiteral("due_date"))),
                  row->text(QStringLiteral("reason"))};
}

void save(Session& s, qint64 patient_id, const Recall& recall) {
    if (!recall.due && recall.reason.isEmpty()) {
        s.write(REMOVE, {patient_id});
        return;
    }
    // A null QVariant is bound as NULL, so a reason can be stored without a date. The upsert
    // treats two missing dates as equal, so changing only the reason keeps the contacts.
    const QVariant due = recall.due ? QVariant(dates::to_iso(*recall.due)) : QVariant();
    s.write(UPSERT, {patient_id, due, recall.reason});
}

void save_with_patient(const Patient& patient, const Recall& recall) {
    database::with_session([&](Session& s) {
        // The recall row needs the id that this save returns, so the patient goes first, in the
        // same session.
        const qint64 id = database::save_patient(s, patient);
        save(s, id, recall);
    });
}

QDate offered(const QDate& today, int months) {
    // Counted in calendar months, not days: the 31st of August plus 6 months gives the last day of
    // February.
    return today.addMonths(months);
}

std::vector<Due> due_between(const QDate& from, const QDate& to, const QDate& today) {
    const QString iso_today = dates::to_iso(today);
    const Rows rows = database::with_session([&](Session& s) {
        // The values follow the order of the question marks in DUE: today is bound twice, for the
        // CASE's test and its ELSE, before the four statuses that count as booked.
        return s.query(DUE, {dates::to_iso(from), dates::to_iso(to), iso_today, iso_today, status::BOOKED,
                             status::ARRIVED, status::IN_CHAIR, status::DONE});
    });
    std::vector<Due> out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        out.push_back(Due{
            .patient_id = row.integer(QStringLiteral("patient_id")),
            .opd_no = row.text(QStringLiteral("opd_no")),
            .name = row.text(QStringLiteral("name")),
            .mobile = row.text(QStringLiteral("mobile")),
            .due = dates::read_ymd(row.text(QStringLiteral("due_date"))).value_or(QDate()),
            .reason = row.text(QStringLiteral("reason")),
            .last_visit = row.text(QStringLiteral("last_visit")),
            .last_contact = row.text(QStringLiteral("last_contact")),
            .attempts = static_cast<int>(row.integer(QStringLiteral("attempts"))),
        });
    }
    return out;
}

void mark_contacted(qint64 patient_id, const QDateTime& when) {
    database::with_session([&](Session& s) {
        s.write(CONTACTED, {when.toString(QStringLiteral("yyyy-MM-dd HH:mm")), patient_id});
    });
}

std::vector<const char*> _statements() {
    return {OF, REMOVE, UPSERT, DUE, CONTACTED};
}

}  // namespace recalls
