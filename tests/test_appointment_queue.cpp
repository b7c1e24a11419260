// The book's queue and its day on the offscreen platform: walk-ins (always
// today's, edited like bookings), a book left open past midnight, and Call
// Next with every chair in use.
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/store/database.h"
#include "support/book_fixture.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/patient_picker.h"
#include "ui/appointments/walk_in_dialog.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;
namespace status = appointment_status;
using book_fixture::BookTest;
using book_fixture::entry;
using book_fixture::hm;
using book_fixture::messages;

TEST_F(BookTest, AWalkInIsTodaysWhateverDayIsShownAndIsEditedLikeABooking) {
    // The page shows tomorrow on purpose, so a walk-in that took its date from the page would land
    // on the wrong day and fail the checks below.
    page.show_day(day.addDays(1));
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& walk_in = dynamic_cast<WalkInDialog&>(d);
        EXPECT_EQ(walk_in.lbl_day->text(), QStringLiteral("Walk-in for today, 02-03-2026"));
        walk_in.f_patient->setText(QStringLiteral("Gopal"));
        walk_in.f_mobile->setText(QStringLiteral("98450 12345"));
        walk_in._add();
        return walk_in.result();
    });
    page._add_walk_in();
    EXPECT_TRUE(appointments::day(day.addDays(1)).empty());
    ASSERT_EQ(appointments::day(day).size(), 1u);
    const Appointment added = appointments::day(day).front();
    EXPECT_EQ(added.token, 1);

    // The mobile typed into the wrong field is mended; day, token and status stay.
    page.show_day(day);
    // Replaces the handler that adds, since editing opens the same dialog class but with another
    // title, another day line and the fields filled in.
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& walk_in = dynamic_cast<WalkInDialog&>(d);
        EXPECT_EQ(walk_in.windowTitle(), QStringLiteral("Edit Walk-in"));
        EXPECT_EQ(walk_in.lbl_day->text(), QStringLiteral("Walk-in of 02-03-2026, token 1"));
        EXPECT_EQ(walk_in.f_patient->text(), QStringLiteral("Gopal"));
        EXPECT_EQ(walk_in.f_mobile->text(), QStringLiteral("98450 12345"));
        walk_in.f_patient->setText(QStringLiteral("Gopal Rao"));
        walk_in.f_mobile->setText(QStringLiteral("98450 54321"));
        walk_in.f_reason->setText(QStringLiteral("Tooth ache"));
        walk_in._add();
        return walk_in.result();
    });
    page.queue->setCurrentCell(0, 1);
    QTest::keyClick(page.queue, Qt::Key_Return);
    // Read afresh by the id of the walk-in first added, so the edit must have changed that record
    // and not stored a second one.
    const auto edited = appointments::get(*added.id);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->name, QStringLiteral("Gopal Rao"));
    EXPECT_EQ(edited->mobile, QStringLiteral("98450 54321"));
    EXPECT_EQ(edited->reason, QStringLiteral("Tooth ache"));
    EXPECT_EQ(edited->token, 1);
    EXPECT_EQ(edited->status, status::ARRIVED);
    EXPECT_EQ(edited->date, day);
}

TEST_F(BookTest, ABookLeftOpenOvernightMovesToTheNewDayBeforeAnyAction) {
    const qint64 leftover = book(1, hm(10, 0), 15, asha);
    // Arrived means waiting to be called, so Call Next would pick this patient if it looked at the
    // old day's queue.
    appointments::set_status(leftover, status::ARRIVED);
    page.show_day(day);
    const QDate next = day.addDays(1);
    // Must come after show_day(), so that the page is showing what was today when the date
    // changes.
    calendar::testing::set_today(next);  // midnight passes

    int dialogs_opened = 0;
    // The comma expression counts the dialog and then returns Rejected, so an unwanted dialog
    // closes by itself and is noticed through the counter.
    dialogs::testing::set_dialog_handler([&](QDialog&) { return ++dialogs_opened, int(QDialog::Rejected); });
    page._on_cell_activated(0, 0);  // yesterday's grid: the desk sees the new day first
    EXPECT_EQ(page.day(), next);
    EXPECT_EQ(dialogs_opened, 0);

    page.show_day(day);  // looked at on purpose, the old day stays...
    page._call_next();   // ...but only today's queue is called
    EXPECT_EQ(page.day(), next);
    EXPECT_EQ(messages(), QStringList{"information|Call Next|No one is waiting."});
    EXPECT_EQ(appointments::get(leftover)->status, status::ARRIVED);

    // Tomorrow's booking cannot arrive today.
    Appointment later = *appointments::get(leftover);
    // Without an id, the copy is saved as a new appointment and the leftover one keeps its own
    // record.
    later.id.reset();
    later.date = next.addDays(1);
    const qint64 tomorrow = appointments::save(later);
    page.show_day(next.addDays(1));
    page.grid->setCurrentCell((hm(10, 0) - hm(9, 0)) / 15, 0);
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(0, 0),
                               page.grid->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(page.grid, &keyboard);
    ASSERT_TRUE(popup());
    // The entry stays in the menu but is greyed out, as the day shown is after today.
    EXPECT_FALSE(entry(popup(), QStringLiteral("Arrived"))->isEnabled());
    popup()->close();
    // The copy was taken from an arrived appointment, so this also shows that a newly saved one
    // starts as booked.
    EXPECT_EQ(appointments::get(tomorrow)->status, status::BOOKED);
}

TEST_F(BookTest, CallNextSaysWhomItCalledAndAsksWhenEveryChairIsInUse) {
    // Added in this order they get tokens 1 to 3, which is also the order in which they are
    // called.
    for (const char* name : {"Meena", "Ravi", "Gopal"})
        appointments::add_walk_in(Appointment{.name = QString::fromUtf8(name)}, day);
    page.show_day(day);
    // The spy has to exist before the first call, as it records only signals sent after it is
    // connected.
    QSignalSpy said(&page, &AppointmentBook::said);
    page._call_next();
    page._call_next();
    ASSERT_EQ(said.count(), 2);
    // Index 1 is the second signal and the inner 0 its first argument, the text. Meena's call came
    // before it.
    EXPECT_EQ(said.at(1).at(0).toString(), QStringLiteral("Token 2: Ravi to the chair."));
    EXPECT_TRUE(shown().empty());

    page._call_next();  // both chairs in use: answered with the default
    EXPECT_EQ(messages(), QStringList{"question|Call Next|All 2 chairs are in use. Call Gopal anyway?"});
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
    // Index 2 is Gopal, the third in the day's list. The default answer No leaves him waiting, so
    // the next call can ask about him again.
    EXPECT_EQ(appointments::day(day)[2].status, status::ARRIVED);
    dialogs::testing::queue_button(QMessageBox::Yes);
    page._call_next();
    // After Yes, three patients are in the chair state with two chairs set up: the number of
    // chairs leads to a question, not a hard limit.
    EXPECT_EQ(appointments::day(day)[2].status, status::IN_CHAIR);
    EXPECT_EQ(said.last().at(0).toString(), QStringLiteral("Token 3: Gopal to the chair."));
}

}  // namespace
