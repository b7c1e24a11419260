#pragma once
// The appointment book's store: bookings, walk-ins and the day's tokens, the
// statuses they pass through, and their link to the patient register. Every
// operation runs in one session (core/store/connection.h).

#include "core/appointments/appointment.h"
#include "core/store/models.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace appointments {

// Creates the table and its indexes where they are missing.
void create_table(database::Session& s);

// Every entry of the day: bookings by chair and time, then walk-ins by token.
// A linked entry carries its patient's name and mobile as registered now.
std::vector<Appointment> day(const QDate& date);

// One entry; none when it is no longer in the book.
std::optional<Appointment> get(qint64 id);

// Stores a booking: a new one (no id) as "Booked", or the booking fields of a
// stored one (person, date, time, minutes, chair, reason, note). A booking
// moved to another day leaves that day's queue: it loses its token and is
// "Booked" again if it had arrived. Returns the id. Throws when a stored
// booking is no longer in the book.
qint64 save(const Appointment& a);

// Sets the status (one of appointment_status). "Arrived" gives an entry
// without a token the next token of its day and stamps the arrival time.
void set_status(qint64 id, const QString& status);

// A walk-in on `date`: arrived now, with the next token of the day. `person`
// gives the patient (or the name and mobile of one not registered).
Appointment add_walk_in(const Appointment& person, const QDate& date);

// The waiting entry with the lowest token of the day goes "In Chair"; none
// when no one waits.
std::optional<Appointment> call_next(const QDate& date);

// Stores a new visit and, in the same transaction, finishes the patient's
// booking of the visit's day and sets the next recall (core/appointments/after_visit.h).
qint64 add_visit(const WorkDone& visit);

// Links to a newly registered patient the entries of no patient whose name
// and mobile are the patient's (see same_person). Returns how many.
int link_registered(database::Session& s, qint64 patient_id, const QString& name, const QString& mobile);

// Whether a booked name and mobile are the registered person's: the names
// alike but for letter case and spacing, and the mobiles' last ten digits
// equal (an empty mobile matches nothing).
bool same_person(const QString& booked_name, const QString& booked_mobile, const QString& name,
                 const QString& mobile);

// The module's statements, for checking that each one finds its rows through an index.
std::vector<const char*> _statements();

}  // namespace appointments
