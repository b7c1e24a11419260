// At the counter: the token slip of a walk-in or an arrival.
#include "core/appointments/appointments.h"
#include "core/appointments/token_slip.h"
#include "core/calendar.h"
#include "core/config.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/token_print.h"

#include <QMenu>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class CounterTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        calendar::testing::set_today(day);
        config::set_value("clinic_name", "Smile <Dental>");
        dialogs::testing::enable();
    }
    void TearDown() override {
        calendar::testing::set_today(std::nullopt);
        dialogs::testing::disable();
    }
    const QDate day{2026, 3, 2};
};

TEST_F(CounterTest, TokenSlipOfAWalkInPrintsOnASmallPage) {
    const Appointment walk_in = appointments::add_walk_in(Appointment{.name = "Ravi & Sons"}, day);
    ASSERT_TRUE(walk_in.token);
    const QString pdf = env.path("token.pdf");
    dialogs::testing::queue_print_to_file(pdf);
    token_print::print(nullptr, walk_in);
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("Smile <Dental>")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Token %1").arg(*walk_in.token))) << text.toStdString();
    EXPECT_TRUE(text.contains("Ravi & Sons"));
    EXPECT_TRUE(text.contains("02-03-2026 " + walk_in.arrived_at)) << text.toStdString();
    EXPECT_EQ(pdf_pages(pdf), 1);
    const QString info = poppler("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains("297 x 420 pts")) << "A6: " << info.toStdString();

    // Cancelled at the print dialog: nothing printed.
    dialogs::testing::queue_print(false);
    token_print::print(nullptr, walk_in);

    Appointment booked;
    booked.name = "No token";
    EXPECT_THROW(token_slip::html("Clinic", booked), std::runtime_error);
}

TEST_F(CounterTest, TheQueuesMenuOffersTheToken) {
    appointments::add_walk_in(Appointment{.name = "Ravi"}, day);
    AppointmentBook book;
    book.show_day(day);
    ASSERT_EQ(book.queue->rowCount(), 1);
    book._on_queue_menu(0, QPoint());
    auto* menu = book.findChild<QMenu*>(QStringLiteral("appointment_menu"));
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_TRUE(entries.contains("Print Token")) << entries.join(", ").toStdString();
    menu->close();
}

}  // namespace
