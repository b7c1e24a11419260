// The patient file's recall line and booking button, the visit that finishes
// an appointment, and the recall list's dialog, on the offscreen platform.
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/patient_picker.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;
namespace status = appointment_status;

// The label is compared whole, so one that ends in an ellipsis has to be asked for with it. A miss
// records a failure but does not stop the test, and the null it returns must be checked before
// use.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The calendar is pinned to 10 March 2026, which lets the tests spell out the dates they expect,
// such as 10-09-2026 for a recall six months on. The pinned date is set before any appointment or
// recall is made, because their dates are measured from it.
class RecallUi : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        calendar::testing::set_today(today);
        pid = database::save_patient(
            Patient{.name = QStringLiteral("Asha Rao"), .mobile = QStringLiteral("9876543210")});
    }
    void TearDown() override { calendar::testing::set_today(std::nullopt); }

    // Saves straight through the appointments module, without opening the dialog, and returns the
    // id that appointments::get takes later.
    qint64 book_today(qint64 patient) {
        Appointment a = appointment_dialog::new_entry(today, patient);
        a.start = 600;
        return appointments::save(a);
    }

    const QDate today{2026, 3, 10};
    qint64 pid = 0;
};

TEST_F(RecallUi, PatientFileBooksAfterTheReceiptButton) {
    PatientScreen screen;
    screen.load_patient(pid);
    QPushButton* receipt = button(&screen, QStringLiteral("Receipt\u2026"));
    QPushButton* book = button(&screen, QStringLiteral("Book Appointment\u2026"));
    ASSERT_TRUE(receipt && book);
    QHBoxLayout* row = nullptr;
    // A button does not know which layout holds it, so the layouts under its parent are searched;
    // indexOf gives -1 where the button is not an item. The check for index + 1 also fails if a
    // spacer comes between the two buttons.
    for (auto* layout : receipt->parentWidget()->findChildren<QHBoxLayout*>())
        if (layout->indexOf(receipt) >= 0) row = layout;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->indexOf(book), row->indexOf(receipt) + 1);

    // The handler is given the dialog that the click opens, so it must be in place before the
    // click. The cast to a reference throws if some other kind of dialog appears, which fails the
    // test instead of passing it by.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        auto& dialog = dynamic_cast<AppointmentDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Appointment"));
        EXPECT_EQ(dialog.f_patient->patient_id(), pid);
        EXPECT_EQ(dialog.f_mobile->text(), QStringLiteral("9876543210"));
        dialog._save();
        return dialog.result();
    });
    book->click();
    ASSERT_EQ(appointments::day(today).size(), 1u);
    EXPECT_EQ(appointments::day(today)[0].patient_id, pid);
}

TEST_F(RecallUi, AVisitFinishesTheBookingAndSetsTheRecall) {
    const qint64 booked = book_today(pid);  // never marked arrived
    PatientScreen screen;
    screen.load_patient(pid);
    EXPECT_EQ(screen.h_recall->text(), QString());

    screen.new_date->setText(dates::to_dmy(today));
    screen.new_notes->setText(QStringLiteral("Scaling"));
    screen._add_record();
    EXPECT_EQ(appointments::get(booked)->status, status::DONE);
    // Stored with the visit and shown as set: nothing is left to save.
    EXPECT_EQ(recalls::of(pid).due, QDate(2026, 9, 10));
    EXPECT_EQ(screen.h_recall->text(), QStringLiteral("10-09-2026"));
    EXPECT_EQ(screen._recall_hint->text(), QStringLiteral("Set after this visit."));
    EXPECT_TRUE(screen._recall_hint->isVisibleTo(&screen));
    EXPECT_FALSE(screen._header_changed());

    // A recall still ahead is not moved by the next visit.
    screen.load_patient(pid);
    screen._add_record();
    EXPECT_EQ(screen.h_recall->text(), QStringLiteral("10-09-2026"));
    EXPECT_FALSE(screen._recall_hint->isVisibleTo(&screen));

    // A recall the user is typing stays as typed; the stored one is the visit's.
    recalls::save_with_patient(Patient::from_row(*database::get_patient(pid)), {today, QString()});
    // The recall just stored is due today, so it no longer lies ahead and this visit moves it to
    // 10-09-2026. The reload comes first so that the typed date below differs from what the screen
    // has loaded.
    screen.load_patient(pid);
    screen.h_recall->setText(QStringLiteral("01-12-2026"));
    screen._add_record();
    // Field and store now disagree on purpose: 01-12-2026 is typed and 10-09-2026 is stored, so
    // the header still counts as changed and the user can save the typed date.
    EXPECT_EQ(screen.h_recall->text(), QStringLiteral("01-12-2026"));
    EXPECT_EQ(recalls::of(pid).due, QDate(2026, 9, 10));
    EXPECT_TRUE(screen._header_changed());
}

// The recall date is checked before anything is written. The mobile number changed in the same
// save is therefore held back too, and the patient keeps 9876543210.
TEST_F(RecallUi, AnUnreadableRecallDateStoresNothing) {
    PatientScreen screen;
    screen.load_patient(pid);
    screen.h_mobile->setText(QStringLiteral("9000000000"));
    screen.h_recall->setText(QStringLiteral("31-02-2026"));
    screen._save_header_changes();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(shown()[0].text, QStringLiteral("Next Recall must be a date (DD-MM-YYYY)."));
    EXPECT_EQ(database::get_patient(pid)->text(QStringLiteral("mobile")), QStringLiteral("9876543210"));

    // An ISO date is accepted as well: 2026-09-01 is stored as 1 September and the field is
    // rewritten as 01-09-2026. The new mobile number is still in its field from the refused save,
    // so it goes in with this one.
    screen.h_recall->setText(QStringLiteral("2026-09-01"));
    screen._save_header_changes();
    EXPECT_EQ(recalls::of(pid).due, QDate(2026, 9, 1));
    EXPECT_EQ(screen.h_recall->text(), QStringLiteral("01-09-2026"));
    EXPECT_EQ(database::get_patient(pid)->text(QStringLiteral("mobile")), QStringLiteral("9000000000"));
}

TEST_F(RecallUi, RecallListContactsWhatsAppAndBooking) {
    const qint64 ravi =
        database::save_patient(Patient{.name = QStringLiteral("Ravi"), .mobile = QStringLiteral("12")});
    // Asha falls due on 07-03-2026 and Ravi on 15-03-2026, both within the dialog's starting range
    // of 30 days either side of today. The earlier one is expected in row 0.
    for (const auto& [id, due] : {std::pair{pid, today.addDays(-3)}, std::pair{ravi, today.addDays(5)}}) {
        recalls::save_with_patient(Patient::from_row(*database::get_patient(id)),
                                   {due, QStringLiteral("Check-up")});
    }
    // The reminder text checked further down quotes both settings, so they are stored before a
    // dialog is opened.
    config::set_value("clinic_name", "Smile Dental");
    config::set_value("contact", "080 2345 6789");

    RecallDialog d;
    // The rows arrive after the constructor has returned, so the model is not read until the
    // dialog stops being busy. The same wait follows the steps below that change the list.
    ASSERT_EVENTUALLY(!d._busy());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Recall List"));
    EXPECT_EQ(d.from_date->date(), today.addDays(-30));
    EXPECT_EQ(d.to_date->date(), today.addDays(30));
    ASSERT_EQ(d.model->rowCount(), 2);
    QStringList first;
    for (int c = 0; c < d.model->columnCount(); ++c) first << d.model->index(0, c).data().toString();
    // Column 6 holds the last contact and column 7 the number of contacts, so an untouched recall
    // shows an empty text and 0.
    EXPECT_EQ(first, (QStringList{"0001", "Asha Rao", "9876543210", "07-03-2026", "Check-up", "", "", "0"}));

    d._mark_contacted();
    EXPECT_EQ(shown().at(0).text, QStringLiteral("Select a patient first."));
    d.table->selectRow(0);
    d._mark_contacted();
    ASSERT_EVENTUALLY(!d._busy());
    // The row is not selected again. The count of 2 below shows that the selection outlives the
    // refresh after the first contact.
    d._mark_contacted();
    ASSERT_EVENTUALLY(!d._busy());
    EXPECT_EQ(d.model->index(0, 7).data().toString(), QStringLiteral("2"));
    EXPECT_TRUE(d.model->index(0, 6).data().toString().startsWith(QStringLiteral("10-03-2026")));

    std::vector<QUrl> opened;
    // Catches the link instead of starting a browser; returning true reports it as opened.
    reminders::testing::set_url_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    dialogs::testing::set_dialog_handler([](QDialog& dialog) {
        auto& r = dynamic_cast<ReminderDialog&>(dialog);
        EXPECT_EQ(r.message->toPlainText(),
                  QStringLiteral("Dear Asha Rao, it is time for your dental check-up at Smile Dental. Please "
                                 "call 080 2345 6789 to book a visit."));
        r._open_whatsapp();
        return r.result();
    });
    d._whatsapp();
    ASSERT_EQ(opened.size(), 1u);
    // The ten-digit mobile number gets the country code 91 in front: 9876543210 becomes
    // 919876543210.
    EXPECT_EQ(opened[0].path(), QStringLiteral("/919876543210"));
    // The opener refers to the local vector, so it must not stay installed once the test has
    // returned.
    reminders::testing::set_url_opener({});

    // Booked, the patient drops off the list.
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& a = dynamic_cast<AppointmentDialog&>(dialog);
        EXPECT_EQ(a.f_patient->patient_id(), pid);
        a._save();
        return a.result();
    });
    // Row 0 is still the selected one, so the booking is for Asha. Ravi has no appointment and is
    // the one row left.
    d._book();
    ASSERT_EVENTUALLY(!d._busy());
    ASSERT_EQ(d.model->rowCount(), 1);
    EXPECT_EQ(d.model->index(0, 1).data().toString(), QStringLiteral("Ravi"));
}

}  // namespace
