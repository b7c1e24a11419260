// The clinic's events with sign-in on (turning it on, account changes, wrong
// passwords), and who did what kept across a restore of the records.

#include "core/backup/backup.h"
#include "core/dates.h"
#include "core/staff/access_log.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

using staff::Role;

const QString owner_password = QStringLiteral("rao clinic 1");

// Each test starts with a fresh installation, a cheap password hash and a staff clock it can move,
// and ends with all process-wide staff state put back. The hash setting, the clock, the signed-in
// person and the sign-in requirement live outside the fixture, so anything the destructor left set
// would reach the next test. Tests act through staff_store, mostly as whoever staff::set_signed_in
// last named, and then compare what events() reads back.
class StaffEvents : public ::testing::Test {
protected:
    StaffEvents() {
        staff_store::testing::set_fast_hash(true);
        // The lambda reads the member at each call, so a test moves the time simply by assigning
        // to at.
        staff_store::testing::set_clock([this] { return at; });
    }
    ~StaffEvents() override {
        // The clock lambda holds this, so it is removed here, in the destructor body, before the
        // members it reads are destroyed.
        staff_store::testing::set_clock(nullptr);
        staff_store::testing::set_fast_hash(false);
        staff::set_signed_in(std::nullopt);
        staff::set_sign_in_required(false);
    }
    // Sign-in turned on at this desk, the owner signed in.
    staff::Person turn_on() {
        // Nobody is signed in yet during this call, still the event it writes is expected under
        // the new owner's name. The requirement and the signed-in person are then set by hand, so
        // that later changes are put down to the owner.
        const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), owner_password);
        staff::set_sign_in_required(true);
        staff::set_signed_in(on.owner);
        return on.owner;
    }
    // A failed ASSERT leaves only this helper: the test goes on, already marked failed, with the
    // earlier person still signed in.
    void sign_in(const QString& name, const QString& password) {
        const auto in = staff_store::sign_in(name, password);
        ASSERT_TRUE(in.person) << in.message.toStdString();
        staff::set_signed_in(in.person);
    }
    // Today's events, oldest first, as "By: what".
    static QStringList events(qint64 of = 0) {
        // The real date, not the fixture's at: the events are looked up by the computer's day
        // although the staff clock stands in 2027.
        const QDate today = QDate::currentDate();
        QStringList out;
        // Rows come newest first, so prepending turns them round. An of of 0 takes everyone's
        // events, another value only those of that person.
        for (const Row& e : change_people::events_between(today, today, of))
            out.prepend(change_people::shown_person(e) + QStringLiteral(": ") +
                        e.text(QStringLiteral("what")));
        return out;
    }

    // An optional, so that a test can drop the installation and build a second one in its place.
    // It is built before the constructor body runs.
    std::optional<Installation> env{std::in_place};
    QDateTime at = QDateTime(QDate(2027, 1, 4), QTime(9, 0));
};

TEST_F(StaffEvents, TurningSignInOnAndEveryAccountChangeIsAnEventByWhoMadeIt) {
    const staff::Person owner = turn_on();
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    staff_store::edit(meena, QStringLiteral("Meena K"), Role::assistant);
    staff_store::edit(meena, QStringLiteral("Meena K"), Role::assistant);  // nothing changed: no event
    staff_store::reset_password(meena, QStringLiteral("meena desk 2"));
    staff_store::set_lock_rule({.before = QDate(2026, 12, 1)});
    staff_store::set_lock_rule({.days = 30});
    // An empty rule, with neither a date nor a number of days, lifts the lock.
    staff_store::set_lock_rule({});
    staff_store::set_lock_minutes(15);
    staff_store::set_lock_minutes(0);
    staff_store::deactivate(meena);
    staff_store::deactivate(meena);  // already: no second event

    // Twelve calls give ten events, as the repeated edit and the repeated deactivation add none.
    // Each text uses the name of its moment: Meena up to the rename, Meena K after it.
    EXPECT_EQ(events(), (QStringList{
                            QStringLiteral("Dr Rao: Turned sign-in on"),
                            QStringLiteral("Dr Rao: Added Meena as Receptionist"),
                            QStringLiteral("Dr Rao: Changed Meena: renamed Meena K, now Assistant"),
                            QStringLiteral("Dr Rao: Reset the password of Meena K"),
                            QStringLiteral("Dr Rao: Locked the visits before 01-12-2026"),
                            QStringLiteral("Dr Rao: Locked the visits older than the last 30 days"),
                            QStringLiteral("Dr Rao: Lifted the lock on older visits"),
                            QStringLiteral("Dr Rao: Set the automatic lock to 15 idle minutes"),
                            QStringLiteral("Dr Rao: Turned the automatic lock off"),
                            QStringLiteral("Dr Rao: Deactivated Meena K"),
                        }));
    // The filter goes by who made the change, not whom it concerns: four of the ten are about
    // Meena, yet she has none of her own.
    EXPECT_EQ(events(owner.id).size(), 10);
    EXPECT_TRUE(events(meena).isEmpty());
}

TEST_F(StaffEvents, WrongPasswordsAndTheWaitAreEventsOfTheNameTriedButAnUnknownNameIsNotKept) {
    const auto on = staff_store::turn_on(QStringLiteral("Dr Rao"), owner_password);
    staff::set_sign_in_required(true);
    staff::set_signed_in(on.owner);
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    const qint64 gone =
        staff_store::add(QStringLiteral("Ravi"), Role::assistant, QStringLiteral("ravi desk 1"));
    staff_store::deactivate(gone);
    staff::set_signed_in(std::nullopt);

    // The lower-case name still finds Meena's account. Four tries are kept as plain wrong
    // passwords, and the fifth is kept as the wait instead of a fifth plain line.
    for (int i = 0; i < 5; ++i) staff_store::sign_in(QStringLiteral("meena"), QStringLiteral("wrong one"));
    staff_store::sign_in(QStringLiteral("Meena"),
                         QStringLiteral("meena desk 1"));  // waiting: refused, not kept
    // The password is right, so the refusal comes from the deactivated account alone.
    staff_store::sign_in(QStringLiteral("Ravi"), QStringLiteral("ravi desk 1"));
    staff_store::sign_in(QStringLiteral("my secret pw"), QStringLiteral("whatever"));

    EXPECT_EQ(events(meena),
              (QStringList{
                  QStringLiteral("Meena: Wrong password"),
                  QStringLiteral("Meena: Wrong password"),
                  QStringLiteral("Meena: Wrong password"),
                  QStringLiteral("Meena: Wrong password"),
                  QStringLiteral("Meena: Wrong password 5 times in a row: made to wait a minute"),
              }));
    EXPECT_EQ(events(gone),
              QStringList{QStringLiteral("Ravi: Refused a sign-in: the account is deactivated")});
    const QStringList all = events();
    // With no account to name, a dash stands for the person. The typed name must stay out of the
    // text, since people do type a password into the name field.
    EXPECT_EQ(all.back(), QStringLiteral("\u2014: A sign-in with a name not on the staff list"));
    EXPECT_FALSE(all.join(QLatin1Char('\n')).contains(QStringLiteral("my secret pw")));

    // Each wrong one after the wait doubles it, and says so.
    at = at.addSecs(61);
    // The 61 seconds have passed the one-minute wait, but the count of wrong passwords has not
    // started again: this is the sixth, and the wait goes from one minute to two.
    staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("wrong again"));
    EXPECT_EQ(events(meena).back(),
              QStringLiteral("Meena: Wrong password 6 times in a row: made to wait 2 minutes"));
}

// The records after a backup: a correction by another person, an opened file,
// and a person deactivated; then the owner restores the backup.
TEST_F(StaffEvents, ARestoreKeepsWhoMadeEachChangeTheLogsWrittenSinceAndTodaysAccounts) {
    TestClock clock;
    const QString folder = env->path(QStringLiteral("usb/Backups"));
    QDir().mkpath(folder);
    const staff::Person owner = turn_on();
    const qint64 meena =
        staff_store::add(QStringLiteral("Meena"), Role::receptionist, QStringLiteral("meena desk 1"));
    staff_store::add(QStringLiteral("Priya"), Role::receptionist, QStringLiteral("priya desk 1"));
    const qint64 asha = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    const QDate today = QDate::currentDate();
    const qint64 visit =
        database::save_workdone(WorkDone{.patient_id = asha, .work_date = dates::to_iso(today), .fees = 500});
    sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1"));
    database::correct_workdone(visit, {.paid = 200});
    staff::set_signed_in(owner);
    // The backup holds Meena's payment correction and her active account. Priya's fee correction,
    // the opened file and the deactivation below come after it.
    const QString path = backup::take(folder, backup::Reason::Manual, {}, {}).info.path;

    sign_in(QStringLiteral("Priya"), QStringLiteral("priya desk 1"));
    database::correct_workdone(visit, {.fees = 600});
    access_log::record(asha, QStringLiteral("Opened"));
    // The owner signs in again before the restore, so the restore is put down to Dr Rao and not to
    // Priya.
    staff::set_signed_in(owner);
    staff_store::deactivate(meena);
    clock.advance(60);
    backup::restore(folder, path, {}, {});

    QStringList by;
    for (const Row& line : visit_changes::lines_between(today, today))
        by.prepend(line.text(QStringLiteral("field")) + QStringLiteral(" by ") +
                   change_people::shown_person(line));
    // One line comes from before the backup and one from after it, and both keep their person.
    EXPECT_EQ(by, (QStringList{QStringLiteral("Paid by Meena"), QStringLiteral("Fees by Priya")}));
    // The person is kept apart from the change, in change_people, and found by table name and row
    // id. There is one visit, whose fees go from 600 back to the backup's 500, hence one restored
    // row.
    const Rows restored = database::with_session([](database::Session& s) {
        return s.query(
            "SELECT p.staff_name FROM visit_changes c JOIN change_people p ON p.table_name = 'visit_changes'"
            " AND p.row_id = c.id WHERE c.action = 'restored'");
    });
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].text(QStringLiteral("staff_name")), QStringLiteral("Dr Rao"));

    const Rows opened = access_log::lines_between(today, today);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text(QStringLiteral("staff_name")), QStringLiteral("Priya"));
    const QStringList kept = events();
    EXPECT_TRUE(kept.contains(QStringLiteral("Dr Rao: Deactivated Meena")));
    EXPECT_EQ(kept.back(), QStringLiteral("Dr Rao: Restored a backup"));
    // Exactly one: the restore neither loses the later event nor writes it twice.
    EXPECT_EQ(kept.count(QStringLiteral("Dr Rao: Deactivated Meena")), 1);

    // The backup's accounts do not come back: Meena stays deactivated.
    EXPECT_FALSE(staff_store::sign_in(QStringLiteral("Meena"), QStringLiteral("meena desk 1")).person);
    EXPECT_TRUE(staff_store::sign_in(QStringLiteral("Dr Rao"), owner_password).person);
}

// A new computer: the clinic's backup restored into a fresh installation keeps its staff.
TEST_F(StaffEvents, ARestoreIntoAnInstallationWithoutSignInKeepsTheBackupsAccounts) {
    TestClock clock;
    // The backup lies outside the installation, so it is still there when env is replaced.
    QTemporaryDir outside;
    turn_on();
    const QString path = backup::take(outside.path(), backup::Reason::Manual, {}, {}).info.path;
    // Who is signed in does not belong to env, so it is cleared by hand to begin like a new
    // computer.
    staff::set_signed_in(std::nullopt);
    staff::set_sign_in_required(false);
    env.reset();
    env.emplace();
    // This is what sets the case apart from the test above: with no accounts here to keep, the
    // restore brings in those of the backup.
    ASSERT_FALSE(staff_store::sign_in_on());

    clock.advance(60);
    backup::restore(outside.path(), path, {}, {});
    EXPECT_TRUE(staff_store::sign_in_on());
    EXPECT_TRUE(staff_store::sign_in(QStringLiteral("Dr Rao"), owner_password).person);
}

}  // namespace
