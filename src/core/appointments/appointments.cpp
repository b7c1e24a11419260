/*
 * Keeps the appointment book in the database: bookings on a chair, walk-ins with a token, their
 * statuses, and the links to patients registered later. Writes that hand out a token, seat someone
 * or place a booking first take the day's row in appointment_days, then read what they decide on,
 * so that the decision still holds when they write. Tokens come from next_token(), and
 * giving_a_token() repeats the whole transaction when one collides. The public functions open
 * their own session, except create_table() and link_registered(), which work in the caller's.
 * Changes also leave a stamp through change_people, apart from linking and visits, which
 * after_visit handles.
 */
#include "core/appointments/appointments.h"

#include "core/appointments/after_visit.h"
#include "core/appointments/slots.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/edits.h"

#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace appointments {
namespace {

using database::Session;
namespace status = appointment_status;

// Columns of an entry as Appointment::from_row reads them.
#define ENTRY_COLUMNS                                                                                  \
    "SELECT a.id AS id, a.patient_id AS patient_id, COALESCE(p.name, a.name) AS name,"                 \
    " COALESCE(p.mobile, a.mobile) AS mobile, a.appt_date AS appt_date, a.start_time AS start_time,"   \
    " a.minutes AS minutes, a.chair AS chair, a.reason AS reason, a.note AS note, a.status AS status," \
    " a.token AS token, a.arrived_at AS arrived_at, a.walk_in AS walk_in"                              \
    " FROM appointments a LEFT JOIN patients p ON p.id = a.patient_id"

// Lists bookings by chair and time, then walk-ins, which have chair 0 and no start time and so
// fall into token order. There is no filter on status: cancelled and finished entries are returned
// too. The joined patient's name and mobile win over the entry's own, which show again when the
// patient's row is gone.
const char* const DAY = ENTRY_COLUMNS
    " WHERE a.appt_date = ? ORDER BY a.walk_in, a.chair, a.start_time NULLS FIRST, a.token NULLS FIRST, a.id";
const char* const ONE = ENTRY_COLUMNS " WHERE a.id = ?";
#undef ENTRY_COLUMNS
// A day's row: taken first by every write of that day's queue or chairs, it
// makes desks writing at one moment wait for each other; it remembers the
// last token given that day.
const char* const LOCK_DAY =
    "INSERT INTO appointment_days (appt_date, last_token) VALUES (?, 0)"
    " ON CONFLICT (appt_date) DO UPDATE SET last_token = appointment_days.last_token";
// The same for the day of the entry `id`, before anything of it is read (so
// the file's write lock is taken first: another process may write meanwhile).
const char* const LOCK_DAY_OF =
    "INSERT INTO appointment_days (appt_date, last_token) SELECT appt_date, 0 FROM appointments WHERE id = ?"
    " ON CONFLICT (appt_date) DO UPDATE SET last_token = appointment_days.last_token";
const char* const LAST_TOKEN = "SELECT last_token FROM appointment_days WHERE appt_date = ?";
// Gives 0 on a day without tokens, so the first one handed out is 1.
const char* const TOP_TOKEN = "SELECT COALESCE(MAX(token), 0) AS top FROM appointments WHERE appt_date = ?";
const char* const GIVE_TOKEN = "UPDATE appointment_days SET last_token = ? WHERE appt_date = ?";
// The status is a parameter but walk_in is fixed at 0; token and arrived_at are left out and stay
// null until the person arrives.
const char* const INSERT_BOOKING =
    "INSERT INTO appointments (patient_id, name, mobile, mobile_key, appt_date, start_time, minutes, chair,"
    " reason, note, status, walk_in, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?) RETURNING id";
const char* const UPDATE_BOOKING =
    "UPDATE appointments SET patient_id = ?, name = ?, mobile = ?, mobile_key = ?, appt_date = ?, start_time "
    "= ?,"
    " minutes = ?, chair = ?, reason = ?, note = ?, status = ?, token = ?, arrived_at = ? WHERE id = ?";
// Leaves token and arrived_at as they are, so an entry set back to Booked keeps its place in the
// day's queue.
const char* const SET_STATUS = "UPDATE appointments SET status = ? WHERE id = ?";
// The status in the condition turns the affected row count into the answer: 1 when this call
// seated the person, 0 when the entry was no longer waiting.
const char* const SEAT = "UPDATE appointments SET status = ? WHERE id = ? AND status = ?";
const char* const SET_ARRIVED = "UPDATE appointments SET status = ?, token = ?, arrived_at = ? WHERE id = ?";
const char* const INSERT_WALK_IN =
    "INSERT INTO appointments (patient_id, name, mobile, mobile_key, appt_date, minutes, chair, reason, note,"
    " status, token, arrived_at, walk_in, created_at) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?, 1, ?)"
    " RETURNING id";
const char* const UPDATE_WALK_IN =
    "UPDATE appointments SET patient_id = ?, name = ?, mobile = ?, mobile_key = ?, reason = ? WHERE id = ?";
// Bookings and walk-ins share one queue here. A walk-in with token 3 comes before a booking that
// arrived as token 4, whatever time was booked.
const char* const FIRST_WAITING =
    "SELECT id FROM appointments WHERE appt_date = ? AND token IS NOT NULL AND status = ?"
    " ORDER BY token LIMIT 1";
const char* const UNLINKED = "SELECT id, name FROM appointments WHERE patient_id IS NULL AND mobile_key = ?";
// Repeats the null test so that an entry already linked is not taken over by another patient.
const char* const LINK = "UPDATE appointments SET patient_id = ? WHERE id = ? AND patient_id IS NULL";

// The digits of a mobile number, the last ten of them.
QString mobile_key(const QString& mobile) {
    // Keeping the last ten digits makes a number match with or without its country code: "+91" and
    // ten spaced digits give just those ten. Fewer digits are kept whole, and text without digits
    // gives an empty key.
    QString digits;
    for (const QChar c : mobile)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    return digits.right(10);
}

QVariant optional_id(const std::optional<qint64>& id) {
    // An empty QVariant is bound as null, which is what the unlinked index and the UNLINKED query
    // look for.
    return id ? QVariant(*id) : QVariant();
}

QString now_hhmm() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm"));
}

QString now_stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<Appointment> get(Session& s, qint64 id) {
    const auto row = s.query_one(ONE, {id});
    if (!row) return std::nullopt;
    return Appointment::from_row(*row);
}

// For callers that cannot go on without the entry: turns a missing row into a message for the
// user, where get() returns nothing.
Appointment stored(Session& s, qint64 id) {
    auto a = get(s, id);
    if (!a) throw std::runtime_error("This appointment is no longer in the book.");
    return *a;
}

// Updates the existing row to its own value on a conflict: nothing changes, but it counts as a
// write and so takes the lock. Must run inside the transaction it is to protect.
void lock_day(Session& s, const QString& iso_day) {
    s.write(LOCK_DAY, {iso_day});
}

// The day's next token, never one given before that day (the day is locked).
int next_token(Session& s, const QString& iso_day) {
    lock_day(s, iso_day);
    // Dereferenced without a test because lock_day() has just made sure that the day has a row.
    const qint64 last = s.query_one(LAST_TOKEN, {iso_day})->integer(QStringLiteral("last_token"));
    const qint64 top = s.query_one(TOP_TOKEN, {iso_day})->integer(QStringLiteral("top"));
    // Either number can be ahead. If the entry with token 7 moves to another day, the top falls to
    // 6 but last_token stays 7, and the next is 8. If a token 9 was stored without updating the
    // counter, the top of 9 leads to 10.
    const qint64 next = std::max(last, top) + 1;
    s.write(GIVE_TOKEN, {next, iso_day});
    return static_cast<int>(next);
}

// A token given at one moment by a desk of an older version can still meet
// the day's unique index: the work is done again, a few times, before that
// refusal is shown.
bool token_taken(const std::exception& e) {
    // The unique index is recognised by the error's text, either by its name or by its two columns
    // as SQLite lists them. Renaming the index or the columns means changing these texts too, or
    // the retry stops working.
    const QString what = QString::fromUtf8(e.what());
    return what.contains(QLatin1String("idx_appointments_day")) ||
           what.contains(QLatin1String("appointments.appt_date, appointments.token"));
}

// Runs `work` up to five times. It must open its own session inside, as both callers do, so that
// each attempt begins a new transaction and reads the counter again.
template <class F>
auto giving_a_token(F&& work) {
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const std::exception& e) {
            // Any other error leaves at once, since repeating the work would not cure it; the
            // fifth collision is passed on as well.
            if (attempt >= 5 || !token_taken(e)) throw;
        }
    }
}

}  // namespace

// Can run on a database that already has the tables, as each statement creates only what does not
// exist. It does not alter an existing table, so a new column added here reaches new databases
// only.
void create_table(Session& s) {
    // No reference to patients: an entry outlives its patient's row, and keeps
    // the name and mobile it was booked with.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS appointments ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER,"
        " name TEXT NOT NULL DEFAULT '',"
        " mobile TEXT DEFAULT '',"
        " mobile_key TEXT DEFAULT '',"
        " appt_date TEXT NOT NULL,"
        " start_time TEXT,"
        " minutes INTEGER DEFAULT 15,"
        " chair INTEGER DEFAULT 0,"
        " reason TEXT DEFAULT '',"
        " note TEXT DEFAULT '',"
        " status TEXT DEFAULT 'Booked',"
        " token INTEGER,"
        " arrived_at TEXT,"
        " walk_in INTEGER DEFAULT 0,"
        " created_at TEXT)");
    // A day's entries, and one token number per day (entries without a token, null, are not compared).
    s.exec_raw("CREATE UNIQUE INDEX IF NOT EXISTS idx_appointments_day ON appointments(appt_date, token)");
    // The UNIQUE on appt_date is what the ON CONFLICT clauses of LOCK_DAY and LOCK_DAY_OF refer
    // to; without it those statements fail.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS appointment_days ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " appt_date TEXT NOT NULL UNIQUE,"
        " last_token INTEGER NOT NULL DEFAULT 0)");
    // A patient's entries by day, with their status: the recall list and a visit read no row for it.
    s.exec_raw(
        "CREATE INDEX IF NOT EXISTS idx_appointments_patient ON appointments(patient_id, appt_date, status)");
    // People booked before they were registered, found by their mobile when they are.
    s.exec_raw(
        "CREATE INDEX IF NOT EXISTS idx_appointments_unlinked ON appointments(mobile_key) WHERE patient_id "
        "IS NULL");
}

std::vector<Appointment> day(const QDate& date) {
    const Rows rows = database::with_session([&](Session& s) { return s.query(DAY, {dates::to_iso(date)}); });
    std::vector<Appointment> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(Appointment::from_row(row));
    return out;
}

std::optional<Appointment> get(qint64 id) {
    return database::with_session([&](Session& s) { return get(s, id); });
}

// Books a new entry when `a` has no id and rewrites the stored one otherwise, returning the id in
// both cases. It overwrites what is stored without asking whether it changed meanwhile;
// save_over() makes that comparison.
qint64 save(const Appointment& a, bool allow_clash) {
    staff::require(staff::Operation::book);
    const QString iso = dates::to_iso(a.date);
    const QString start = slots::time_text(a.start);
    return database::with_session([&](Session& s) -> qint64 {
        s.begin_write();
        lock_day(s, iso);  // a desk booking this day at this moment waits, then sees this booking
        // The day is read after its lock is taken, so a booking made by another desk just before
        // is among those compared. ChairTaken carries the entry in the way; with allow_clash the
        // double booking is accepted.
        if (!allow_clash) {
            std::vector<Appointment> booked;
            for (const Row& row : s.query(DAY, {iso})) booked.push_back(Appointment::from_row(row));
            if (auto clash = slots::first_clash(a, booked)) throw ChairTaken(std::move(*clash));
        }
        // A new entry starts as Booked whatever status, token or arrival time `a` carries.
        if (!a.id) {
            const auto row = s.query_one(
                INSERT_BOOKING, {optional_id(a.patient_id), a.name, a.mobile, mobile_key(a.mobile), iso,
                                 start, a.minutes, a.chair, a.reason, a.note, status::BOOKED, now_stamp()});
            const qint64 id = row->integer(QStringLiteral("id"));
            change_people::stamp(s, "appointments", id, QStringLiteral("Booked"));
            return id;
        }
        // Status, token and arrival time are taken from the stored row, not from `a`, so editing a
        // booking cannot undo an arrival marked in the meantime.
        Appointment was = stored(s, *a.id);
        if (was.date != a.date) {
            // Tokens number one day's queue.
            was.token.reset();
            was.arrived_at.clear();
            // An Arrived entry with token 4 moved from Monday to Tuesday becomes Booked without a
            // token. Done, No Show and Cancelled are kept through the move.
            if (status::waiting(was.status) || was.status == status::IN_CHAIR) was.status = status::BOOKED;
        }
        s.write(UPDATE_BOOKING,
                {optional_id(a.patient_id), a.name, a.mobile, mobile_key(a.mobile), iso, start, a.minutes,
                 a.chair, a.reason, a.note, was.status, was.token ? QVariant(*was.token) : QVariant(),
                 was.arrived_at.isEmpty() ? QVariant() : QVariant(was.arrived_at), *a.id});
        change_people::stamp(s, "appointments", *a.id, QStringLiteral("Changed"));
        return *a.id;
    });
}

// Saves an edit by comparing three versions: `shown` as the editor opened it, `entered` as the
// user left it, and the row as it is now. Only parts the user changed are written, and only if
// nobody else changed the same part; two desks can therefore edit different parts of one entry.
void save_over(const Appointment& shown, const Appointment& entered, bool allow_clash) {
    staff::require(staff::Operation::book);
    if (!shown.id) throw std::logic_error("save_over needs a stored entry");
    const qint64 id = *shown.id;
    const QString what = QStringLiteral("This appointment");
    // These fields are compared as one part: a mobile changed elsewhere blocks a new name here,
    // since together they say who the person is. The same goes for day, time, length and chair.
    const auto person = [](const Appointment& a) { return std::tuple(a.patient_id, a.name, a.mobile); };
    const auto time = [](const Appointment& a) { return std::tuple(a.date, a.start, a.minutes, a.chair); };
    database::with_session([&](Session& s) {
        // Only a move can cause a clash, so an edit of the reason or note skips the day's lock and
        // the check.
        const bool moving = time(entered) != time(shown);
        if (moving) {
            // The day first, as every booking takes it: then the chair's time is checked in this transaction.
            s.begin_write();
            lock_day(s, dates::to_iso(entered.date));
            if (!allow_clash) {
                std::vector<Appointment> booked;
                for (const Row& row : s.query(DAY, {dates::to_iso(entered.date)}))
                    booked.push_back(Appointment::from_row(row));
                if (auto clash = slots::first_clash(entered, booked)) throw ChairTaken(std::move(*clash));
            }
        }
        // Taken for the transaction, then compared with what the editor showed.
        if (!edits::hold(s, "appointments", id))
            throw std::runtime_error("This appointment is no longer in the book.");
        // Read after the hold, so the row compared below is the one the edit is written over.
        const Appointment now = stored(s, id);
        edits::Edit edit("appointments", id, Row());
        const auto changed = [&](auto part) {
            // A part the user left alone is skipped before the stored row is looked at. If the
            // reason was "Scaling" in the editor and is "Filling" now, leaving it untouched keeps
            // "Filling", while entering "Crown" throws ChangedElsewhere.
            if (part(entered) == part(shown)) return false;
            if (part(now) != part(shown)) throw edits::ChangedElsewhere(what);
            return true;
        };
        if (changed(person)) {
            edit.set(QStringLiteral("patient_id"), optional_id(entered.patient_id));
            edit.set(QStringLiteral("name"), entered.name);
            edit.set(QStringLiteral("mobile"), entered.mobile);
            edit.set(QStringLiteral("mobile_key"), mobile_key(entered.mobile));
        }
        if (changed(time)) {
            edit.set(QStringLiteral("appt_date"), dates::to_iso(entered.date));
            // An entry without a time is stored as null, not as a text made from -1.
            edit.set(QStringLiteral("start_time"),
                     entered.start >= 0 ? QVariant(slots::time_text(entered.start)) : QVariant());
            edit.set(QStringLiteral("minutes"), entered.minutes);
            edit.set(QStringLiteral("chair"), entered.chair);
            if (entered.date != now.date) {
                // Tokens number one day's queue.
                edit.set(QStringLiteral("token"), QVariant());
                edit.set(QStringLiteral("arrived_at"), QVariant());
                // The same rule as in save(): a person who was in the clinic on the old day is
                // only booked on the new one.
                if (status::waiting(now.status) || now.status == status::IN_CHAIR)
                    edit.set(QStringLiteral("status"), status::BOOKED);
            }
        }
        if (changed([](const Appointment& a) { return a.reason; }))
            edit.set(QStringLiteral("reason"), entered.reason);
        if (changed([](const Appointment& a) { return a.note; }))
            edit.set(QStringLiteral("note"), entered.note);
        edits::write(s, edit);
        change_people::stamp(s, "appointments", id, QStringLiteral("Changed"));
    });
}

// Changes the status and, on a first arrival, gives a token and the arrival time. When `shown` is
// passed, it must still be the stored status, or the change is refused; without it the new status
// is simply set.
void set_status(qint64 id, const QString& new_status, const std::optional<QString>& shown) {
    staff::require(staff::Operation::book);
    const QString known[] = {status::BOOKED, status::ARRIVED, status::IN_CHAIR,
                             status::DONE,   status::NO_SHOW, status::CANCELLED};
    // The column is plain text without a constraint, so this list keeps unknown words out of it.
    if (std::find(std::begin(known), std::end(known), new_status) == std::end(known))
        throw std::invalid_argument("Unknown appointment status: " + new_status.toStdString());
    giving_a_token([&] {
        return database::with_session([&](Session& s) {
            s.begin_write();
            // The day is not known yet, so it is locked through the entry's id. For an id that
            // does not exist this inserts nothing, and stored() then throws.
            s.write(LOCK_DAY_OF, {id});
            const Appointment a = stored(s, id);
            if (shown && a.status != *shown)
                throw edits::ChangedElsewhere(QStringLiteral("This appointment"));
            change_people::stamp(s, "appointments", id, new_status);
            // An entry that is already Arrived may be marked so again on a later day, as nothing
            // new is given out.
            if (new_status == status::ARRIVED && a.status != status::ARRIVED && a.date != calendar::today())
                throw std::runtime_error("Only today's appointments can be marked Arrived.");
            // A person who already has a token keeps it: Arrived, back to Booked by mistake, then
            // Arrived again returns to the same number.
            if (new_status != status::ARRIVED || a.token) {
                s.write(SET_STATUS, {new_status, id});
                return;
            }
            // An arrival time already recorded is kept; the present time is used only when there
            // is none.
            const QString arrived = a.arrived_at.isEmpty() ? now_hhmm() : a.arrived_at;
            s.write(SET_ARRIVED, {new_status, next_token(s, dates::to_iso(a.date)), arrived, id});
        });
    });
}

// Adds a person without a booking, Arrived at once and with the day's next token. Only the person,
// reason and note are taken from `person`; the stored entry is returned, so the caller gets its id
// and token.
Appointment add_walk_in(const Appointment& person, const QDate& date) {
    staff::require(staff::Operation::book);
    return giving_a_token([&] {
        return database::with_session([&](Session& s) {
            s.begin_write();
            const QString iso = dates::to_iso(date);
            const int token = next_token(s, iso);
            const auto row =
                s.query_one(INSERT_WALK_IN, {optional_id(person.patient_id), person.name, person.mobile,
                                             mobile_key(person.mobile), iso, person.reason, person.note,
                                             status::ARRIVED, token, now_hhmm(), now_stamp()});
            const qint64 id = row->integer(QStringLiteral("id"));
            change_people::stamp(s, "appointments", id, QStringLiteral("Walk-in"));
            return stored(s, id);
        });
    });
}

// Changes who a walk-in is and the reason. Token, status, arrival time and note stay as stored,
// and a note altered in `a` is not written.
Appointment save_walk_in(const Appointment& a) {
    staff::require(staff::Operation::book);
    return database::with_session([&](Session& s) {
        s.begin_write();
        s.write(LOCK_DAY_OF, {a.id.value_or(0)});
        // Called for its exception only. An entry without an id looks for 0, which AUTOINCREMENT
        // does not give out, so the code below is reached only when a.id is set.
        stored(s, a.id.value_or(0));
        s.write(UPDATE_WALK_IN,
                {optional_id(a.patient_id), a.name, a.mobile, mobile_key(a.mobile), a.reason, *a.id});
        change_people::stamp(s, "appointments", *a.id, QStringLiteral("Changed"));
        return stored(s, *a.id);
    });
}

// Moves the waiting person with the lowest token to In Chair and returns the entry, or nothing
// when nobody waits. The entry's chair number is not changed.
std::optional<Appointment> call_next(const QDate& date) {
    staff::require(staff::Operation::book);
    return database::with_session([&](Session& s) -> std::optional<Appointment> {
        s.begin_write();
        const QString iso = dates::to_iso(date);
        lock_day(s, iso);  // a desk calling at this moment waits, then sees whom this one seated
        // Goes round again only when SEAT changed no row; the next search then passes over that
        // entry, as it is no longer Arrived.
        for (;;) {
            const auto row = s.query_one(FIRST_WAITING, {iso, status::ARRIVED});
            if (!row) return std::nullopt;
            const qint64 id = row->integer(QStringLiteral("id"));
            // Taken only while it still waits.
            if (s.write(SEAT, {status::IN_CHAIR, id, status::ARRIVED}) == 1) {
                change_people::stamp(s, "appointments", id, QStringLiteral("Called"));
                return stored(s, id);
            }
        }
    });
}

qint64 add_visit(const WorkDone& visit) {
    return after_visit::add(visit).visit_id;
}

// Needs both the mobile and the name, because several people may share one number. Case and extra
// spaces in the name do not matter, and a mobile without digits matches nobody, not even another
// empty one.
bool same_person(const QString& booked_name, const QString& booked_mobile, const QString& name,
                 const QString& mobile) {
    const QString key = mobile_key(mobile);
    if (key.isEmpty() || key != mobile_key(booked_mobile)) return false;
    return QString::compare(booked_name.simplified(), name.simplified(), Qt::CaseInsensitive) == 0;
}

// Links earlier unregistered entries to a patient and returns how many were linked. It runs in the
// caller's session, and the entries keep the name and mobile they were booked with.
int link_registered(Session& s, qint64 patient_id, const QString& name, const QString& mobile) {
    const QString key = mobile_key(mobile);
    if (key.isEmpty()) return 0;
    int linked = 0;
    for (const Row& row : s.query(UNLINKED, {key})) {
        // UNLINKED has already matched the mobile key, so `mobile` can stand for both numbers and
        // only the names are really compared here.
        if (!same_person(row.text(QStringLiteral("name")), mobile, name, mobile)) continue;
        linked += s.write(LINK, {patient_id, row.integer(QStringLiteral("id"))});
    }
    return linked;
}

// Filled by hand: a statement added above is not seen by callers until it is listed here too.
std::vector<const char*> _statements() {
    return {DAY,       ONE,         LOCK_DAY,       LOCK_DAY_OF,    LAST_TOKEN,
            TOP_TOKEN, GIVE_TOKEN,  INSERT_BOOKING, UPDATE_BOOKING, SET_STATUS,
            SEAT,      SET_ARRIVED, INSERT_WALK_IN, UPDATE_WALK_IN, FIRST_WAITING,
            UNLINKED,  LINK};
}

}  // namespace appointments
