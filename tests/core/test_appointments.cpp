// The appointment book without widgets: slots and clashes, the day's tokens,
// statuses, linking a booked person to the register, and the plans of its queries.
#include "core/appointments/after_visit.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/appointments/slots.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/photos/registration.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "support/printers.h"
#include "support/query_plans.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace status = appointment_status;

// Times of day are minutes since midnight, so hm(9, 30) is 570 and can be added to and compared as
// a plain number.
int hm(int h, int m) {
    return h * 60 + m;
}

TEST(Slots, DayAndSpans) {
    const slots::Day day{hm(9, 0), hm(21, 0), 15};
    const std::vector<int> times = slots::times(day);
    // Twelve hours hold 48 quarters, and the last one starts a quarter before closing, not at
    // closing.
    ASSERT_EQ(times.size(), 48u);
    EXPECT_EQ(times.front(), hm(9, 0));
    EXPECT_EQ(times.back(), hm(20, 45));
    // A day that does not end on a slot boundary still offers its last, shorter slot.
    EXPECT_EQ(slots::times({hm(9, 0), hm(10, 10), 30}).size(), 3u);

    // The index is the number of the slot that holds the start: 20:45 is 705 minutes after
    // opening, 705 / 15 = 47. A start before opening gives -1, yet its cover still counts the
    // slots touched on both sides of 09:00, as 08:50 to 09:05 does. A length of 0 covers one slot.
    const struct {
        int start, minutes, index, covered;
    } cases[] = {
        {hm(9, 0), 15, 0, 1}, {hm(9, 0), 30, 0, 2},    {hm(9, 10), 15, 0, 2},   // 09:10-09:25 touches two
        {hm(9, 15), 1, 1, 1}, {hm(20, 45), 15, 47, 1}, {hm(8, 50), 15, -1, 2},  // before the day
        {hm(10, 0), 0, 4, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slots::index_of(day, c.start), c.index) << c.start;
        EXPECT_EQ(slots::covered(day, c.start, c.minutes), c.covered) << c.start << "+" << c.minutes;
    }
}

TEST(Slots, HoursAndOverlap) {
    const slots::Day day{hm(9, 0), hm(21, 0), 15};
    EXPECT_TRUE(slots::within_hours(day, hm(9, 0), 15));
    EXPECT_TRUE(slots::within_hours(day, hm(20, 30), 30));  // ends exactly at closing
    EXPECT_FALSE(slots::within_hours(day, hm(8, 45), 15));
    EXPECT_FALSE(slots::within_hours(day, hm(20, 45), 30));
    // An empty span is outside the hours, although `covered` above gives it one slot.
    EXPECT_FALSE(slots::within_hours(day, hm(10, 0), 0));

    // An appointment's end belongs to the next one: 10:00 for 30 minutes ends at 10:30, where
    // another may start. Both orders of the pair are tried, as the answer must not depend on which
    // comes first.
    const struct {
        int a, a_min, b, b_min;
        bool overlap;
    } cases[] = {
        {hm(10, 0), 30, hm(10, 15), 15, true},  {hm(10, 0), 30, hm(10, 30), 15, false},  // back to back
        {hm(10, 30), 15, hm(10, 0), 30, false}, {hm(10, 0), 60, hm(10, 15), 15, true},   // inside
        {hm(10, 0), 15, hm(10, 0), 15, true},   {hm(9, 50), 15, hm(10, 0), 15, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slots::overlaps(c.a, c.a_min, c.b, c.b_min), c.overlap) << c.a << " " << c.b;
}

// Takes a plain number for the id so that the tables stay short; 0 stands for an appointment not
// yet saved, and the test turns it into no id.
Appointment booking(qint64 id, int chair, int start, int minutes, const QString& st = status::BOOKED) {
    Appointment a;
    a.id = id;
    a.name = QStringLiteral("P%1").arg(id);
    a.date = QDate(2026, 3, 2);
    a.chair = chair;
    a.start = start;
    a.minutes = minutes;
    a.status = st;
    return a;
}

TEST(Slots, FirstClashOnTheSameChair) {
    // The list is deliberately out of order: the 10:30 booking stands before the 10:00 one. A
    // search that stopped at the first overlap in the list would answer 1 where 2 is expected.
    const std::vector<Appointment> day = {
        booking(1, 1, hm(10, 30), 30),
        booking(2, 1, hm(10, 0), 30),
        booking(3, 2, hm(10, 0), 60),
        booking(4, 1, hm(11, 0), 30, status::CANCELLED),
        booking(5, 1, hm(11, 0), 30, status::NO_SHOW),
        booking(6, 1, hm(11, 0), 30, status::DONE),
        booking(7, 1, hm(11, 15), 15, status::IN_CHAIR),
    };
    // Example on chair 1: 11:00 for 15 minutes ends at 11:15, just as entry 7 begins, so it is
    // free; 11:00 for 30 minutes runs into entry 7, after passing 4, 5 and 6, whose statuses no
    // longer hold the chair.
    const struct {
        Appointment candidate;
        std::optional<qint64> clash;
    } cases[] = {
        {booking(0, 1, hm(10, 15), 30), 2},  // the earliest of the two it overlaps
        {booking(0, 1, hm(9, 30), 30), std::nullopt},
        {booking(0, 2, hm(10, 45), 15), 3},
        {booking(0, 3, hm(10, 0), 15), std::nullopt},
        {booking(0, 1, hm(11, 0), 15), std::nullopt},  // cancelled, missed and finished free the chair
        {booking(0, 1, hm(11, 0), 30), 7},
        {booking(2, 1, hm(10, 0), 20), std::nullopt},  // an appointment never clashes with itself
    };
    for (const auto& c : cases) {
        Appointment candidate = c.candidate;
        if (candidate.id == 0) candidate.id.reset();
        const auto clash = slots::first_clash(candidate, day);
        EXPECT_EQ(clash ? clash->id : std::nullopt, c.clash) << candidate.chair << " " << candidate.start;
    }
}

// Each test gets its own folder and a new, empty database in it, with today held at `monday`.
// Folder, settings and date are process-wide, so TearDown has to give them back before the next
// test.
class BookStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder comes first: the settings and the database of the next two lines have to be
        // the ones in the temporary folder.
        paths::set_executable_dir_for_tests(dir.path());
        config::_reset_for_tests();
        database::init_db();
        calendar::testing::set_today(monday);
    }
    void TearDown() override {
        calendar::testing::set_today(std::nullopt);
        config::_reset_for_tests();
        paths::set_executable_dir_for_tests(QString());
    }

    static qint64 patient(const QString& name, const QString& mobile = QString()) {
        return database::save_patient(Patient{.name = name, .mobile = mobile});
    }

    // The optional patient links the booking to the register; without one it stands under the name
    // alone. The booking is saved with no mobile, so a test that needs one saves the entry a
    // second time.
    static qint64 book(const QDate& date, int chair, int start, std::optional<qint64> patient_id = {},
                       const QString& name = QStringLiteral("Asha")) {
        Appointment a;
        a.patient_id = patient_id;
        a.name = name;
        a.date = date;
        a.chair = chair;
        a.start = start;
        a.minutes = 15;
        return appointments::save(a, true);  // overlapping on purpose where a test needs it
    }

    // For ids that a save has just given: the result is dereferenced without a check, so an id
    // that is not stored must not be passed.
    static Appointment stored(qint64 id) { return *appointments::get(id); }

    QTemporaryDir dir;
    const QDate monday{2026, 3, 2};
};

// Follows one booking through a day's queue. Walk-ins get a token when they are added, a booking
// when it arrives, and both draw from one count for the day.
TEST_F(BookStore, TokensNumberEachDaysQueue) {
    const Appointment person{.name = QStringLiteral("Walk In")};
    EXPECT_EQ(appointments::add_walk_in(person, monday).token, 1);
    EXPECT_EQ(appointments::add_walk_in(person, monday).token, 2);
    const qint64 booked = book(monday, 1, hm(10, 0));
    EXPECT_EQ(stored(booked).token, std::nullopt);
    // Two walk-ins hold 1 and 2, so the arrival draws 3, even though the booking was saved without
    // a token.
    appointments::set_status(booked, status::ARRIVED);
    EXPECT_EQ(stored(booked).token, 3);
    EXPECT_FALSE(stored(booked).arrived_at.isEmpty());
    appointments::set_status(booked, status::IN_CHAIR);
    appointments::set_status(booked, status::ARRIVED);  // arriving again keeps the token
    EXPECT_EQ(stored(booked).token, 3);
    EXPECT_EQ(appointments::add_walk_in(person, monday.addDays(1)).token, 1);  // a new day starts at 1

    // Moved to another day, a booking leaves this day's queue.
    Appointment moved = stored(booked);
    // A changed date makes the save drop the token and set the status back to booked, because a
    // token counts within one day only.
    moved.date = monday.addDays(1);
    appointments::save(moved);
    EXPECT_EQ(stored(booked).token, std::nullopt);
    EXPECT_EQ(stored(booked).status, status::BOOKED);
    // Its token 3 is never given again that day, though no entry holds it now.
    EXPECT_EQ(appointments::add_walk_in(person, monday).token, 4);

    // An unknown status is a different kind of error from an arrival on the wrong day:
    // std::invalid_argument is not a std::runtime_error, so neither expectation can pass for the
    // other.
    EXPECT_THROW(appointments::set_status(booked, QStringLiteral("Gone")), std::invalid_argument);

    // Only today's entries arrive: tomorrow's booking stays booked, yesterday's leftover is not queued.
    EXPECT_THROW(appointments::set_status(booked, status::ARRIVED), std::runtime_error);
    EXPECT_EQ(stored(booked).status, status::BOOKED);
    EXPECT_EQ(stored(booked).token, std::nullopt);
}

TEST_F(BookStore, CallNextTakesTheLowestWaitingToken) {
    const Appointment person{.name = QStringLiteral("Walk In")};
    const Appointment first = appointments::add_walk_in(person, monday);
    const Appointment second = appointments::add_walk_in(person, monday);
    const Appointment third = appointments::add_walk_in(person, monday);
    // Token 1 is the lowest but no longer waiting, so the calls seat 2, then 3, and then find
    // nobody. Nobody waiting is an empty result, not an error.
    appointments::set_status(*first.id, status::NO_SHOW);
    EXPECT_EQ(appointments::call_next(monday)->id, second.id);
    EXPECT_EQ(stored(*second.id).status, status::IN_CHAIR);
    EXPECT_EQ(appointments::call_next(monday)->id, third.id);
    EXPECT_EQ(appointments::call_next(monday), std::nullopt);
    EXPECT_EQ(appointments::call_next(monday.addDays(-1)), std::nullopt);
}

TEST_F(BookStore, AStatusSetOverWhatTheBookShowedIsRefusedWhereAnotherDeskMovedItOn) {
    const qint64 booked = book(monday, 1, hm(10, 0));
    // One desk marks the patient arrived and calls them to the chair; the other
    // desk's book still shows the booking and marks it arrived too.
    appointments::set_status(booked, status::ARRIVED, status::BOOKED);
    ASSERT_EQ(appointments::call_next(monday)->id, booked);
    try {
        // The third argument is the status the caller saw. The stored one has gone from booked
        // through arrived to in chair, so it no longer matches and nothing is written. Without
        // that comparison the patient would be queued again and called a second time.
        appointments::set_status(booked, status::ARRIVED, status::BOOKED);
        ADD_FAILURE() << "not refused";
    } catch (const edits::ChangedElsewhere& e) {
        EXPECT_STREQ(e.what(), "This appointment was changed at another desk. It has been reloaded.");
    }
    EXPECT_EQ(stored(booked).status, status::IN_CHAIR);
    EXPECT_EQ(appointments::call_next(monday), std::nullopt);  // never seated twice
    // Over what is shown now it is set.
    appointments::set_status(booked, status::DONE, status::IN_CHAIR);
    EXPECT_EQ(stored(booked).status, status::DONE);
}

TEST_F(BookStore, AVisitFinishesTheDaysArrivedAppointments) {
    const qint64 asha = patient(QStringLiteral("Asha"));
    const qint64 ravi = patient(QStringLiteral("Ravi"));
    const qint64 arrived = book(monday, 1, hm(10, 0), asha);
    const qint64 in_chair = book(monday, 2, hm(10, 0), asha);
    const qint64 booked = book(monday, 1, hm(12, 0), asha);
    const qint64 other_day = book(monday.addDays(1), 1, hm(10, 0), asha);
    const qint64 other_patient = book(monday, 3, hm(10, 0), ravi);
    for (qint64 id : {arrived, other_patient}) appointments::set_status(id, status::ARRIVED);
    // An arrival is accepted for today's entries only, so the calendar is moved to the next day
    // for this one entry and then back.
    calendar::testing::set_today(monday.addDays(1));
    appointments::set_status(other_day, status::ARRIVED);
    calendar::testing::set_today(monday);
    appointments::set_status(in_chair, status::IN_CHAIR);

    // Both of the patient's entries under way that day are finished, on either chair. The 12:00
    // booking stays, since the visit already had arrived entries to finish; the other day's and
    // the other patient's entries are left alone.
    const qint64 visit = appointments::add_visit(WorkDone{
        .patient_id = asha, .work_date = dates::to_iso(monday), .work_time = QStringLiteral("10:20")});
    EXPECT_EQ(database::get_workdone(asha).size(), 1u);
    EXPECT_GT(visit, 0);
    EXPECT_EQ(stored(arrived).status, status::DONE);
    EXPECT_EQ(stored(in_chair).status, status::DONE);
    EXPECT_EQ(stored(booked).status, status::BOOKED);
    EXPECT_EQ(stored(other_day).status, status::ARRIVED);
    EXPECT_EQ(stored(other_patient).status, status::ARRIVED);

    // Recorded before the arrival was marked: the day's first booking is done all the same.
    const qint64 later = book(monday.addDays(2), 1, hm(16, 0), ravi);
    const qint64 earlier = book(monday.addDays(2), 2, hm(9, 0), ravi);
    appointments::add_visit(WorkDone{.patient_id = ravi, .work_date = dates::to_iso(monday.addDays(2))});
    EXPECT_EQ(stored(earlier).status, status::DONE);
    EXPECT_EQ(stored(later).status, status::BOOKED);

    // A visit that cannot be stored leaves the appointments as they were.
    const qint64 again = book(monday, 4, hm(15, 0), ravi);
    appointments::set_status(again, status::ARRIVED);
    // There is no patient 999 in this database. The visit and the statuses must go through
    // together or not at all.
    EXPECT_ANY_THROW(
        appointments::add_visit(WorkDone{.patient_id = 999, .work_date = dates::to_iso(monday)}));
    EXPECT_EQ(stored(again).status, status::ARRIVED);
}

TEST(SamePerson, NameAndMobileAlike) {
    const struct {
        // Mobiles are compared by number and not by spelling: "98765 43210", "09876543210" and
        // "+91 9876543210" all match 9876543210. Names ignore case and surplus spaces, but a
        // different word or a different last digit makes another person.
        QString booked_name, booked_mobile, name, mobile;
        bool same;
    } cases[] = {
        {"Asha Rao", "98765 43210", "asha  rao", "+91 9876543210", true},
        {"Asha Rao", "09876543210", " Asha Rao ", "9876543210", true},
        {"Asha Rao", "9876543210", "Asha Rani", "9876543210", false},
        {"Asha Rao", "9876543211", "Asha Rao", "9876543210", false},
        {"Asha Rao", "", "Asha Rao", "", false},  // without a mobile nothing says it is the same person
        {"आशा राव", "9876543210", "आशा राव", "9876543210", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appointments::same_person(c.booked_name, c.booked_mobile, c.name, c.mobile), c.same)
            << c.booked_name.toStdString() << " / " << c.name.toStdString();
}

TEST_F(BookStore, ABookedPersonIsLinkedWhenRegistered) {
    const qint64 asha = book(monday, 1, hm(10, 0), std::nullopt, QStringLiteral("Asha Rao"));
    Appointment with_mobile = stored(asha);
    with_mobile.mobile = QStringLiteral("98765 43210");
    appointments::save(with_mobile);
    const qint64 someone_else = book(monday, 2, hm(10, 0), std::nullopt, QStringLiteral("Ravi"));
    const Appointment walk_in = appointments::add_walk_in(
        Appointment{.name = QStringLiteral("asha rao"), .mobile = QStringLiteral("9876543210")}, monday);

    // Registering has to find both the booking and the walk-in, though their names and mobiles are
    // spelled differently from the patient's and from each other.
    const qint64 id = registration::register_patient(
        Patient{.name = QStringLiteral("Asha  Rao"), .mobile = QStringLiteral("+91 98765 43210")},
        std::nullopt);
    EXPECT_EQ(stored(asha).patient_id, id);
    EXPECT_EQ(stored(*walk_in.id).patient_id, id);
    EXPECT_EQ(stored(someone_else).patient_id, std::nullopt);
    // A linked entry shows the patient as registered.
    EXPECT_EQ(stored(asha).name, QStringLiteral("Asha  Rao"));
}

TEST_F(BookStore, AnAppointmentOutlivesItsPatient) {
    const qint64 asha = patient(QStringLiteral("Asha"), QStringLiteral("9876543210"));
    const qint64 id = book(monday, 1, hm(10, 0), asha, QStringLiteral("Asha"));
    // The row is deleted with plain SQL, so no program code gets the chance to tidy the
    // appointment first; what is left must stand on the name kept in the entry itself.
    database::with_session(
        [&](database::Session& s) { s.write("DELETE FROM patients WHERE id = ?", {asha}); });
    const std::vector<Appointment> day = appointments::day(monday);
    ASSERT_EQ(day.size(), 1u);
    EXPECT_EQ(day[0].id, id);
    EXPECT_EQ(day[0].name, QStringLiteral("Asha"));
}

TEST_F(BookStore, DayListsBookingsByChairThenWalkInsByToken) {
    book(monday, 2, hm(9, 0));
    book(monday, 1, hm(11, 0));
    book(monday, 1, hm(9, 30));
    book(monday.addDays(1), 1, hm(9, 0));
    appointments::add_walk_in(Appointment{.name = QStringLiteral("W1")}, monday);
    appointments::add_walk_in(Appointment{.name = QStringLiteral("W2")}, monday);
    // Walk-ins sit on chair 0 and are compared by token, bookings by start. Sorting by chair
    // number alone would put the walk-ins first, and the expected order has them last.
    std::vector<std::pair<int, int>> order;
    for (const Appointment& a : appointments::day(monday))
        order.emplace_back(a.chair, a.walk_in ? *a.token : a.start);
    const std::vector<std::pair<int, int>> expected = {
        {1, hm(9, 30)}, {1, hm(11, 0)}, {2, hm(9, 0)}, {0, 1}, {0, 2}};
    EXPECT_EQ(order, expected);
}

// Every statement of the book and the recalls reads its rows through an index.
TEST_F(BookStore, EveryStatementUsesAnIndex) {
    // The three lists are joined so that one check covers them all; a statement is checked only if
    // its part's list names it.
    std::vector<const char*> statements = appointments::_statements();
    for (const char* sql : recalls::_statements()) statements.push_back(sql);
    for (const char* sql : after_visit::_statements()) statements.push_back(sql);
    query_plans::expect_read_through_indexes(statements);
}

}  // namespace
