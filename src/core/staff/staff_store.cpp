/*
 * Keeps the staff list, the sign-in settings and a count of wrong passwords per typed name, and
 * answers sign-ins and recoveries from them. Hashing is slow on purpose, so it is done before the
 * session that writes is opened, and sign_in checks the password between two sessions. Names are
 * compared through key_of and stored through checked_name. Functions that change staff or settings
 * for a signed-in person call staff::require first; turn_on, sign_in and recover work without one.
 * The test clock and the hash limits are shared by every thread.
 */
#include "core/staff/staff_store.h"

#include "core/dates.h"
#include "core/secret_code.h"
#include "core/staff/access_log.h"
#include "core/staff/change_people.h"
#include "core/store/connection.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sodium.h>

namespace staff_store {
namespace {

using database::Session;

constexpr int shortest_password = 8;
constexpr int free_tries = 5;
constexpr qint64 first_wait_seconds = 60;
// About a quarter of a second on a desk PC (bench/staff): slow for a guesser, quick for a person.
constexpr unsigned long long hash_passes = 5;
constexpr std::size_t hash_memory = std::size_t{128} << 20;
// Stamps are whole seconds without a time zone, and this one format both writes and reads them.
// With another format the stored waits would parse as invalid, and sign_in takes an invalid time
// for no wait.
const QString stamp_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");

std::mutex clock_mutex;
std::function<QDateTime()> test_clock;
std::atomic<bool> fast_hash{false};

// The lock is held while the test clock runs, so that clock must not call set_clock or now itself.
QDateTime now() {
    std::lock_guard lock(clock_mutex);
    return test_clock ? test_clock() : QDateTime::currentDateTime();
}

void ready() {
    if (sodium_init() < 0) throw std::runtime_error("The encryption library could not start.");
}

// The result is one text holding the salt, the limits and the hash, so it is all that matches
// needs. The salt is random: hashing the same secret twice gives two different texts, which cannot
// be compared directly.
QString hash_secret(const QByteArray& secret) {
    ready();
    char out[crypto_pwhash_STRBYTES];
    const bool fast = fast_hash.load();
    if (crypto_pwhash_str(out, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          fast ? crypto_pwhash_OPSLIMIT_MIN : hash_passes,
                          fast ? crypto_pwhash_MEMLIMIT_MIN : hash_memory) != 0)
        throw Error("There is not enough free memory to check passwords.");
    return QString::fromLatin1(out);
}

// Hashes again with the salt and limits written in the stored text, so changing hash_passes or
// hash_memory leaves older hashes usable. An empty or malformed text matches nothing.
bool matches(const QString& stored, const QByteArray& secret) {
    ready();
    const QByteArray h = stored.toLatin1();
    if (h.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(h.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size())) == 0;
}

// What a typed password is as bytes: composed Unicode, so that the same text always matches.
QByteArray password_bytes(const QString& password) {
    return password.normalized(QString::NormalizationForm_C).toUtf8();
}

// data() detaches a shared array, and then only the new copy would be zeroed: pass a buffer that
// no other QByteArray shares.
void wipe(QByteArray& bytes) {
    sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

QString hash_password(const QString& password) {
    if (password.size() < shortest_password)
        throw Error(QStringLiteral("The password needs at least %1 characters.")
                        .arg(shortest_password)
                        .toStdString());
    QByteArray bytes = password_bytes(password);
    const QString h = hash_secret(bytes);
    wipe(bytes);
    return h;
}

// A hash that no password matches in a useful time, checked for unknown
// names so that they take as long as known ones.
const QString& stand_in_hash() {
    static const QString h = hash_secret(QByteArrayLiteral("no one signs in with this"));
    return h;
}

// "  Front   DESK " and "front desk" both become "front desk". The waits are stored under this
// key, so a change here could leave stored counts under keys that are no longer looked up.
QString key_of(const QString& name) {
    return name.simplified().toCaseFolded();
}

QString setting(Session& s, const char* name) {
    const auto row =
        s.query_one("SELECT value FROM staff_settings WHERE name=?", {QString::fromLatin1(name)});
    return row ? row->text(QStringLiteral("value")) : QString();
}

void put_setting(Session& s, const char* name, const QString& value) {
    s.write(
        "INSERT INTO staff_settings (name, value) VALUES (?, ?)"
        " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
        {QString::fromLatin1(name), value});
}

Member member_of(const Row& r) {
    Member m;
    m.id = r.integer(QStringLiteral("id"));
    m.name = r.text(QStringLiteral("name"));
    // A role text that is not recognised becomes assistant, and not owner, which is the default of
    // Member.
    m.role = staff::role_from_name(r.text(QStringLiteral("role"))).value_or(staff::Role::assistant);
    m.active = r.integer(QStringLiteral("active")) != 0;
    m.last_sign_in = QDateTime::fromString(r.text(QStringLiteral("last_sign_in")), stamp_format);
    return m;
}

// Compares in C++ because SQL would not fold names as key_of does, at the price of reading the
// whole list. Deactivated people are found too, so their names stay taken.
std::optional<Row> row_named(Session& s, const QString& name) {
    const QString key = key_of(name);
    for (const Row& r : s.query("SELECT id, name, role, password_hash, active, last_sign_in FROM staff"))
        if (key_of(r.text(QStringLiteral("name"))) == key) return r;
    return std::nullopt;
}

// Gives back the name with its spaces tidied and its capitals as typed. own_id lets a person keep
// or respell their own name; new people pass 0, which no row has because the ids count from 1.
QString checked_name(Session& s, const QString& name, qint64 own_id) {
    const QString simple = name.simplified();
    if (simple.isEmpty()) throw Error("A name is needed.");
    if (const auto other = row_named(s, simple); other && other->integer(QStringLiteral("id")) != own_id)
        throw Error(QStringLiteral("%1 is already on the staff list.")
                        .arg(other->text(QStringLiteral("name")))
                        .toStdString());
    return simple;
}

Member member_with(Session& s, qint64 id) {
    const auto row = s.query_one("SELECT id, name, role, active, last_sign_in FROM staff WHERE id=?", {id});
    if (!row) throw Error("That person is not on the staff list.");
    return member_of(*row);
}

// Needs failures to be at least free_tries, as a negative shift is undefined. The 5th failure
// gives 0 (60 seconds), the 6th gives 1 (120 seconds), the 15th gives 10, and later ones stay at
// 10 (61440 seconds, or 1024 minutes).
qint64 doublings_of(qint64 failures) {
    return std::min<qint64>(failures - free_tries, 10);
}

QString lock_rule_words(const staff::LockRule& rule) {
    if (rule.before) return QStringLiteral("Locked the visits before %1").arg(dates::to_dmy(*rule.before));
    if (rule.days) return QStringLiteral("Locked the visits older than the last %1 days").arg(*rule.days);
    return QStringLiteral("Lifted the lock on older visits");
}

// A wrong password names the person it was tried for; a name not on the list
// is not kept (people type passwords into the name field).
void record_failure(Session& s, const std::optional<Row>& row, qint64 failures, qint64 wait_seconds) {
    if (!row) {
        change_people::write_event(s, QStringLiteral("A sign-in with a name not on the staff list"),
                                   std::nullopt);
        return;
    }
    const Member m = member_of(*row);
    const staff::Person person{m.id, m.name, m.role};
    // Comes first, so that a deactivated account is logged as such even when its failures also
    // bring a wait.
    if (!m.active)
        change_people::write_event(s, QStringLiteral("Refused a sign-in: the account is deactivated"),
                                   person);
    else if (wait_seconds > 0)
        change_people::write_event(
            s,
            QStringLiteral("Wrong password %1 times in a row: made to wait %2")
                .arg(failures)
                .arg(wait_seconds == 60 ? QStringLiteral("a minute")
                                        : QStringLiteral("%1 minutes").arg(wait_seconds / 60)),
            person);
    else
        change_people::write_event(s, QStringLiteral("Wrong password"), person);
}

int count_of(const QString& password, bool (*kind)(QChar)) {
    return static_cast<int>(std::count_if(password.cbegin(), password.cend(), kind));
}

}  // namespace

// Can run again and again: tables that exist are left as they are, so a column added here does not
// reach them. The upserts rely on the UNIQUE columns; staff.name is not one, and checked_name
// keeps names apart instead.
void create_tables(Session& s) {
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS staff ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL,"
        " role TEXT NOT NULL,"
        " password_hash TEXT NOT NULL,"
        " active INTEGER NOT NULL DEFAULT 1,"
        " created_at TEXT NOT NULL,"
        " last_sign_in TEXT)");
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS staff_settings ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL UNIQUE,"
        " value TEXT NOT NULL DEFAULT '')");
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS staff_sign_in_waits ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name_key TEXT NOT NULL UNIQUE,"
        " failures INTEGER NOT NULL DEFAULT 0,"
        " wait_until TEXT)");
    access_log::create_table(s);
    change_people::create_tables(s);
}

bool sign_in_on() {
    return database::with_session([](Session& s) { return setting(s, "sign_in") == QLatin1String("on"); });
}

TurnedOn turn_on(const QString& owner_name, const QString& password) {
    const QString password_hash = hash_password(password);
    const QString code = secret_code::make();
    // The code is hashed in its normalised form because recover normalises what is typed before
    // comparing. A code from make must be one that normalised accepts, or this would read an empty
    // optional.
    const QString code_hash = hash_secret(*secret_code::normalised(code));
    return database::with_session([&](Session& s) {
        const QString name = checked_name(s, owner_name, 0);
        // Writing before reading settles a race between desks: the second insert waits for the
        // first desk's, then changes no row and finds "on". A row with another value passes and is
        // set to "on" below.
        if (s.write("INSERT INTO staff_settings (name, value) VALUES ('sign_in', 'on') ON CONFLICT (name) DO "
                    "NOTHING") == 0 &&
            setting(s, "sign_in") == QLatin1String("on"))
            throw Error("Sign-in is already on: it was turned on at another desk.");
        put_setting(s, "sign_in", QStringLiteral("on"));
        const auto row = s.query_one(
            "INSERT INTO staff (name, role, password_hash, active, created_at) VALUES (?, ?, ?, 1, ?) "
            "RETURNING id",
            {name, staff::role_name(staff::Role::owner), password_hash, now().toString(stamp_format)});
        const qint64 id = row->integer(QStringLiteral("id"));
        put_setting(s, "recovery_hash", code_hash);
        put_setting(s, "recovery_staff_id", QString::number(id));
        const staff::Person owner{id, name, staff::Role::owner};
        change_people::write_event(s, QStringLiteral("Turned sign-in on"), owner);
        return TurnedOn{code, owner};
    });
}

staff::LockRule lock_rule() {
    return database::with_session([](Session& s) {
        staff::LockRule rule;
        if (const auto day = dates::read_ymd(setting(s, "lock_before"))) rule.before = *day;
        bool ok = false;
        const int days = setting(s, "lock_days").toInt(&ok);
        if (ok && days > 0) rule.days = days;
        return rule;
    });
}

// Stores both parts each time, the absent one as empty, so that a new rule by days does not leave
// an earlier day in force.
void set_lock_rule(const staff::LockRule& rule) {
    staff::require(staff::Operation::set_lock_date);
    database::with_session([&](Session& s) {
        put_setting(s, "lock_before", rule.before ? dates::to_iso(*rule.before) : QString());
        put_setting(s, "lock_days", rule.days ? QString::number(*rule.days) : QString());
        change_people::record_event(s, lock_rule_words(rule));
    });
    // Comes after the session, so that a failed save throws first and this run keeps its former
    // rule.
    staff::set_lock_rule(rule);
}

int lock_minutes() {
    return database::with_session([](Session& s) {
        bool ok = false;
        const int minutes = setting(s, "lock_minutes").toInt(&ok);
        // A stored 0 converts with ok true and stays 0; only missing or unreadable text falls back
        // to 10.
        return ok ? minutes : 10;
    });
}

void set_lock_minutes(int minutes) {
    staff::require(staff::Operation::manage_staff);
    const int kept = std::clamp(minutes, 0, 240);
    database::with_session([&](Session& s) {
        put_setting(s, "lock_minutes", QString::number(kept));
        change_people::record_event(
            s, kept == 0 ? QStringLiteral("Turned the automatic lock off")
                         : QStringLiteral("Set the automatic lock to %1 idle minutes").arg(kept));
    });
}

std::vector<Member> members() {
    std::vector<Member> out;
    database::with_session([&](Session& s) {
        for (const Row& r : s.query("SELECT id, name, role, active, last_sign_in FROM staff"))
            out.push_back(member_of(r));
    });
    std::stable_sort(out.begin(), out.end(), [](const Member& a, const Member& b) {
        if (a.active != b.active) return a.active;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return out;
}

QStringList active_names() {
    QStringList names;
    for (const Member& m : members())
        if (m.active) names << m.name;
    return names;
}

qint64 add(const QString& name, staff::Role role, const QString& password) {
    staff::require(staff::Operation::manage_staff);
    const QString password_hash = hash_password(password);
    return database::with_session([&](Session& s) {
        // checked_name runs while the parameters are built, so a taken or empty name throws before
        // the insert is sent.
        const auto id = s.query_one(
            "INSERT INTO staff (name, role, password_hash, active, created_at) VALUES (?, ?, ?, 1, ?) "
            "RETURNING id",
            {checked_name(s, name, 0), staff::role_name(role), password_hash, now().toString(stamp_format)});
        change_people::record_event(
            s, QStringLiteral("Added %1 as %2").arg(name.simplified(), staff::role_name(role)));
        return id->integer(QStringLiteral("id"));
    });
}

void edit(qint64 id, const QString& name, staff::Role role) {
    staff::require(staff::Operation::manage_staff);
    database::with_session([&](Session& s) {
        const QString checked = checked_name(s, name, id);
        // Counts the active owners apart from this person. Giving the only owner another role
        // finds 0 and is refused; changing an assistant finds that owner, 1, and goes on. The
        // literal must equal what staff::role_name writes for an owner.
        if (role != staff::Role::owner) {
            const auto owners = s.query_one(
                "SELECT COUNT(*) AS n FROM staff WHERE role='Owner' AND active=1 AND id<>?", {id});
            if (owners->integer(QStringLiteral("n")) == 0) throw Error("The clinic needs an active owner.");
        }
        // Read before the update, so that the event can tell old from new; an unknown id throws
        // here with nothing written.
        const Member was = member_with(s, id);
        s.write("UPDATE staff SET name=?, role=? WHERE id=?", {checked, staff::role_name(role), id});
        QStringList changes;
        if (checked != was.name) changes << QStringLiteral("renamed %1").arg(checked);
        if (role != was.role) changes << QStringLiteral("now %1").arg(staff::role_name(role));
        if (!changes.isEmpty())
            change_people::record_event(
                s, QStringLiteral("Changed %1: %2").arg(was.name, changes.join(QStringLiteral(", "))));
    });
}

void reset_password(qint64 id, const QString& password) {
    staff::require(staff::Operation::manage_staff);
    const QString password_hash = hash_password(password);
    database::with_session([&](Session& s) {
        s.write("UPDATE staff SET password_hash=? WHERE id=?", {password_hash, id});
        change_people::record_event(s,
                                    QStringLiteral("Reset the password of %1").arg(member_with(s, id).name));
    });
}

void deactivate(qint64 id) {
    staff::require(staff::Operation::manage_staff);
    database::with_session([&](Session& s) {
        const auto owners =
            s.query_one("SELECT COUNT(*) AS n FROM staff WHERE role='Owner' AND active=1 AND id<>?", {id});
        const auto self = s.query_one("SELECT role FROM staff WHERE id=?", {id});
        // An owner needs another active owner to remain; for other roles the count does not
        // matter.
        if (self && self->text(QStringLiteral("role")) == QLatin1String("Owner") &&
            owners->integer(QStringLiteral("n")) == 0)
            throw Error("The clinic needs an active owner.");
        // The test on active makes a second call change no row, so the event is not written again.
        if (s.write("UPDATE staff SET active=0 WHERE id=? AND active<>0", {id}) > 0)
            change_people::record_event(s, QStringLiteral("Deactivated %1").arg(member_with(s, id).name));
    });
}

// Reads the wait and the row in one session, checks the password with none open, then stores the
// outcome in another.
SignIn sign_in(const QString& name, const QString& password) {
    const QDateTime at = now();
    const QString key = key_of(name);
    std::optional<Row> row;
    const QDateTime until = database::with_session([&](Session& s) {
        const auto wait = s.query_one("SELECT wait_until FROM staff_sign_in_waits WHERE name_key=?", {key});
        row = row_named(s, name);
        return wait ? QDateTime::fromString(wait->text(QStringLiteral("wait_until")), stamp_format)
                    : QDateTime();
    });
    const QString wrong = QStringLiteral("The name or password is not right.");
    // Returns before the hash and the count, so tries during a wait neither lengthen it nor
    // succeed, even with the right password. secsTo drops fractions: 0.4 seconds left would read
    // 0, hence at least 1.
    if (until.isValid() && at < until)
        return {std::nullopt, QStringLiteral("Too many wrong passwords for %1. Try again in %2 seconds.")
                                  .arg(name.simplified())
                                  .arg(std::max<qint64>(1, at.secsTo(until)))};
    QByteArray bytes = password_bytes(password);
    // A deactivated person is handled like an unknown name: checked against stand_in_hash and
    // given the same message.
    const bool known = row && row->integer(QStringLiteral("active")) != 0;
    // matches stands before "&& known" so that the hash runs either way; turned round, unknown
    // names would be answered at once.
    const bool right =
        matches(known ? row->text(QStringLiteral("password_hash")) : stand_in_hash(), bytes) && known;
    wipe(bytes);
    return database::with_session([&](Session& s) -> SignIn {
        if (right) {
            s.write("DELETE FROM staff_sign_in_waits WHERE name_key=?", {key});
            s.write("UPDATE staff SET last_sign_in=? WHERE id=?",
                    {at.toString(stamp_format), row->integer(QStringLiteral("id"))});
            const Member m = member_of(*row);
            const staff::Person person{m.id, m.name, m.role};
            change_people::record_event(s, QStringLiteral("Signed in"), person);
            return {person, QString()};
        }
        // Read only now, as another desk may have counted a failure during the hash. A wait that
        // has run out does not reset the count: after the 5th failure and its one minute, the 6th
        // brings two.
        const auto before = s.query_one("SELECT failures FROM staff_sign_in_waits WHERE name_key=?", {key});
        const qint64 failures = (before ? before->integer(QStringLiteral("failures")) : 0) + 1;
        QVariant until;
        if (failures >= free_tries)
            until = at.addSecs(first_wait_seconds << doublings_of(failures)).toString(stamp_format);
        s.write(
            "INSERT INTO staff_sign_in_waits (name_key, failures, wait_until) VALUES (?, ?, ?)"
            " ON CONFLICT (name_key) DO UPDATE SET failures = excluded.failures, wait_until = "
            "excluded.wait_until",
            {key, failures, until});
        record_failure(s, row, failures, until.isNull() ? 0 : first_wait_seconds << doublings_of(failures));
        return {std::nullopt, wrong};
    });
}

// The new password is checked and hashed first, so one that is too short is refused without a look
// at the code.
QString recover(const QString& code, const QString& new_password) {
    const QString password_hash = hash_password(new_password);
    std::optional<QByteArray> symbols = secret_code::normalised(code);
    const auto [stored, owner] = database::with_session([](Session& s) {
        return std::pair{setting(s, "recovery_hash"), setting(s, "recovery_staff_id").toLongLong()};
    });
    // An unreadable code, a clinic with no recovery hash stored and a wrong code get the same
    // answer. The test of symbols must come before matches, which dereferences it.
    if (!symbols || stored.isEmpty() || !matches(stored, *symbols))
        throw Error("The recovery code is not right.");
    wipe(*symbols);
    const QString fresh = secret_code::make();
    const QString fresh_hash = hash_secret(*secret_code::normalised(fresh));
    // The password and the new code's hash are saved in one session, so the used code stops
    // working together with the old password. active=1 also brings back an owner who was
    // deactivated.
    database::with_session([&](Session& s) {
        s.write("UPDATE staff SET password_hash=?, active=1 WHERE id=?", {password_hash, owner});
        put_setting(s, "recovery_hash", fresh_hash);
        const Member m = member_with(s, owner);
        change_people::write_event(s, QStringLiteral("Set a new password with the recovery code"),
                                   staff::Person{m.id, m.name, m.role});
    });
    return fresh;
}

// Starts at 1 and adds one each for 12 characters, for 16 characters and for three kinds of
// character. "blue-Lamp-42" has 12 characters of four kinds: 3, "Good". Fewer than 8 characters,
// or fewer than 4 different ones, give 0 at once.
int password_strength(const QString& password) {
    if (password.size() < shortest_password) return 0;
    const int kinds = (count_of(password, [](QChar c) { return c.isLower(); }) > 0) +
                      (count_of(password, [](QChar c) { return c.isUpper(); }) > 0) +
                      (count_of(password, [](QChar c) { return c.isDigit(); }) > 0) +
                      (count_of(password, [](QChar c) { return !c.isLetterOrNumber(); }) > 0);
    QString distinct = password;
    // unique drops only equal neighbours, so the characters are sorted first: "12121212" becomes
    // "11112222", then "12".
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() < 4) return 0;  // "aaaaaaaa", "12121212"
    int strength = 1;
    if (password.size() >= 12) ++strength;
    if (password.size() >= 16) ++strength;
    if (kinds >= 3) ++strength;
    return std::min(strength, 4);
}

QString strength_words(int strength) {
    static const QStringList words = {QStringLiteral("Too weak"), QStringLiteral("Weak"),
                                      QStringLiteral("Fair"), QStringLiteral("Good"),
                                      QStringLiteral("Strong")};
    return words.value(std::clamp(strength, 0, 4));
}

namespace testing {
void set_clock(std::function<QDateTime()> clock) {
    std::lock_guard lock(clock_mutex);
    test_clock = std::move(clock);
}
void set_fast_hash(bool fast) {
    fast_hash = fast;
}
}  // namespace testing

}  // namespace staff_store
