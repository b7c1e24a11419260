/*
 * Decides whether the person at this desk may do an operation or change a visit of a given day.
 * Sign-in flag, person and lock rule are process-wide and guarded by one mutex. For operations,
 * may and require both ask why_not, which goes through allowed to the role's list; an empty text
 * means yes. For days, require_unlocked compares the visit's day with the one lock_date works out
 * from the rule. With sign-in off, both checks let everything through.
 */
#include "core/staff/roles.h"

#include "core/calendar.h"

#include <algorithm>
#include <mutex>

namespace staff {
namespace {

using O = Operation;

// What each role other than the owner may do; the owner may do everything.
const std::vector<Operation>& granted(Role role) {
    // An operation in none of these three lists, such as delete_visit or restore_backup, is left
    // to the owner. A new operation is therefore refused to the other roles until it is added to a
    // list.
    static const std::vector<Operation> dentist = {
        O::read_patient, O::correct_details, O::add_visit,   O::correct_clinical_notes,
        O::prescribe,    O::edit_chart,      O::edit_alerts, O::workdone_reports,
    };
    static const std::vector<Operation> receptionist = {
        O::read_patient, O::register_patient,    O::correct_details, O::add_visit,
        O::book,         O::correct_money_today, O::print_receipt,   O::cash_up,
        O::balances,     O::reminders,           O::take_backup,
    };
    static const std::vector<Operation> assistant = {
        O::read_patient,
        O::register_patient,
        O::correct_details,
        O::book,
    };
    // Returned for the owner as well, because allowed answers for the owner before it asks here.
    // Calling granted directly would make the owner look like someone with no rights.
    static const std::vector<Operation> none;
    switch (role) {
        case Role::dentist:
            return dentist;
        case Role::receptionist:
            return receptionist;
        case Role::assistant:
            return assistant;
        case Role::owner:
            break;
    }
    return none;
}

// Guards the three values below. It is not recursive: a function that holds it must not call one
// that locks it, such as signed_in or lock_rule, or the thread blocks on itself.
std::mutex state_mutex;
bool required = false;
std::optional<Person> person;
LockRule lock;

}  // namespace

const std::vector<Operation>& all_operations() {
    static const std::vector<Operation> all = [] {
        std::vector<Operation> v;
        // Counts from 0 to the last enumerator, 0 to 26 for 27 operations. This needs the values
        // to run without gaps and see_access_log to stay last; an operation placed after it would
        // be missing from the list.
        for (int i = 0; i <= static_cast<int>(O::see_access_log); ++i) v.push_back(static_cast<Operation>(i));
        return v;
    }();
    return all;
}

// Kept by hand: role_from_name searches this list, so a role left out of it could not be found by
// its name.
const std::vector<Role>& all_roles() {
    static const std::vector<Role> all = {Role::owner, Role::dentist, Role::receptionist, Role::assistant};
    return all;
}

// The text is also what role_from_name compares with, so after a change of wording a name kept in
// the old one is no longer recognised.
QString role_name(Role role) {
    switch (role) {
        case Role::owner:
            return QStringLiteral("Owner");
        case Role::dentist:
            return QStringLiteral("Dentist");
        case Role::receptionist:
            return QStringLiteral("Receptionist");
        case Role::assistant:
            return QStringLiteral("Assistant");
    }
    return QString();
}

// The match is exact, including case: "Dentist" is found, "dentist" gives nullopt.
std::optional<Role> role_from_name(const QString& name) {
    for (const Role r : all_roles())
        if (role_name(r) == name) return r;
    return std::nullopt;
}

// Written by hand and not derived from the lists in granted, so a change to a role's operations
// needs a change here too.
QString role_description(Role role) {
    switch (role) {
        case Role::owner:
            return QStringLiteral(
                "Everything. The only one who manages the staff, restores backups, moves the records between "
                "this computer and the clinic server, sets the lock date, exports, merges files and sees the "
                "Access Log.");
        case Role::dentist:
            return QStringLiteral(
                "All clinical work: visits, corrections of clinical notes and of the medical history, "
                "prescriptions, the dental chart and treatment plans, medical alerts; the work-done "
                "reports.");
        case Role::receptionist:
            return QStringLiteral(
                "Registration, the appointment book and the queue, new visits with fees and payments, "
                "today's "
                "corrections of money, receipts, the day's cash-up, balances, reminders and backups (not "
                "restoring them).");
        case Role::assistant:
            return QStringLiteral(
                "The appointment book and the queue, registration, and reading patient files (no money "
                "changes, no deletion).");
    }
    return QString();
}

// Each text has to read on after "cannot" in refusal, as in "Assistant cannot delete visits. Ask
// the clinic's owner."
QString action_words(Operation operation) {
    switch (operation) {
        case O::read_patient:
            return QStringLiteral("open patient files");
        case O::register_patient:
            return QStringLiteral("register patients");
        case O::correct_details:
            return QStringLiteral("correct a patient's details");
        case O::add_visit:
            return QStringLiteral("add visits");
        case O::correct_clinical_notes:
            return QStringLiteral("correct clinical notes");
        case O::correct_money_today:
            return QStringLiteral("correct today's fees and payments");
        case O::correct_money_earlier:
            return QStringLiteral("correct fees and payments of earlier days");
        case O::delete_visit:
            return QStringLiteral("delete visits");
        case O::prescribe:
            return QStringLiteral("write prescriptions");
        case O::edit_chart:
            return QStringLiteral("change the dental chart or the treatment plan");
        case O::edit_alerts:
            return QStringLiteral("change medical alerts");
        case O::book:
            return QStringLiteral("change the appointment book");
        case O::print_receipt:
            return QStringLiteral("print receipts");
        case O::cash_up:
            return QStringLiteral("see the day's cash-up");
        case O::balances:
            return QStringLiteral("see the balances due");
        case O::workdone_reports:
            return QStringLiteral("see the work-done reports");
        case O::reminders:
            return QStringLiteral("send reminders");
        case O::take_backup:
            return QStringLiteral("take backups");
        case O::restore_backup:
            return QStringLiteral("restore backups");
        case O::move_records:
            return QStringLiteral("move the records between this computer and the clinic server");
        case O::import_records:
            return QStringLiteral("import records");
        case O::export_data:
            return QStringLiteral("export the register");
        case O::merge_files:
            return QStringLiteral("merge patient files");
        case O::set_lock_date:
            return QStringLiteral("set the lock date");
        case O::change_settings:
            return QStringLiteral("change the clinic's settings");
        case O::manage_staff:
            return QStringLiteral("manage the staff");
        case O::see_access_log:
            return QStringLiteral("see the Access Log");
    }
    return QString();
}

// The owner is answered first, without a list, so new operations are open to the owner at once.
bool allowed(Role role, Operation operation) {
    if (role == Role::owner) return true;
    const auto& ops = granted(role);
    return std::find(ops.begin(), ops.end(), operation) != ops.end();
}

QString refusal(Role role, Operation operation) {
    return QStringLiteral("%1 cannot %2. Ask the clinic's owner.")
        .arg(role_name(role), action_words(operation));
}

void set_sign_in_required(bool value) {
    std::lock_guard guard(state_mutex);
    required = value;
}

bool sign_in_required() {
    std::lock_guard guard(state_mutex);
    return required;
}

// nullopt signs the person out; with sign-in on, why_not then refuses each operation until someone
// is set again.
void set_signed_in(std::optional<Person> p) {
    std::lock_guard guard(state_mutex);
    person = std::move(p);
}

// Returns a copy made under the lock, so the caller's person stays the same even if another thread
// signs somebody else in.
std::optional<Person> signed_in() {
    std::lock_guard guard(state_mutex);
    return person;
}

QString signed_in_name() {
    const auto p = signed_in();
    return p ? p->name : QString();
}

// Holds the lock throughout, so the flag and the person belong to the same moment; allowed and
// refusal take no lock, so calling them here does not block. The flag comes first because with
// sign-in off a missing person is no reason to refuse.
QString why_not(Operation operation) {
    std::lock_guard guard(state_mutex);
    if (!required) return QString();
    if (!person) return QStringLiteral("Nobody is signed in at this desk.");
    return allowed(person->role, operation) ? QString() : refusal(person->role, operation);
}

bool may(Operation operation) {
    return why_not(operation).isEmpty();
}

// Throws the same text why_not gives, so a disabled control's tooltip and the error of a refused
// call agree.
void require(Operation operation) {
    const QString why = why_not(operation);
    if (!why.isEmpty()) throw Refused(why.toStdString());
}

void set_lock_rule(LockRule rule) {
    std::lock_guard guard(state_mutex);
    lock = rule;
}

LockRule lock_rule() {
    std::lock_guard guard(state_mutex);
    return lock;
}

// Replaces the whole rule, so a number of days set before is dropped as well.
void set_lock_date(std::optional<QDate> day) {
    set_lock_rule(LockRule{day, std::nullopt});
}

// A positive number of days wins over a fixed day; zero or less falls back to `before`. Today
// counts as one of the days: with 7 days on 10 January the result is 4 January, leaving the 4th to
// the 10th open, and with 1 day only today is open.
std::optional<QDate> lock_date() {
    const LockRule rule = lock_rule();
    if (rule.days && *rule.days > 0) return calendar::today().addDays(1 - *rule.days);
    return rule.before;
}

void require_unlocked(const QDate& visit_day) {
    // Asked before the guard below, because lock_date takes the same mutex through lock_rule.
    const std::optional<QDate> locked_before = lock_date();
    std::lock_guard guard(state_mutex);
    // The locked-before day itself is open: with 4 January, a visit of the 4th passes and one of
    // the 3rd goes on to the owner check. An invalid day counts as not locked.
    if (!required || !locked_before || !visit_day.isValid() || visit_day >= *locked_before) return;
    // With nobody signed in this does not apply, so a locked day is refused then too.
    if (person && person->role == Role::owner) return;
    throw Refused(QStringLiteral("Visits before %1 are locked. Ask the clinic's owner.")
                      .arg(locked_before->toString(QStringLiteral("dd-MM-yyyy")))
                      .toStdString());
}

}  // namespace staff
