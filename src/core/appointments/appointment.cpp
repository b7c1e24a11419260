/*
 * Decides which statuses occupy a chair and builds an Appointment from a database row, turning
 * nulls and unreadable values into defaults.
 */
#include "core/appointments/appointment.h"

#include "core/appointments/slots.h"
#include "core/dates.h"

namespace appointment_status {

bool holds_chair(const QString& status) {
    return status == BOOKED || status == ARRIVED || status == IN_CHAIR;
}

}  // namespace appointment_status

Appointment Appointment::from_row(const Row& row) {
    Appointment a;
    a.id = row.integer(QStringLiteral("id"));
    // A null leaves patient_id at its default instead of storing a number for no patient.
    if (!row.is_null(QStringLiteral("patient_id"))) a.patient_id = row.integer(QStringLiteral("patient_id"));
    a.name = row.text(QStringLiteral("name"));
    a.mobile = row.text(QStringLiteral("mobile"));
    // An unreadable date becomes a null QDate, for which isValid() is false.
    a.date = dates::read_ymd(row.text(QStringLiteral("appt_date"))).value_or(QDate());
    a.walk_in = row.integer(QStringLiteral("walk_in")) != 0;
    // A walk-in has no start time: start is -1 and the start_time column is not read.
    a.start = a.walk_in ? -1 : slots::read_time(row.text(QStringLiteral("start_time")));
    a.minutes = static_cast<int>(row.integer(QStringLiteral("minutes")));
    a.chair = static_cast<int>(row.integer(QStringLiteral("chair")));
    a.reason = row.text(QStringLiteral("reason"));
    a.note = row.text(QStringLiteral("note"));
    a.status = row.text(QStringLiteral("status"));
    // A null token stays at the default, so it is not mistaken for a number read from the row.
    if (!row.is_null(QStringLiteral("token")))
        a.token = static_cast<int>(row.integer(QStringLiteral("token")));
    a.arrived_at = row.text(QStringLiteral("arrived_at"));
    return a;
}
