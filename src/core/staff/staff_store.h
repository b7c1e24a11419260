#pragma once
// The clinic's staff accounts: turning sign-in on, the people and their roles,
// signing in (Argon2id hashes, a wait after five wrong passwords), the
// owner's recovery code. Kept in the shared database: one set for every desk.

#include "core/staff/roles.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace database {
class Session;
}

namespace staff_store {

void create_tables(database::Session& s);

// A refusal a person can read (a short password, a name taken, a wrong code).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Member {
    qint64 id = 0;
    QString name;
    staff::Role role = staff::Role::owner;
    bool active = true;
    QDateTime last_sign_in;  // invalid before the first
};

// Whether the clinic has turned sign-in on.
bool sign_in_on();

// Turns sign-in on with its owner. The recovery code is shown once and kept
// only as its hash. Throws Error when already on.
struct TurnedOn {
    QString recovery_code;
    staff::Person owner;
};
TurnedOn turn_on(const QString& owner_name, const QString& password);

// The lock date the clinic set ("lock_before" a day, or "lock_days"), for staff::set_lock_rule.
staff::LockRule lock_rule();
// Needs the owner. An empty rule lifts the lock.
void set_lock_rule(const staff::LockRule& rule);

// Minutes without a key or a click before a desk locks itself (0: never); 10 unless set.
int lock_minutes();
void set_lock_minutes(int minutes);

// Everyone ever added, active ones first, by name.
std::vector<Member> members();
// The active people's names, for the sign-in box.
QStringList active_names();

// These need the signed-in person to be allowed to manage the staff.
qint64 add(const QString& name, staff::Role role, const QString& password);
void edit(qint64 id, const QString& name, staff::Role role);
void reset_password(qint64 id, const QString& password);
// People are never deleted: their name stays on what they did. The last
// active owner cannot be deactivated.
void deactivate(qint64 id);

struct SignIn {
    std::optional<staff::Person> person;  // signed in
    QString message;                      // why not
};
// A wrong password and an unknown name answer alike. Five wrong passwords in
// a row make the name wait a minute, then twice as long after each further one.
SignIn sign_in(const QString& name, const QString& password);

// Sets a new password for the owner who turned sign-in on, with the recovery
// code; returns a fresh code (the old one is used up). Throws Error on a wrong code.
QString recover(const QString& code, const QString& new_password);

// 0 (weak) to 4 (strong), and the words shown under the password field.
int password_strength(const QString& password);
QString strength_words(int strength);

namespace testing {
// The clock of the waiting time (nullptr: the real one).
void set_clock(std::function<QDateTime()> clock);
// Hashes at libsodium's smallest limits, so that tests do not wait on them.
void set_fast_hash(bool fast);
}  // namespace testing

}  // namespace staff_store
