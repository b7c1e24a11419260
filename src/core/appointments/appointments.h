#pragma once
// The appointment book's store: bookings, walk-ins and the day's tokens, the
// statuses they pass through, and their link to the patient register. Every
// operation runs in one session (core/store/connection.h).

#include "core/appointments/appointment.h"
#include "core/store/models.h"

#include <QDate>
#include <QString>
#include <optional>
#include <stdexcept>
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

// The chair is taken at that time by `clash` (as the book stands when saving).
struct ChairTaken : std::runtime_error {
    explicit ChairTaken(Appointment taken_by)
        : std::runtime_error("The chair is already booked at that time."), clash(std::move(taken_by)) {}
    Appointment clash;
};

// Stores a booking: a new one (no id) as "Booked", or the booking fields of a
// stored one (person, date, time, minutes, chair, reason, note). A booking
// moved to another day leaves that day's queue: it loses its token and is
// "Booked" again if it had arrived. Returns the id. The chair's time is
// checked in the saving transaction, so two desks booking it at one moment
// cannot both pass: unless `allow_clash`, a clash throws ChairTaken and
// nothing is stored. Throws when a stored booking is no longer in the book.
qint64 save(const Appointment& a, bool allow_clash = false);

// Stores the booking fields of a stored entry that its editor changed from
// `shown` (the entry as the editor showed it) to `entered`, the rest as they
// stand: a booking moved at another desk stays moved when this desk changes
// its reason. The person (patient, name, mobile) and the time (date, start,
// minutes, chair) are each one field. Refused whole (edits::ChangedElsewhere,
// "This appointment") where another desk changed a field that this one
// changed; throws as save() does when the entry is no longer in the book.
// A changed time is checked for the chair as save() checks it (ChairTaken).
void save_over(const Appointment& shown, const Appointment& entered, bool allow_clash = false);

// Sets the status (one of appointment_status). "Arrived" gives an entry
// without a token the next token of its day and stamps the arrival time; only
// today's entries arrive (else it throws). A token number is given once in a
// day, also when the entry that held it moved to another day. With `shown`
// (the status the book showed), refused whole (edits::ChangedElsewhere, "This
// appointment") when the entry's status is no longer that: a patient seated
// at another desk meanwhile is not sent back to the queue, to be called twice.
void set_status(qint64 id, const QString& status, const std::optional<QString>& shown = std::nullopt);

// A walk-in on `date`: arrived now, with the next token of the day. `person`
// gives the patient (or the name and mobile of one not registered).
Appointment add_walk_in(const Appointment& person, const QDate& date);

// Stores the person (patient, name, mobile) and the reason of the stored
// walk-in `a`; its day, token and status stay. Returns it as stored. Throws
// when it is no longer in the book.
Appointment save_walk_in(const Appointment& a);

// The waiting entry with the lowest token of the day goes "In Chair"; none
// when no one waits. An entry is taken only while it still waits, so desks
// calling at one moment seat different people.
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
