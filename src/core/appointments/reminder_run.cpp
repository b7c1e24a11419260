/*
 * Joins a day's bookings with the times their reminders were sent, one line for each booking that
 * is still booked or arrived. The book and the sent times are read one after the other and matched
 * in memory by appointment id. Marking a reminder keeps a single row per booking that holds the
 * latest time, as text in the format that sent_text reads back.
 */
#include "core/appointments/reminder_run.h"

#include "core/appointments/appointments.h"
#include "core/appointments/whatsapp.h"
#include "core/dates.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"

#include <algorithm>
#include <map>

namespace reminder_run {
namespace {

namespace status = appointment_status;

const char* const SENT_ON =
    "SELECT r.appointment_id AS appointment_id, r.sent_at AS sent_at FROM reminders_sent r"
    " JOIN appointments a ON a.id = r.appointment_id WHERE a.appt_date = ?";
const char* const MARK =
    "INSERT INTO reminders_sent (appointment_id, sent_at) VALUES (?, ?)"
    " ON CONFLICT (appointment_id) DO UPDATE SET sent_at = excluded.sent_at";

}  // namespace

void create_table(database::Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS reminders_sent ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " appointment_id INTEGER NOT NULL,"
        " sent_at TEXT NOT NULL)");
    // MARK's ON CONFLICT (appointment_id) depends on this unique index; a second reminder then
    // overwrites the time instead of adding a row.
    s.exec_raw(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_reminders_sent_appointment ON reminders_sent(appointment_id)");
}

std::vector<Line> day(const QDate& date, const appointment_settings::Settings& settings) {
    std::vector<Appointment> bookings = appointments::day(date);
    const Rows sent =
        database::with_session([&](database::Session& s) { return s.query(SENT_ON, {dates::to_iso(date)}); });
    std::map<qint64, QString> sent_at;
    for (const Row& r : sent)
        sent_at[r.integer(QStringLiteral("appointment_id"))] = r.text(QStringLiteral("sent_at"));

    std::vector<Line> out;
    for (Appointment& a : bookings) {
        // An entry without an id is passed over too, since the id is the key to its sent time and
        // is dereferenced below.
        if (a.walk_in || !a.id || !(a.status == status::BOOKED || a.status == status::ARRIVED)) continue;
        Line line;
        line.number = whatsapp::international_number(a.mobile, settings.phone_country_code);
        if (!line.number)
            line.why_not = a.mobile.trimmed().isEmpty() ? QStringLiteral("No mobile number.")
                                                        : QStringLiteral("Not a number WhatsApp can reach.");
        if (const auto it = sent_at.find(*a.id); it != sent_at.end()) line.sent_at = it->second;
        // The move empties `a`, so its mobile and id have to be read before this.
        line.booking = std::move(a);
        out.push_back(std::move(line));
    }
    // The book comes ordered by chair first; this puts time first. Chair 2 at 540 now stands
    // before chair 1 at 570, and entries equal in both keep the book's order.
    std::stable_sort(out.begin(), out.end(), [](const Line& x, const Line& y) {
        return std::pair(x.booking.start, x.booking.chair) < std::pair(y.booking.start, y.booking.chair);
    });
    return out;
}

void mark_sent(qint64 appointment_id, const QDateTime& at) {
    // The staff check stands before the session, ahead of any write.
    staff::require(staff::Operation::reminders);
    database::with_session([&](database::Session& s) {
        s.write(MARK, {appointment_id, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    });
}

QString sent_text(const QString& sent_at, const QDate& today) {
    const QDateTime at = QDateTime::fromString(sent_at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A stored text that does not parse still shows as sent, only without its time, so the booking
    // does not look unreminded.
    if (!at.isValid()) return sent_at.isEmpty() ? QString() : QStringLiteral("Sent");
    const QString time = at.time().toString(QStringLiteral("HH:mm"));
    if (at.date() == today) return QStringLiteral("Sent ") + time;
    return QStringLiteral("Sent ") + dates::to_dmy(at.date()) + QLatin1Char(' ') + time;
}

std::vector<const char*> _statements() {
    return {SENT_ON};
}

}  // namespace reminder_run
