// The book as the desk meets it: open at the time of day, the hint until the
// first booking, "← Back" from a patient opened from the book, the break.
#include "core/appointments/appointment_settings.h"
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/book_hints.h"
#include "ui/main_window.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;

// Each test gets a shown main window on a fixed day with one patient. Bookings are written
// straight to the store, so a test shows the book or calls reload() afterwards to see them.
class BookDayTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Fixed before the window is built, so the window never sees the real date.
        calendar::testing::set_today(day);
        dialogs::testing::enable();
        asha = database::save_patient(Patient{.name = "Asha Rao", .mobile = "9876543210"});
        window = std::make_unique<MainWindow>();
        window->show();
    }
    void TearDown() override {
        // The window is destroyed while the fixed day and the test dialogs still hold, so nothing
        // it does on the way out meets the real ones.
        window.reset();
        book_hints::testing::set_now(std::nullopt);
        calendar::testing::set_today(std::nullopt);
        dialogs::testing::disable();
    }
    AppointmentBook* book() const { return window->appointment_book; }
    // Null when the book has no such label, which is why the test asserts on it before using it.
    QLabel* hint() const { return book()->findChild<QLabel*>(QStringLiteral("book_hint")); }
    // Times are minutes from midnight: 18 * 60 + 30 is 1110, half past six in the evening. Returns
    // the id of the stored booking.
    qint64 book_at(int minute, const QDate& on) const {
        Appointment a;
        a.date = on;
        a.chair = 1;
        a.start = minute;
        a.minutes = 15;
        a.patient_id = asha;
        a.name = QStringLiteral("Asha Rao");
        return appointments::save(a);
    }

    const QDate day{2026, 3, 2};
    qint64 asha = 0;
    std::unique_ptr<MainWindow> window;
};

TEST_F(BookDayTest, OpensAtTheTimeOfDayOrTheDaysFirstBooking) {
    // 16:05 is minute 965; the row expected below is the one for 960, the slot in which that time
    // falls.
    book_hints::testing::set_now(16 * 60 + 5);
    window->show_book();
    // The row is selected some time after the book is shown, so the condition is polled, and it
    // tests for a row of at least 0 before asking for that row's minute.
    ASSERT_EVENTUALLY(book()->grid->currentRow() >= 0 &&
                      book()->grid->minute_of(book()->grid->currentRow()) == 16 * 60);
    EXPECT_TRUE(book()->grid->hasFocus());

    // Another day shown again: at its first booking.
    book_at(18 * 60 + 30, day.addDays(1));
    book()->show_day(day.addDays(1));
    // Leaving the book and coming back makes it choose its row again. The clock still says 16:05,
    // but the day shown is not today, so the booking at 18:30 decides.
    window->show_search();
    window->show_book();
    EXPECT_EVENTUALLY_EQ(book()->grid->minute_of(book()->grid->currentRow()), 18 * 60 + 30);
}

TEST_F(BookDayTest, HintUntilTheFirstBooking) {
    window->show_book();
    ASSERT_TRUE(hint());
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_EQ(hint()->text(), QStringLiteral("Double-click a free slot to book."));
    // Stored behind the window's back, hence the reload before the hint is looked at again.
    appointments::add_walk_in(Appointment{.name = QStringLiteral("Walk-in")}, day);
    book()->reload();
    EXPECT_TRUE(hint()->isVisible()) << "a walk-in is no booking";
    // Three days after the day on show: the hint depends on there being a booking at all, not on
    // the visible page.
    book_at(10 * 60, day.addDays(3));
    book()->reload();
    EXPECT_FALSE(hint()->isVisible()) << "booked on any day";
}

TEST_F(BookDayTest, BackFromAPatientOpenedFromTheBookReturnsToTheBook) {
    const qint64 id = book_at(10 * 60, day);
    window->show_book();
    book()->_open_patient(id);
    ASSERT_EQ(window->stack->currentWidget(), static_cast<QWidget*>(window->patient_screen));
    window->patient_screen->_go_back();
    EXPECT_EQ(window->stack->currentWidget(), static_cast<QWidget*>(book()));
    // Opened from the search, back goes to the search.
    window->show_search();
    window->open_patient(asha);
    window->patient_screen->_go_back();
    EXPECT_EQ(window->stack->currentWidget(), static_cast<QWidget*>(window->search_screen));
}

TEST_F(BookDayTest, NoBookingFallsInTheBreak) {
    // The hours are saved before the book is shown, so its rows are laid out with a break from
    // 13:30 to 17:00.
    appointment_settings::Settings s = appointment_settings::current();
    s.day_start = 10 * 60;
    s.break_start = 13 * 60 + 30;
    s.break_end = 17 * 60;
    appointment_settings::save(s);
    window->show_book();
    BookGrid* grid = book()->grid;
    int in_break = -1;
    // Finds the row for 14:00 by its minute, as the row number depends on the opening time and the
    // slot length. The index stays -1 if there is none, which the ASSERT catches.
    for (int r = 0; r < grid->rowCount() && in_break < 0; ++r)
        if (grid->minute_of(r) == 14 * 60) in_break = r;
    ASSERT_GE(in_break, 0);
    EXPECT_TRUE(grid->item(in_break, 0)->data(Qt::AccessibleTextRole).toString().endsWith("break"));

    int dialogs_run = 0;
    // Counts dialogs instead of filling them in: a count of 0 after the cell is activated shows
    // that the booking dialog never opened.
    dialogs::testing::set_dialog_handler([&](QDialog&) {
        ++dialogs_run;
        return QDialog::Rejected;
    });
    book()->_on_cell_activated(in_break, 0);
    EXPECT_EQ(dialogs_run, 0);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(
        shown().back().text,
        QStringLiteral(
            "The clinic's hours are 10:00 to 13:30 and 17:00 to 21:00: no booking falls in the break."));

    // Typed into the dialog, a time that runs into the break is refused.
    Appointment a = appointment_dialog::new_entry(day.addDays(1), asha);
    AppointmentDialog d(a);
    d.f_time->setTime(QTime(13, 0));
    // From 13:00, 45 minutes end at 13:45, a quarter of an hour into the break. The start alone
    // would be allowed, so the end must be checked as well.
    d.f_minutes->setValue(45);
    d._save();
    EXPECT_EQ(shown().back().text,
              QStringLiteral("The clinic's hours are 10:00 to 13:30 and 17:00 to 21:00: an "
                             "appointment from 13:00 to 13:45 does not fit them."));
    EXPECT_TRUE(appointments::day(day.addDays(1)).empty());
}

}  // namespace
