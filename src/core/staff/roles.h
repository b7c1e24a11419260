#pragma once
// What each staff role may do, and who is signed in at this desk. The check
// holds in the core whatever path calls an operation: with sign-in on, an
// operation the signed-in person's role does not allow throws Refused.

#include <QDate>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace staff {

enum class Role { owner, dentist, receptionist, assistant };

// Everything the roles tell apart.
enum class Operation {
    read_patient,
    register_patient,
    correct_details,
    add_visit,
    correct_clinical_notes,
    correct_money_today,
    correct_money_earlier,
    delete_visit,
    prescribe,
    edit_chart,
    edit_alerts,
    book,
    print_receipt,
    cash_up,
    balances,
    workdone_reports,
    reminders,
    take_backup,
    restore_backup,
    move_records,
    import_records,
    export_data,
    merge_files,
    set_lock_date,
    change_settings,
    manage_staff,
    see_access_log,
};

// Every operation, in the order above (for the role table and its tests).
const std::vector<Operation>& all_operations();
const std::vector<Role>& all_roles();

// "Owner", "Dentist", "Receptionist", "Assistant".
QString role_name(Role role);
std::optional<Role> role_from_name(const QString& name);
// What the role may do, in a sentence for the staff dialog.
QString role_description(Role role);
// The operation in words after "cannot": "delete visits".
QString action_words(Operation operation);

bool allowed(Role role, Operation operation);

// An operation the signed-in person may not do.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "{Role} cannot {action}. Ask the clinic's owner."
QString refusal(Role role, Operation operation);

// The person signed in at this desk.
struct Person {
    qint64 id = 0;
    QString name;
    Role role = Role::owner;
};

// The one place that says who is at this desk: `required` once sign-in is on
// (read at start), the person once signed in (nullopt when signed out).
void set_sign_in_required(bool required);
bool sign_in_required();
void set_signed_in(std::optional<Person> person);
std::optional<Person> signed_in();
// The signed-in person's name, or an empty text with sign-in off.
QString signed_in_name();

// Throws Refused unless sign-in is off or the signed-in person may do it.
void require(Operation operation);
// Whether the signed-in person may do it (always, with sign-in off).
bool may(Operation operation);
// The refusal's text for the signed-in person, or an empty text when allowed
// (the tooltip of a control that is disabled for them).
QString why_not(Operation operation);

// Changes of visits dated before a day need the owner: a fixed day, or the
// last `days` days only (the day moves on with the calendar).
struct LockRule {
    std::optional<QDate> before;
    std::optional<int> days;
    bool operator==(const LockRule&) const = default;
};
void set_lock_rule(LockRule rule);
LockRule lock_rule();
// The first day that is not locked today, if any is locked.
std::optional<QDate> lock_date();
// For tests: a fixed day.
void set_lock_date(std::optional<QDate> locked_before);
// Throws Refused ("Visits before {date} are locked. Ask the clinic's owner.")
// when the visit's day is locked for the signed-in person.
void require_unlocked(const QDate& visit_day);

}  // namespace staff
