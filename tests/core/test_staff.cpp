// Staff sign-in: what each role may do, the lock date, turning sign-in on,
// signing in with the wait after wrong passwords, and the recovery code.

#include "core/alerts/alert_store.h"
#include "core/alerts/medicine_names.h"
#include "core/appointments/appointment_settings.h"
#include "core/appointments/appointments.h"
#include "core/backup/backup.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/chart/price_list.h"
#include "core/dates.h"
#include "core/documents/document_settings.h"
#include "core/documents/prescriptions.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "core/patients/details.h"
#include "core/patients/merge.h"
#include "core/staff/access_log.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/transfer.h"
#include "core/store/visit_changes.h"
#include "migration/import_access.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <set>

namespace {

using staff::Operation;
using staff::Role;

// Whoever is signed in, and sign-in itself, end with the test.
struct SignedIn {
    // Sign-in state is global, so a test sets it up through this guard. Passing nullopt leaves
    // sign-in required with nobody signed in, a state in which operations are refused.
    explicit SignedIn(std::optional<staff::Person> person) {
        staff::set_sign_in_required(true);
        staff::set_signed_in(std::move(person));
    }
    // Runs even when a failed ASSERT leaves the test early. It clears the lock date too, although
    // the constructor never sets one, so a test may set a date while the guard is alive without
    // locking visits for the tests that follow.
    ~SignedIn() {
        staff::set_signed_in(std::nullopt);
        staff::set_sign_in_required(false);
        staff::set_lock_date(std::nullopt);
    }
};

// The owner has no entry in the map because the loop expects that role to be allowed everything.
// For the other three roles an operation left out of the set is expected to be refused, so
// granting or removing a permission in the core needs the same change here. Example: print_receipt
// must be allowed for the receptionist and refused for the dentist and the assistant.
TEST(StaffRoles, EachRoleMayDoItsPartOnly) {
    using O = Operation;
    const std::map<Role, std::set<Operation>> may = {
        {Role::dentist,
         {O::read_patient, O::correct_details, O::add_visit, O::correct_clinical_notes, O::prescribe,
          O::edit_chart, O::edit_alerts, O::workdone_reports}},
        {Role::receptionist,
         {O::read_patient, O::register_patient, O::correct_details, O::add_visit, O::book,
          O::correct_money_today, O::print_receipt, O::cash_up, O::balances, O::reminders, O::take_backup}},
        {Role::assistant, {O::read_patient, O::register_patient, O::correct_details, O::book}},
    };
    // Going through all_operations() rather than the sets above is what catches a permission given
    // by mistake: an operation no set mentions is still asked for each role. The trace puts the
    // operation's words into a failure message.
    for (const Operation op : staff::all_operations()) {
        SCOPED_TRACE(staff::action_words(op).toStdString());
        EXPECT_FALSE(staff::action_words(op).isEmpty());
        EXPECT_TRUE(staff::allowed(Role::owner, op));
        // A std::set holds a value at most once, so count() is 0 or 1 and the comparison turns
        // membership into the expected yes or no.
        for (const auto& [role, ops] : may) EXPECT_EQ(staff::allowed(role, op), ops.count(op) == 1);
    }
}

TEST(StaffRoles, TheCoreRefusesWithTheSentenceOnlyWhenSignInIsOn) {
    // Sign-in off: everything, as before.
    EXPECT_NO_THROW(staff::require(Operation::restore_backup));
    // An empty string from why_not means allowed; a refused operation gives the sentence to show
    // instead.
    EXPECT_TRUE(staff::why_not(Operation::delete_visit).isEmpty());

    // Sign-in is on from here to the end of the test; the checks above depend on running before
    // this line.
    SignedIn at_desk(staff::Person{2, QStringLiteral("Meena"), Role::receptionist});
    try {
        // Written as try and catch because the sentence itself is checked, which EXPECT_THROW
        // cannot do. ADD_FAILURE is reached only if require returns.
        staff::require(Operation::delete_visit);
        ADD_FAILURE() << "allowed";
    } catch (const staff::Refused& e) {
        EXPECT_STREQ(e.what(), "Receptionist cannot delete visits. Ask the clinic's owner.");
    }
    EXPECT_NO_THROW(staff::require(Operation::add_visit));
    EXPECT_EQ(staff::why_not(Operation::restore_backup),
              QStringLiteral("Receptionist cannot restore backups. Ask the clinic's owner."));

    // Signed out with sign-in on: nothing.
    staff::set_signed_in(std::nullopt);
    // Reading patients is open to all four roles, so a refusal here can come only from nobody
    // being signed in.
    EXPECT_THROW(staff::require(Operation::read_patient), staff::Refused);
}

// The lock date is itself the first open day. With 1 January 2027 set, 31 December 2026 is refused
// and 1 January passes. The owner passes on both sides of it.
TEST(StaffRoles, VisitsBeforeTheLockDateNeedTheOwner) {
    SignedIn at_desk(staff::Person{2, QStringLiteral("Dr Iyer"), Role::dentist});
    staff::set_lock_date(QDate(2027, 1, 1));
    try {
        staff::require_unlocked(QDate(2026, 12, 31));
        ADD_FAILURE() << "allowed";
    } catch (const staff::Refused& e) {
        EXPECT_STREQ(e.what(), "Visits before 01-01-2027 are locked. Ask the clinic's owner.");
    }
    // Guards the edge: a comparison that also locked the date itself would fail here.
    EXPECT_NO_THROW(staff::require_unlocked(QDate(2027, 1, 1)));
    staff::set_signed_in(staff::Person{1, QStringLiteral("Dr Rao"), Role::owner});
    EXPECT_NO_THROW(staff::require_unlocked(QDate(2026, 12, 31)));
}

// Fixture for tests that go through the stored staff records. It replaces the clock that the wait
// after wrong passwords is measured with, so a test moves time by assigning to `at` instead of
// sleeping. Sign-in starts off, and a test turns it on when its set-up is done.
class StaffStore : public InstallationTest {
protected:
    StaffStore() {
        staff_store::testing::set_fast_hash(true);
        // The lambda holds `this` and reads `at` afresh on each call, so a changed time counts at
        // once. It must be taken out again before the fixture is gone, or the store would read a
        // destroyed object.
        staff_store::testing::set_clock([this] { return at; });
    }
    // Puts back the clock, the hashing and the sign-in state, all of which outlive the fixture.
    // The lock rule and the calendar's day are not reset here, so a test that sets them clears
    // them itself in its last lines.
    ~StaffStore() override {
        staff_store::testing::set_clock(nullptr);
        staff_store::testing::set_fast_hash(false);
        staff::set_signed_in(std::nullopt);
        staff::set_sign_in_required(false);
    }
    // Needs turn_on to have been called with this same name and password. A failed sign-in gives
    // an empty person, which leaves nobody signed in while sign-in is required, and the guarded
    // calls after it would then throw Refused. Tests also call it again to return to the owner
    // after acting as someone else.
    void sign_in_as_owner() {
        staff::set_sign_in_required(true);
        staff::set_signed_in(
            staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1")).person);
    }
    // Stands still unless a test moves it, so waits can be checked to the second.
    QDateTime at = QDateTime(QDate(2027, 1, 4), QTime(9, 0));
};

// A password that is too short must leave nothing half done: the first turn_on throws and sign-in
// is still off, so the second can succeed.
TEST_F(StaffStore, TurningSignInOnKeepsOnlyHashesAndGivesTheCodeOnce) {
    EXPECT_FALSE(staff_store::sign_in_on());
    EXPECT_THROW(staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("short")), staff_store::Error);
    EXPECT_FALSE(staff_store::sign_in_on());

    const staff_store::TurnedOn on =
        staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    const QString code = on.recovery_code;
    EXPECT_EQ(on.owner.role, Role::owner);
    EXPECT_TRUE(staff_store::sign_in_on());
    EXPECT_EQ(staff_store::lock_minutes(), 10);
    // Turning on works once. A second call is an error even with another name and a good password;
    // otherwise it would be a way to make a new owner.
    EXPECT_THROW(staff_store::turn_on(QStringLiteral("Someone"), QStringLiteral("another one 2")),
                 staff_store::Error);
    const auto everyone = staff_store::members();
    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(everyone.size(), 1u);
    EXPECT_EQ(everyone[0].role, Role::owner);

    // Neither the password nor the code is stored as it was typed.
    database::with_session([&](database::Session& s) {
        // Both queries name their column v, so one loop can check password hashes and settings
        // alike. All settings values are read, so the code is looked for wherever it might have
        // been kept.
        for (const char* sql :
             {"SELECT password_hash AS v FROM staff", "SELECT value AS v FROM staff_settings"})
            for (const Row& r : s.query(sql)) {
                EXPECT_FALSE(r.text(QStringLiteral("v")).contains(QStringLiteral("rao clinic")));
                // Looking for just the first nine characters also catches a code that was stored
                // in part.
                EXPECT_FALSE(r.text(QStringLiteral("v")).contains(code.left(9)));
            }
    });
}

// An unknown name gets the same sentence as a wrong password, so the answer does not tell which
// names exist.
TEST_F(StaffStore, AWrongPasswordAndAnUnknownNameAnswerAlikeAndFiveMakeTheNameWait) {
    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    const QString wrong = QStringLiteral("The name or password is not right.");
    EXPECT_EQ(staff_store::sign_in(QStringLiteral("Nobody"), QStringLiteral("rao clinic 1")).message, wrong);

    // Five wrong tries, "guess 0" to "guess 4". The name is typed in small letters with two
    // spaces, yet the tries count against Dr Rao, so spelling variants share one count. The fifth
    // try still gets the ordinary sentence; the wait shows from the next one.
    for (int i = 0; i < 5; ++i) {
        const auto attempt =
            staff_store::sign_in(QStringLiteral("dr  rao"), QStringLiteral("guess %1").arg(i));
        EXPECT_FALSE(attempt.person);
        EXPECT_EQ(attempt.message, wrong);
    }
    // Waiting a minute: even the right password is not tried.
    const auto waiting = staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    // The clock has not moved since the fifth try, so the message shows the full 60 seconds.
    EXPECT_FALSE(waiting.person);
    EXPECT_EQ(waiting.message,
              QStringLiteral("Too many wrong passwords for Dr Rao. Try again in 60 seconds."));

    // After the minute one more wrong one doubles the wait.
    at = at.addSecs(61);
    // At 61 seconds the first wait is over and the password is looked at again, hence the ordinary
    // sentence. This sixth wrong one starts a wait of 120 seconds.
    EXPECT_EQ(staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("guess 6")).message, wrong);
    at = at.addSecs(119);
    // 119 seconds into the 120 the right password is still turned away. The try does not lengthen
    // the wait: two seconds later, at 121, the same password is accepted.
    EXPECT_FALSE(staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1")).person);
    at = at.addSecs(2);
    const auto right = staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    ASSERT_TRUE(right.person);
    EXPECT_EQ(right.person->name, QStringLiteral("Dr Rao"));
    EXPECT_EQ(right.person->role, Role::owner);
    // The stored time comes from the replaced clock. 61, 119 and 2 seconds after 09:00:00 make it
    // 09:03:02.
    EXPECT_EQ(staff_store::members()[0].last_sign_in, at);
    // The count starts again.
    EXPECT_EQ(staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("guess 7")).message, wrong);
}

// Two kinds of failure are kept apart here: staff_store::Error for a request that cannot be met,
// such as a name already taken, and staff::Refused for a person whose role may not ask.
TEST_F(StaffStore, TheOwnerManagesTheStaffAndPeopleAreNeverDeleted) {
    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    sign_in_as_owner();
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    // Names are compared without regard to case or surrounding spaces, so " MEENA " is already
    // taken.
    EXPECT_THROW(staff_store::add(QStringLiteral(" MEENA "), Role::assistant, QStringLiteral("another 12")),
                 staff_store::Error);

    // Meena cannot manage the staff, whatever path asks.
    staff::set_signed_in(
        staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1")).person);
    // Without this check a failed sign-in would leave nobody signed in, and the refusals below
    // would pass for the wrong reason.
    ASSERT_TRUE(staff::signed_in());
    EXPECT_THROW(staff_store::add(QStringLiteral("Ravi"), Role::assistant, QStringLiteral("ravi desk 1")),
                 staff::Refused);
    // Refused even though it is her own password: the right is tied to the role, not to whose
    // record it is.
    EXPECT_THROW(staff_store::reset_password(meena, QStringLiteral("my own choice")), staff::Refused);

    sign_in_as_owner();
    staff_store::reset_password(meena, QStringLiteral("meena desk 2"));
    // sign_in only reports who the name and password belong to; set_signed_in is what changes the
    // person at the desk. The owner therefore stays signed in through these tries, as deactivate
    // and signed_in()->id below need.
    EXPECT_FALSE(staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1")).person);
    EXPECT_TRUE(staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 2")).person);

    staff_store::deactivate(meena);
    EXPECT_FALSE(staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 2")).person);
    // The deactivated person leaves the list of active names but stays among the members, two in
    // all, so records that carry her id can still be named.
    EXPECT_EQ(staff_store::active_names(), QStringList{QStringLiteral("Dr Rao")});
    EXPECT_EQ(staff_store::members().size(), 2u);
    // The clinic keeps an owner.
    const qint64 owner = staff::signed_in()->id;
    // Dr Rao is the one owner, so neither deactivating nor changing to another role is accepted.
    // Both would leave nobody able to manage the staff.
    EXPECT_THROW(staff_store::deactivate(owner), staff_store::Error);
    EXPECT_THROW(staff_store::edit(owner, QStringLiteral("Dr Rao"), Role::dentist), staff_store::Error);
}

// Nobody is signed in by this test before recover is called: the code stands in for the lost
// password. Each successful call spends the code and returns its replacement, which must be kept
// for the next time.
TEST_F(StaffStore, TheRecoveryCodeSetsTheOwnersPasswordOnce) {
    const QString code =
        staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1")).recovery_code;
    EXPECT_THROW(
        staff_store::recover(QStringLiteral("2222-2222-2222-2222-2222-2222"), QStringLiteral("new pass 1")),
        staff_store::Error);
    // The code is accepted in small letters, so it need not be typed exactly as it was shown.
    const QString next = staff_store::recover(code.toLower(), QStringLiteral("new pass 1"));
    EXPECT_TRUE(staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("new pass 1")).person);
    EXPECT_FALSE(staff_store::sign_in(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1")).person);
    // Used up: only the new code works now.
    EXPECT_THROW(staff_store::recover(code, QStringLiteral("new pass 2")), staff_store::Error);
    // The attempt with the spent code must not have used up or changed the new one.
    EXPECT_NO_THROW(staff_store::recover(next, QStringLiteral("new pass 2")));
}

// The log uses the real date, not the fixture's clock, so the test asks for QDate::currentDate().
// Recording with sign-in off is accepted silently and leaves no line, since there is no person to
// name.
TEST_F(StaffStore, TheAccessLogNamesWhoOpenedWhichFileOnlyWithSignInOn) {
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const QDate today = QDate::currentDate();
    access_log::record(asha, QStringLiteral("Opened"));
    EXPECT_TRUE(access_log::lines_between(today, today).empty());

    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    sign_in_as_owner();
    access_log::record(asha, QStringLiteral("Opened"));
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    staff::set_signed_in(
        staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1")).person);
    access_log::record(asha, QStringLiteral("Printed a receipt"));

    const Rows all = access_log::lines_between(today, today);
    ASSERT_EQ(all.size(), 2u);
    // Newest first: Meena's receipt was recorded after the owner's opening.
    EXPECT_EQ(all[0].text(QStringLiteral("staff_name")), QStringLiteral("Meena"));
    EXPECT_EQ(all[0].text(QStringLiteral("what")), QStringLiteral("Printed a receipt"));
    EXPECT_EQ(all[0].text(QStringLiteral("name")), QStringLiteral("Asha Rao"));
    EXPECT_EQ(all[1].text(QStringLiteral("staff_name")), QStringLiteral("Dr Rao"));
    // The optional third argument is a staff id and narrows the lines to that person, here one of
    // the two.
    const Rows hers = access_log::lines_between(today, today, meena);
    ASSERT_EQ(hers.size(), 1u);
    EXPECT_EQ(hers[0].integer(QStringLiteral("patient_id")), asha);
    EXPECT_TRUE(access_log::lines_between(today.addDays(1), today.addDays(2)).empty());
}

// Calls the storage functions directly, with no screen between, to show that the checks sit in the
// core. The set-up runs with sign-in off and the calendar fixed at 4 January 2027, because what a
// receptionist may correct depends on which day is today.
TEST_F(StaffStore, TheCoreRefusesWhatARoleMayNotDoWhateverPathCallsIt) {
    calendar::testing::set_today(QDate(2027, 1, 4));
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const auto visit_on = [&](const char* day) {
        return database::save_workdone(
            WorkDone{.patient_id = asha, .work_date = QString::fromLatin1(day), .fees = 500});
    };
    const qint64 today = visit_on("2027-01-04");
    const qint64 last_month = visit_on("2026-12-10");
    // Builds a correction with just the fee set and returns it as a call to make later. The visit
    // and the correction are captured by value, since the helper's own variables are gone by the
    // time the table runs it.
    const auto fee = [](qint64 visit, qint64 amount) {
        database::VisitCorrection c;
        c.fees = amount;
        return [visit, c] { database::correct_workdone(visit, c); };
    };
    // Same shape as fee, but changes just the date. It tests that today's visit cannot be carried
    // to a day the receptionist may not touch.
    const auto moved = [](qint64 visit, const char* day) {
        database::VisitCorrection c;
        c.work_date = QString::fromLatin1(day);
        return [visit, c] { database::correct_workdone(visit, c); };
    };
    const std::function<void()> register_one = [] {
        database::save_patient(Patient{.name = QStringLiteral("New")});
    };
    const std::function<void()> add_visit = [&] { visit_on("2027-01-04"); };
    // This and the next two get empty arguments on purpose. They appear only in rows that must be
    // refused, so the role has to be checked before the arguments are used; any other exception
    // would escape the catch below and fail the test.
    const std::function<void()> restore = [] { backup::restore(QString(), QString(), {}, {}); };
    const std::function<void()> move = [] { transfer::server_to_file(server::Settings{}, QString()); };
    const std::function<void()> import = [] { import_access::import_from_xlsx(QString(), QString()); };
    // The rows run in order against the same two visits, so an allowed row changes what later ones
    // find. Today's fee becomes 600 by the receptionist and must survive the dentist's refused
    // 700; last month's becomes 800 by the owner.
    const struct {
        Role role;
        const char* what;
        std::function<void()> operation;
        bool allowed;
    } cases[] = {
        {Role::receptionist, "register", register_one, true},
        {Role::receptionist, "add a visit", add_visit, true},
        {Role::receptionist, "today's fee", fee(today, 600), true},
        {Role::receptionist, "last month's fee", fee(last_month, 600), false},
        {Role::receptionist, "today's visit moved to last month", moved(today, "2026-12-11"), false},
        {Role::receptionist, "delete a visit", [&] { database::delete_workdone(today); }, false},
        {Role::receptionist, "restore", restore, false},
        {Role::dentist, "add a visit", add_visit, true},
        {Role::dentist, "today's fee", fee(today, 700), false},
        {Role::dentist, "register", register_one, false},
        {Role::assistant, "register", register_one, true},
        {Role::assistant, "add a visit", add_visit, false},
        {Role::assistant, "move the records", move, false},
        {Role::assistant, "import", import, false},
        {Role::owner, "last month's fee", fee(last_month, 800), true},
    };
    staff::set_sign_in_required(true);
    // Asha ends with four visits: two from the set-up, one added by the receptionist and one by
    // the dentist. The assistant's is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(staff::role_name(c.role).toStdString() + ": " + c.what);
        // The person is made up on the spot and has no staff record. The role alone decides here.
        staff::set_signed_in(staff::Person{9, QStringLiteral("Someone"), c.role});
        if (c.allowed) {
            EXPECT_NO_THROW(c.operation());
        } else {
            try {
                c.operation();
                ADD_FAILURE() << "allowed";
            } catch (const staff::Refused& e) {
                // Checks that the sentence names the role that was refused, as in "Receptionist
                // cannot ...", and was not built for another one.
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(staff::role_name(c.role) + " cannot "))
                    << e.what();
            }
        }
    }
    // Nothing refused was stored.
    EXPECT_EQ(database::get_workdone(asha).size(), 4u);
    const auto fee_of = [&](qint64 id) {
        for (const Row& r : database::get_workdone(asha))
            if (r.integer(QStringLiteral("id")) == id) return r.integer(QStringLiteral("fees"));
        // No fee in this test is negative, so -1 shows clearly that the visit was not found.
        return qint64{-1};
    };
    EXPECT_EQ(fee_of(today), 600);
    EXPECT_EQ(fee_of(last_month), 800);

    // Before the lock date only the owner changes visits.
    staff::set_lock_date(QDate(2027, 1, 1));
    staff::set_signed_in(staff::Person{9, QStringLiteral("Dr Iyer"), Role::dentist});
    EXPECT_THROW(database::delete_workdone(last_month), staff::Refused);
    staff::set_signed_in(staff::Person{1, QStringLiteral("Dr Rao"), Role::owner});
    // fee returns a call, and the second pair of brackets makes it at once. The visit is from 10
    // December 2026, before the lock date, and the owner may still change it.
    EXPECT_NO_THROW(fee(last_month, 900)());
    staff::set_lock_date(std::nullopt);
    calendar::testing::set_today(std::nullopt);
}

// Each row runs the same call twice: first as someone who must be refused, then as someone who
// may. In this order the refused call meets untouched records, and the allowed one shows that the
// refusal came from the role and not from bad arguments.
TEST_F(StaffStore, EveryOtherGuardedPathRefusesTheRolesWithoutIt) {
    const QDate today = QDate::currentDate();
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const qint64 twin = database::save_patient(Patient{.name = QStringLiteral("Asha  Rao")});
    const qint64 visit = database::save_workdone(
        WorkDone{.patient_id = asha, .work_date = dates::to_iso(today), .fees = 500, .paid = 500});
    // Taken once, before any correction. The correct call below hands over both this earlier state
    // and a changed copy of it.
    const auto details = patient_details::Details::of(*database::get_patient(asha));
    Appointment booking{.name = QStringLiteral("Ravi"), .date = today, .start = 600, .chair = 1};
    using Fn = std::function<void()>;
    const Fn prescribe = [&] {
        database::save_prescription_lines(visit, {{QStringLiteral("Amoxicillin"), QStringLiteral("500 mg"),
                                                   QStringLiteral("TDS"), QStringLiteral("5")}});
    };
    const Fn alerts = [&] { alert_store::record(asha, {}, today, QStringLiteral("10:00")); };
    // The lists here and in the next line are empty, yet the wrong role must be refused, so the
    // check has to come before any shortcut for having nothing to store.
    const Fn finding = [] { database::add_findings({}); };
    const Fn plan = [] { database::delete_plan_lines({}); };
    // Keeps the returned id in booking, so the "booking moved" row saves the same appointment
    // again instead of making a second one. A refused save throws before the assignment and leaves
    // the id as it was.
    const Fn book = [&] { booking.id = appointments::save(booking); };
    const Fn walk_in = [&] { appointments::add_walk_in(booking, today); };
    const Fn call_next = [&] { appointments::call_next(today); };
    const Fn correct = [&] {
        auto wanted = details;
        wanted.address = QStringLiteral("MG Road");
        patient_details::correct(asha, details, wanted);
    };
    const Fn merge = [&] { patient_merge::merge(twin, asha); };
    const Fn medicine_names = [] { medicine_names::save_changes({}, {}); };
    const Fn letterhead = [] { document_settings::set_print_conditions(true); };
    const Fn price_list = [] { price_list::set_valid_days(45); };
    // Saves the hours as they already are: the test needs a write to be tried, not a different
    // value.
    const Fn hours = [] { appointment_settings::save(appointment_settings::current()); };
    const Fn cash_up = [&] { accounts::cash_up(today); };
    const Fn balances = [] { accounts::balances_due(); };
    const Fn daily = [&] { database::get_daily_workdone(dates::to_iso(today)); };
    const Fn monthly = [&] { database::get_monthly_workdone(today.year(), today.month()); };
    // Each path with a role that may take it and one that may not (none: nobody signed in).
    const struct {
        const char* what;
        Fn operation;
        Role may;
        // Empty for correct details because all roles have that right, so being signed out is the
        // one case left to refuse.
        std::optional<Role> may_not;
    } cases[] = {
        {"prescription", prescribe, Role::dentist, Role::receptionist},
        {"medical alerts", alerts, Role::dentist, Role::assistant},
        {"chart finding", finding, Role::dentist, Role::receptionist},
        {"plan lines", plan, Role::dentist, Role::assistant},
        {"booking", book, Role::assistant, Role::dentist},
        {"booking moved", book, Role::receptionist, Role::dentist},
        {"walk-in", walk_in, Role::receptionist, Role::dentist},
        {"call next", call_next, Role::assistant, Role::dentist},
        {"correct details", correct, Role::assistant, std::nullopt},
        {"medicine names", medicine_names, Role::dentist, Role::receptionist},
        {"letterhead", letterhead, Role::owner, Role::dentist},
        {"price list", price_list, Role::owner, Role::receptionist},
        {"clinic hours", hours, Role::owner, Role::receptionist},
        {"cash-up", cash_up, Role::receptionist, Role::dentist},
        {"balances", balances, Role::receptionist, Role::assistant},
        {"daily work done", daily, Role::dentist, Role::receptionist},
        {"monthly work done", monthly, Role::dentist, Role::assistant},
        {"merge", merge, Role::owner, Role::dentist},
    };
    // Turned on after the patients and the visit are stored, as nobody is signed in during the
    // set-up.
    staff::set_sign_in_required(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        staff::set_signed_in(c.may_not
                                 ? std::optional(staff::Person{9, QStringLiteral("Someone"), *c.may_not})
                                 : std::nullopt);
        EXPECT_THROW(c.operation(), staff::Refused);
        staff::set_signed_in(staff::Person{8, QStringLiteral("Other"), c.may});
        EXPECT_NO_THROW(c.operation());
    }
    // What was refused was not stored; what was allowed was.
    EXPECT_EQ(database::get_prescription_lines(visit).size(), 1u);
    // Two entries: the booking, saved twice under one id, and the walk-in.
    EXPECT_EQ(appointments::day(today).size(), 2u);
    // Merging closes the twin's file instead of removing it. The merge is the last row so that the
    // earlier ones work on unmerged patients.
    EXPECT_EQ(database::get_patient(twin)->text(QStringLiteral("status")), QStringLiteral("Closed"));
}

// Follows one visit and one booking through several hands. The people sign in through the store,
// not as made-up persons, because their real ids are compared and their sign-ins are counted as
// events at the end.
TEST_F(StaffStore, EveryChangeNamesWhoMadeItAndWhatCameBeforeSignInNamesNobody) {
    const QDate today = QDate::currentDate();
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const qint64 visit =
        database::save_workdone(WorkDone{.patient_id = asha, .work_date = dates::to_iso(today), .fees = 500});
    database::VisitCorrection before_sign_in;
    before_sign_in.fees = 550;
    // Made before sign-in is turned on, so this line of the change log has nobody to name.
    database::correct_workdone(visit, before_sign_in);

    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    sign_in_as_owner();
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    staff_store::add(QStringLiteral("Dr Iyer"), Role::dentist, QStringLiteral("iyer desk 1"));
    staff::set_signed_in(
        staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1")).person);
    database::VisitCorrection hers;
    hers.paid = 550;
    database::correct_workdone(visit, hers);
    Appointment booking{
        .patient_id = asha, .name = QStringLiteral("Asha Rao"), .date = today, .start = 600, .chair = 1};
    const qint64 booked = appointments::save(booking);
    appointments::set_status(booked, appointment_status::ARRIVED);

    staff::set_signed_in(
        staff_store::sign_in(QStringLiteral("Dr Iyer"), QStringLiteral("iyer desk 1")).person);
    database::save_prescription_lines(visit, {{QStringLiteral("Amoxicillin"), QStringLiteral("500 mg"),
                                               QStringLiteral("TDS"), QStringLiteral("5")}});
    alert_store::record(asha, {}, today, QStringLiteral("10:00"));
    // Adding a visit for a patient with a booking that day also marks the booking Done, in the
    // name of whoever added it. That is where "Dr Iyer Done" below comes from.
    appointments::add_visit(WorkDone{.patient_id = asha, .work_date = dates::to_iso(today)});
    const qint64 line = database::add_plan_lines(
        {PlanLine{.patient_id = asha, .tooth = 16, .procedure = QStringLiteral("RCT"), .estimate = 4000}})[0];

    // The change log: newest first, the line before sign-in by nobody.
    const Rows changes = visit_changes::lines_between(today, today);
    // The two corrections, fee and payment. Storing a new visit is not a change, so neither the
    // first save nor the dentist's visit adds a line.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(change_people::shown_person(changes[0]), QStringLiteral("Meena"));
    EXPECT_EQ(changes[0].integer(QStringLiteral("staff_id")), meena);
    // A line without a person is shown as a dash, not as an empty cell.
    EXPECT_EQ(change_people::shown_person(changes[1]), QStringLiteral("\u2014"));
    // The printed log names them too, only when asked to.
    const QString printed = accounts_html::render_change_log(QStringLiteral("04-01-2027"),
                                                             QStringLiteral("04-01-2027"), changes, true);
    EXPECT_TRUE(printed.contains(QStringLiteral(">By</th>")));
    EXPECT_TRUE(printed.contains(QStringLiteral("<td>Meena</td>"))) << printed.toStdString();
    // Leaving out the last argument gives the log without names, although the rows passed in still
    // carry them.
    EXPECT_FALSE(
        accounts_html::render_change_log(QStringLiteral("04-01-2027"), QStringLiteral("04-01-2027"), changes)
            .contains(QStringLiteral("Meena")));

    // Joins person and action for one stored row, as in "Meena Booked". The history of a row comes
    // oldest first, the reverse of the change log.
    const auto by = [](const char* table, qint64 id) {
        QStringList out;
        for (const Row& r : change_people::of_row(table, id))
            out << r.text(QStringLiteral("staff_name")) + QLatin1Char(' ') + r.text(QStringLiteral("what"));
        return out;
    };
    EXPECT_EQ(by("appointments", booked),
              (QStringList{QStringLiteral("Meena Booked"), QStringLiteral("Meena Arrived"),
                           QStringLiteral("Dr Iyer Done")}));
    EXPECT_EQ(by("treatment_plan", line), QStringList{QStringLiteral("Dr Iyer Planned")});
    database::with_session([&](database::Session& s) {
        // The test has made one prescription and one alert record, so the queries need no
        // condition to find the right row.
        const qint64 prescription =
            s.query_one("SELECT id FROM prescriptions")->integer(QStringLiteral("id"));
        const qint64 alerts = s.query_one("SELECT id FROM alert_records")->integer(QStringLiteral("id"));
        EXPECT_EQ(by("prescriptions", prescription), QStringList{QStringLiteral("Dr Iyer Prescribed")});
        EXPECT_EQ(by("alert_records", alerts), QStringList{QStringLiteral("Dr Iyer Recorded")});
    });

    // Sign-ins and merges are events of their own, filtered by person.
    staff::set_signed_in(staff::Person{1, QStringLiteral("Dr Rao"), Role::owner});
    const qint64 twin = database::save_patient(Patient{.name = QStringLiteral("Asha  Rao")});
    patient_merge::merge(twin, asha);
    // Turning sign-in on, three sign-ins, two people added, the merge.
    const Rows events = change_people::events_between(today, today);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_TRUE(events[0].text(QStringLiteral("what")).startsWith(QStringLiteral("Merged ")));
    EXPECT_EQ(events[0].text(QStringLiteral("staff_name")), QStringLiteral("Dr Rao"));
    const Rows hers_only = change_people::events_between(today, today, meena);
    // Events are filed under the person who acted. Being added to the staff counts for the owner,
    // and her booking is kept with the appointment, so her own sign-in is all that remains.
    ASSERT_EQ(hers_only.size(), 1u);
    EXPECT_EQ(hers_only[0].text(QStringLiteral("what")), QStringLiteral("Signed in"));
}

// The rule lives in two places: the store, shared by the desks, and a copy in memory that
// lock_date() and require_unlocked() go by. The second field of the rule counts the last days left
// open, today included.
TEST_F(StaffStore, TheOwnersLockDateIsKeptForEveryDeskAndTheLastDaysMoveWithTheCalendar) {
    staff_store::turn_on(QStringLiteral("Dr Rao"), QStringLiteral("rao clinic 1"));
    sign_in_as_owner();
    calendar::testing::set_today(QDate(2027, 1, 10));
    staff_store::set_lock_rule(staff::LockRule{std::nullopt, 7});
    // Emptying the copy in memory shows that the rule read back next comes from the store.
    staff::set_lock_rule({});  // another desk, which reads it at start
    EXPECT_EQ(staff_store::lock_rule(), (staff::LockRule{std::nullopt, 7}));
    staff::set_lock_rule(staff_store::lock_rule());
    // Seven open days ending on 10 January are the 4th to the 10th, so the lock date is the 4th:
    // today less six days.
    EXPECT_EQ(staff::lock_date(), QDate(2027, 1, 4));
    calendar::testing::set_today(QDate(2027, 1, 11));
    // Nothing was loaded again. The date is worked out from the calendar on each call, so a
    // program left running overnight moves on by itself.
    EXPECT_EQ(staff::lock_date(), QDate(2027, 1, 5));

    staff::set_signed_in(staff::Person{2, QStringLiteral("Meena"), Role::receptionist});
    EXPECT_THROW(staff_store::set_lock_rule({}), staff::Refused);
    // Open the day before, the 4th is now locked, while the 5th, the lock date itself, is open.
    EXPECT_THROW(staff::require_unlocked(QDate(2027, 1, 4)), staff::Refused);
    EXPECT_NO_THROW(staff::require_unlocked(QDate(2027, 1, 5)));
    // Both are global and the fixture does not reset them; left in place they would lock visits or
    // fix the day in later tests.
    staff::set_lock_rule({});
    calendar::testing::set_today(std::nullopt);
}

// Length alone is not enough: twelve times the same letter scores 0, like a seven-character
// password with three kinds of character. "clinic12" and "clinic123456" mix the same kinds, and
// the four extra characters raise the score from 1 to 2. Capitals and signs with still more length
// bring 3 and 4.
TEST(StaffPasswords, StrengthGrowsWithLengthAndKinds) {
    const struct {
        const char* password;
        int strength;
    } cases[] = {
        {"short1!", 0},      {"aaaaaaaaaaaa", 0},   {"clinic12", 1},
        {"clinic123456", 2}, {"Clinic-1234567", 3}, {"Rao Dental Clinic 2027!", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staff_store::password_strength(QString::fromLatin1(c.password)), c.strength) << c.password;
    // 4 is the highest score in the table above.
    EXPECT_EQ(staff_store::strength_words(4), QStringLiteral("Strong"));
}

}  // namespace
