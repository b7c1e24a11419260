// "Send Reminders…": a day's bookings in one run through WhatsApp (the
// desktop's URL handler replaced by the test's opener), each marked "Sent"
// for every desk; those without a usable mobile apart, with the reason.
#include "core/appointments/appointments.h"
#include "core/appointments/reminder_run.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/query_plans.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/send_reminders_dialog.h"

#include <QDateEdit>
#include <QLabel>
#include <QTableWidget>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;

// Reads a column from top to bottom. Every cell must hold an item, as item() returns null for an
// unset one.
QStringList column(const QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
    return out;
}

// Sets up a fixed day with bookings for the next one: three that can be reminded, two without a
// usable mobile, and others that belong in neither list.
class SendRemindersTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Set before the bookings and the dialogs, so that both take tomorrow as 3 March 2026.
        calendar::testing::set_today(today);
        config::set_value("clinic_name", "Smile Dental");
        dialogs::testing::enable();
        // Each link is recorded whatever the answer, and opens is read at the time of the call, so
        // a test can make links fail after the set-up.
        reminders::testing::set_url_opener([this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        });
        const QDate tomorrow = today.addDays(1);
        // Booked out of order, so the 09:00, 09:30, 11:00 expected later shows that the dialog
        // lists by time.
        book("Chitra", "98450 12345", 11 * 60, tomorrow);
        book("Asha", "9876543210", 9 * 60, tomorrow);
        book("Dev", "", 10 * 60, tomorrow);
        book("Esha", "12-34", 10 * 60 + 30, tomorrow);
        book("Bala", "+91 91234 56780", 9 * 60 + 30, tomorrow);
        // A cancelled booking and a walk-in have usable numbers, yet neither may appear in the
        // lists.
        appointments::set_status(book("Farid", "9000000001", 12 * 60, tomorrow),
                                 appointment_status::CANCELLED);
        appointments::add_walk_in(Appointment{.name = "Walk-in", .mobile = "9000000002"}, tomorrow);
        book("Gita", "9000000003", 9 * 60, today);  // today's, not tomorrow's
    }
    // The opener captures this fixture, so it must be taken out before the fixture is destroyed;
    // the fixed day goes as well, so it does not carry over.
    void TearDown() override {
        reminders::testing::set_url_opener({});
        calendar::testing::set_today(std::nullopt);
        dialogs::testing::disable();
    }
    // The start counts minutes from midnight: 9 * 60 + 30 = 570 is shown as 09:30. The returned id
    // is what a change of status needs.
    qint64 book(const QString& name, const QString& mobile, int start, const QDate& on) {
        Appointment a;
        a.date = on;
        a.chair = 1;
        a.start = start;
        a.name = name;
        a.mobile = mobile;
        return appointments::save(a);
    }
    // Whom the links opened went to.
    QStringList numbers() const {
        // The path of a link is a slash and the number, so dropping one character leaves the
        // digits.
        QStringList out;
        for (const QUrl& u : opened) out << u.path().mid(1);
        return out;
    }

    const QDate today{2026, 3, 2};
    std::vector<QUrl> opened;
    // What the opener reports back; false plays a link that the desktop could not open.
    bool opens = true;
};

TEST_F(SendRemindersTest, TomorrowsBookingsInOneRunEachMarkedSentForEveryDesk) {
    SendRemindersDialog d;
    EXPECT_EQ(d.f_day->date(), today.addDays(1));
    EXPECT_EQ(column(d.table, 1), (QStringList{"Asha", "Bala", "Chitra"}));
    EXPECT_EQ(column(d.table, 0), (QStringList{"09:00", "09:30", "11:00"}));
    EXPECT_EQ(column(d.table, 3), (QStringList{"", "", ""}));
    EXPECT_EQ(column(d.unusable, 1), (QStringList{"Dev", "Esha"}));
    EXPECT_EQ(column(d.unusable, 3), (QStringList{"No mobile number.", "Not a number WhatsApp can reach."}));
    EXPECT_EQ(d.table->currentRow(), 0);

    d._open_whatsapp();  // Asha
    d._skip();           // passes over Bala
    // Next moves past the current row before it opens a link, so with Bala current it opens
    // Chitra's.
    d._next();           // Chitra
    // A ten-digit number gets 91 in front and loses its spaces: "98450 12345" becomes
    // 919845012345.
    EXPECT_EQ(numbers(), (QStringList{"919876543210", "919845012345"}));
    EXPECT_TRUE(QUrlQuery(opened.front()).queryItemValue("text", QUrl::FullyDecoded).contains("Asha"));
    const QStringList sent = column(d.table, 3);
    EXPECT_TRUE(sent[0].startsWith("Sent ")) << sent[0].toStdString();
    EXPECT_EQ(sent[1], "");
    EXPECT_TRUE(sent[2].startsWith("Sent "));

    // Another desk (another dialog) sees them sent; Next finds the one left.
    SendRemindersDialog other;
    EXPECT_EQ(column(other.table, 3), sent);
    EXPECT_EQ(other.table->currentRow(), 1) << "the first not yet sent";
    other._next();
    EXPECT_EQ(numbers().size(), 2) << "Next goes past Bala to what follows: nothing";
    EXPECT_EQ(shown().back().text, "Every reminder of the day has been sent.");
    // Finding nothing further left Bala current, so the reminder can still be sent. The number
    // already starts with +91, which is not added twice.
    other._open_whatsapp();
    EXPECT_EQ(numbers().back(), "919123456780");
}

// Marks Bala's booking directly and not through the dialog, which must pick up the change without
// being told to reload.
TEST_F(SendRemindersTest, AnOpenRunHearsAReminderSentElsewhere) {
    SendRemindersDialog d;
    d.show();
    for (const reminder_run::Line& line :
         reminder_run::day(today.addDays(1), appointment_settings::current()))
        if (line.booking.name == "Bala")
            reminder_run::mark_sent(*line.booking.id, QDateTime::currentDateTime());
    // The news arrives through the event loop, so the check is repeated until it holds.
    EXPECT_EVENTUALLY(column(d.table, 3)[1].startsWith("Sent "));
    EXPECT_EQ(column(d.table, 3)[0], "");
}

// The mark depends on the opener's answer. When that is false, the link has been tried once, a
// warning is shown, and neither the table nor the stored booking has a sent time.
TEST_F(SendRemindersTest, ALinkThatDoesNotOpenIsNotMarkedSent) {
    opens = false;
    SendRemindersDialog d;
    d._open_whatsapp();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(shown().back().kind, "warning");
    EXPECT_EQ(column(d.table, 3)[0], "");
    EXPECT_TRUE(reminder_run::day(today.addDays(1), appointment_settings::current())[0].sent_at.isEmpty());
}

TEST_F(SendRemindersTest, AnotherDayAndItsSentTime) {
    SendRemindersDialog d;
    d.f_day->setDate(today);
    EXPECT_EQ(column(d.table, 1), QStringList{"Gita"});
    // A reminder sent on the day passed in shows only its time; one sent on another day shows the
    // date too. Seconds are dropped.
    EXPECT_EQ(reminder_run::sent_text("2026-03-02 18:42:05", today), "Sent 18:42");
    EXPECT_EQ(reminder_run::sent_text("2026-03-01 18:42:05", today), "Sent 01-03-2026 18:42");
}

TEST_F(SendRemindersTest, ReadsThroughIndexes) {
    // The plans expected are those of the database file, so the test does not apply on the server.
    if (database::with_session([](database::Session& s) { return s.server(); }))
        GTEST_SKIP() << "the file's query plans";
    query_plans::expect_read_through_indexes(reminder_run::_statements());
}

}  // namespace
