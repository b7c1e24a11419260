// At the counter: the token slip of a walk-in or an arrival, and one receipt
// for several visits of a patient.
#include "core/appointments/appointments.h"
#include "core/appointments/token_slip.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/documents/combined_receipts.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/token_print.h"
#include "ui/documents/visits_receipt_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTableWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// Fixes today at 2 March 2026 and gives the clinic a name with angle brackets, so that dates can
// be written out in the tests and a name put into HTML unescaped would show up as damaged text.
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
    // The ampersand tests the patient's name as the angle brackets test the clinic's: both must
    // come out of the PDF as they were typed.
    const Appointment walk_in = appointments::add_walk_in(Appointment{.name = "Ravi & Sons"}, day);
    ASSERT_TRUE(walk_in.token);
    const QString pdf = env.path("token.pdf");
    // The answer has to be queued before the call that opens the print dialog.
    dialogs::testing::queue_print_to_file(pdf);
    token_print::print(nullptr, walk_in);
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("Smile <Dental>")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Token %1").arg(*walk_in.token))) << text.toStdString();
    EXPECT_TRUE(text.contains("Ravi & Sons"));
    // The slip writes the date day first, so 2026-03-02 becomes 02-03-2026, followed by the
    // arrival time stored with the walk-in.
    EXPECT_TRUE(text.contains("02-03-2026 " + walk_in.arrived_at)) << text.toStdString();
    EXPECT_EQ(pdf_pages(pdf), 1);
    const QString info = poppler("pdfinfo", {pdf});
    // A6 is 105 by 148 mm, which at 72 points to the inch is about 297.6 by 419.5, given here in
    // whole points.
    EXPECT_TRUE(info.contains("297 x 420 pts")) << "A6: " << info.toStdString();

    // Cancelled at the print dialog: nothing printed.
    dialogs::testing::queue_print(false);
    token_print::print(nullptr, walk_in);

    // An appointment without a token is refused with an exception, not printed with a blank
    // number.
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
    // The menu is looked up by its object name among the book's children, so it must still exist
    // once the handler has returned.
    auto* menu = book.findChild<QMenu*>(QStringLiteral("appointment_menu"));
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions()) entries << a->text();
    EXPECT_TRUE(entries.contains("Print Token")) << entries.join(", ").toStdString();
    menu->close();
}

// Adds one patient with three visits on the fixed day: 500 charged and 500 paid, 1200 and 1000,
// 300 and nothing. The ids keep the order of saving.
class SeveralVisitsTest : public CounterTest {
protected:
    void SetUp() override {
        CounterTest::SetUp();
        asha = database::save_patient(Patient{.name = "Asha Rao", .sex = "Female"});
        for (const auto& [notes, fees, paid] :
             {std::tuple{"Scaling", 500, 500}, {"Filling 16", 1200, 1000}, {"X-ray", 300, 0}})
            ids.push_back(database::save_workdone(WorkDone{
                .patient_id = asha, .work_date = "2026-03-02", .notes = notes, .fees = fees, .paid = paid}));
    }
    Row patient() const { return *database::get_patient(asha); }
    Rows visits() const { return database::get_workdone(asha); }
    qint64 asha = 0;
    std::vector<qint64> ids;
};

TEST_F(SeveralVisitsTest, OneNumberEachVisitALineTheTotalInWords) {
    VisitsReceiptDialog d(patient(), visits(), {ids[0], ids[1]});
    const QString shown = d.preview->toPlainText();
    EXPECT_TRUE(shown.contains("Scaling") && shown.contains("Filling 16")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("X-ray"));
    // The two ticked visits brought in 500 + 1000 = 1500.
    EXPECT_TRUE(shown.contains("Amount received: \u20B9 1,500")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("One Thousand Five Hundred")) << shown.toStdString();
    // The balance is the patient's, not that of the ticked visits: 2000 charged less 1500 paid is
    // 500, while the two lines alone would leave 200.
    EXPECT_TRUE(shown.contains("Balance due: \u20B9 500"));

    const QString pdf = env.path("receipt.pdf");
    dialogs::testing::queue_print_to_file(pdf);
    d._print();
    const QString printed = pdf_text(pdf);
    EXPECT_TRUE(printed.contains("Receipt No: C1")) << printed.toStdString();

    // The same visits again keep their number; another set gets the next.
    EXPECT_EQ(combined_receipts::number_for(asha, {ids[1], ids[0]}), "C1");
    EXPECT_EQ(combined_receipts::number_for(asha, {ids[0], ids[1], ids[2]}), "C2");
    // A visit named twice is refused; counted as two, it would pass for a receipt on several
    // visits.
    EXPECT_THROW(combined_receipts::number_for(asha, {ids[0], ids[0]}), std::runtime_error);

    // One visit ticked is no such receipt.
    d.table->item(1, 0)->setCheckState(Qt::Unchecked);
    d.table->item(0, 0)->setCheckState(Qt::Unchecked);
    // Emptied first, so that the message found below comes from this attempt.
    dialogs::testing::clear();
    d._print();
    ASSERT_FALSE(dialogs::testing::shown().empty());
    EXPECT_EQ(dialogs::testing::shown().back().text, "Tick two visits or more for one receipt.");
}

TEST_F(SeveralVisitsTest, ReceiptOnSeveralSelectedVisitsOfThePatientFile) {
    PatientScreen screen;
    screen.load_patient(asha);
    QStringList opened;
    std::vector<Row> ticked;
    // Stands in for the user. The ticks are read here, while the dialog is still open, and
    // Rejected closes it without printing.
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        opened << dialog.metaObject()->className();
        if (auto* several = qobject_cast<VisitsReceiptDialog*>(&dialog)) ticked = several->_ticked();
        return QDialog::Rejected;
    });
    screen.work_table->selectRow(0);
    screen._open_receipt();
    const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    // Select without Clear adds to the selection, so rows 0 and 2 are now both chosen and the same
    // action opens the other dialog.
    screen.work_table->selectionModel()->select(screen.work_table->model()->index(2, 0), flags);
    screen._open_receipt();
    EXPECT_EQ(opened, (QStringList{"ReceiptDialog", "VisitsReceiptDialog"}));
    EXPECT_EQ(ticked.size(), 2u);
}

TEST_F(SeveralVisitsTest, ReadsThroughAnIndex) {
    if (database::with_session([](database::Session& s) { return s.server(); }))
        GTEST_SKIP() << "the file's query plans";
    database::with_session([](database::Session& s) {
        // SQLite words a step that reads a table or index from end to end as SCAN and one that
        // goes by key as SEARCH. The plan needs no bound values, so the statements are explained
        // as they stand.
        for (const char* sql : combined_receipts::_statements())
            for (const Row& step : s.query((std::string("EXPLAIN QUERY PLAN ") + sql).c_str()))
                EXPECT_FALSE(step.text("detail").startsWith("SCAN")) << step.text("detail").toStdString();
    });
}

}  // namespace
