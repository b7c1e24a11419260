#pragma once
// A day's reminders sent in one go: the day's bookings with the number each
// can be reached at on WhatsApp (or why none), and when a reminder was last
// sent, stored for every desk in a table of its own.

#include "core/appointments/appointment.h"
#include "core/appointments/appointment_settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace reminder_run {

struct Line {
    Appointment booking;
    std::optional<QString> number;  // international form, for the link; none when unusable
    QString why_not;                // why there is no usable number ("No mobile number.")
    QString sent_at;                // "YYYY-MM-DD HH:MM:SS" of the last reminder sent; empty if none
};

void create_table(database::Session& s);

// The day's bookings that still lie ahead of the patient (booked or arrived;
// not walk-ins, cancelled, missed or done), in the order of the day.
std::vector<Line> day(const QDate& date, const appointment_settings::Settings& settings);

// Records that a reminder of the booking was sent (opened) at `at`.
void mark_sent(qint64 appointment_id, const QDateTime& at);

// "Sent 18:42" (sent today), "Sent 03-01-2026 18:42", or "" for none.
QString sent_text(const QString& sent_at, const QDate& today);

std::vector<const char*> _statements();

}  // namespace reminder_run
