// The appointment book's page and dialogs on the offscreen platform: the
// grid, booking and its refusals, statuses and the queue, reminders, and
// every control named for screen readers.
#include "core/appointments/appointment_settings.h"
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/store/database.h"
#include "support/book_fixture.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "support/wait.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/clinic_hours_dialog.h"
#include "ui/appointments/patient_picker.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/appointments/walk_in_dialog.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

using dialogs::testing::shown;
namespace status = appointment_status;
using book_fixture::BookTest;
using book_fixture::entry;
using book_fixture::hm;
using book_fixture::messages;

// Flattens a menu into its labels in order, with "---" for a separator, so that one list
// comparison checks wording, order and grouping together.
QStringList entries_of(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

TEST_F(BookTest, GridPlacesEachAppointmentInItsSlotsAndNamesEveryCell) {
    // 45 minutes in slots of 15 fill three rows, 09:00, 09:15 and 09:30, which is the span of 3
    // expected below.
    const qint64 long_one = book(1, hm(9, 0), 45, asha, QString(), QStringLiteral("Root canal"));
    const qint64 cancelled = book(2, hm(9, 0), 60);
    appointments::set_status(cancelled, status::CANCELLED);
    const qint64 first = book(1, hm(10, 0), 30);
    // Starts with the 30-minute booking above but ends 15 minutes sooner. The shared cell must
    // span two rows, the length of the longer one.
    const qint64 second = book(1, hm(10, 0), 15, std::nullopt, QStringLiteral("Meena"));
    const qint64 early = book(1, hm(8, 30), 15);   // before the clinic's hours: the grid reaches back
    const qint64 chair3 = book(3, hm(11, 0), 15);  // on a chair the settings no longer have
    page.show_day(day);
    BookGrid* g = page.grid;

    EXPECT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->horizontalHeaderItem(2)->text(), QStringLiteral("Chair 3"));
    EXPECT_EQ(g->verticalHeaderItem(0)->text(), QStringLiteral("08:30"));
    // From 08:30 to 21:00 is 750 minutes, so 50 rows. Only the start moves for the early booking;
    // the end stays at the closing time.
    EXPECT_EQ(g->rowCount(), (hm(21, 0) - hm(8, 30)) / 15);
    // Rows count from the stretched start, not from opening time: 09:00 is row 2 and 20:45 is row
    // 49, the last.
    const auto row_of = [&](int minute) { return (minute - hm(8, 30)) / 15; };

    const struct {
        int minute, chair;
        std::vector<qint64> ids;
        int span;
    } cells[] = {
        {hm(8, 30), 1, {early}, 1},    {hm(9, 0), 1, {long_one}, 3},
        {hm(9, 0), 2, {cancelled}, 1},  // a cancelled appointment keeps only its first slot
        {hm(9, 15), 2, {}, 1},         {hm(10, 0), 1, {first, second}, 2},  // two at one time share the cell
        {hm(11, 0), 3, {chair3}, 1},   {hm(20, 45), 2, {}, 1},
    };
    // Chairs are numbered from 1 and columns from 0, hence the subtraction. The ids are compared
    // as a vector, so their order within a shared cell counts too.
    for (const auto& c : cells) {
        const int row = row_of(c.minute);
        EXPECT_EQ(g->ids_at(row, c.chair - 1), c.ids) << c.minute << " chair " << c.chair;
        EXPECT_EQ(g->rowSpan(row, c.chair - 1), c.span) << c.minute << " chair " << c.chair;
    }
    const QTableWidgetItem* root_canal = g->item(row_of(hm(9, 0)), 0);
    EXPECT_EQ(root_canal->text(), QStringLiteral("09:00 Asha Rao  \u00b7  98765 43210\nRoot canal"));
    // The spoken text carries what the sighted user reads from the cell's place, height and
    // colour: the chair, the end time and the status.
    EXPECT_EQ(root_canal->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Chair 1, 09:00 to 09:45, Asha Rao, 98765 43210, Root canal, Booked"));
    EXPECT_EQ(root_canal->background().color(), BookGrid::colour_of(status::BOOKED));
    // The cancelled appointment ran from 09:00 to 10:00, yet its second slot must already be read
    // out as free.
    EXPECT_EQ(g->item(row_of(hm(9, 15)), 1)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Chair 2, 09:15, free"));
    EXPECT_TRUE(g->item(row_of(hm(9, 0)), 1)->font().strikeOut());
}

// A booking made in the slot of a cancelled one is shown as booked, listed first.
TEST_F(BookTest, ANewBookingInACancelledSlotIsShownAsBooked) {
    // The cancelled appointment is made first on purpose. Listing by age alone would put it on
    // top, and the cell would then take its look from the wrong one.
    const qint64 cancelled = book(1, hm(9, 0), 30, std::nullopt, QStringLiteral("Meena"));
    appointments::set_status(cancelled, status::CANCELLED);
    const qint64 booked = book(1, hm(9, 0), 30);
    page.show_day(day);
    // Nothing is booked before opening time here, so row 0 is 09:00.
    const QTableWidgetItem* cell = page.grid->item(0, 0);
    EXPECT_EQ(page.grid->ids_at(0, 0), (std::vector<qint64>{booked, cancelled}));
    EXPECT_EQ(cell->background().color(), BookGrid::colour_of(status::BOOKED));
    EXPECT_FALSE(cell->font().strikeOut());
    // The span follows the live booking, 30 minutes or two rows. A cancelled one alone would hold
    // a single row.
    EXPECT_EQ(page.grid->rowSpan(0, 0), 2);
}

TEST_F(BookTest, DoubleClickOrEnterOnAFreeSlotBooksItAndOnAnAppointmentEditsIt) {
    page.show_day(day);
    // 11:30 is 150 minutes after the first row's 09:00, so this is row 10.
    const int row = (hm(11, 30) - hm(9, 0)) / 15;
    QStringList titles;
    // The handler plays the user for each dialog the page opens. The title is added before the
    // branch, so a size of 1 means the first dialog, the new booking, and later ones take the
    // editing branch. The cast to a reference throws if any other kind of dialog appears.
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        titles << d.windowTitle();
        auto& dialog = dynamic_cast<AppointmentDialog&>(d);
        if (titles.size() == 1) {
            EXPECT_EQ(dialog.f_time->time(), QTime(11, 30));
            EXPECT_EQ(dialog.f_chair->currentText(), QStringLiteral("Chair 2"));
            EXPECT_EQ(dialog.f_date->date(), day);
            EXPECT_EQ(dialog.f_minutes->value(), 15);
            dialog.f_patient->setText(QStringLiteral("New Person"));
            dialog.f_mobile->setText(QStringLiteral("9000000001"));
            dialog.f_reason->setText(QStringLiteral("Pain"));
            dialog._save();
        } else {
            EXPECT_EQ(dialog.f_patient->text(), QStringLiteral("New Person"));
        }
        // Handing back the dialog's own result lets the page see acceptance only if _save() really
        // accepted. The editing visit never saves, so it ends as rejected.
        return dialog.result();
    });
    page.grid->setCurrentCell(row, 1);
    QTest::keyClick(page.grid, Qt::Key_Return);
    ASSERT_EQ(titles, QStringList{"New Appointment"});
    const std::vector<qint64> ids = page.grid->ids_at(row, 1);
    // Must stop the test on failure, since the next line reads the first id and would run off an
    // empty vector.
    ASSERT_EQ(ids.size(), 1u);
    const Appointment stored = *appointments::get(ids[0]);
    EXPECT_EQ(stored.name, QStringLiteral("New Person"));
    EXPECT_EQ(stored.patient_id, std::nullopt);
    EXPECT_EQ(stored.start, hm(11, 30));

    // The signal is sent by hand, so this checks what the page does on a double click without
    // needing mouse positions. The Return key above covers the keyboard's way in.
    Q_EMIT page.grid->cellDoubleClicked(row, 1);
    EXPECT_EQ(titles, (QStringList{"New Appointment", "Edit Appointment"}));
}

TEST_F(BookTest, OutsideTheHoursIsRefusedAndABookedChairAsksFirst) {
    book(1, hm(10, 0), 30, asha);
    Appointment a = appointment_dialog::new_entry(day);
    AppointmentDialog d(a);
    d.f_patient->setText(QStringLiteral("Ravi"));

    // 20:45 plus 30 minutes ends at 21:15. The start alone is within the hours, so the refusal has
    // to come from the end time.
    d.f_time->setTime(QTime(20, 45));
    d.f_minutes->setValue(30);
    d._save();
    EXPECT_EQ(messages(), QStringList{"warning|Error|The clinic's hours are 09:00 to 21:00: an appointment "
                                      "from 20:45 to 21:15 does not fit them."});
    // Empties the record of messages, so that the next comparison sees only what the next save
    // shows.
    dialogs::testing::clear();
    d.f_time->setTime(QTime(23, 0));
    d.f_minutes->setValue(120);
    d._save();  // the end past midnight as the clock shows it
    EXPECT_EQ(messages(), QStringList{"warning|Error|The clinic's hours are 09:00 to 21:00: an appointment "
                                      "from 23:00 to 01:00 does not fit them."});
    // Back to a length that fits: with the 10:15 start set below, the entry runs to 10:45 and
    // overlaps the 10:00 to 10:30 booking. The starts differ, so the clash must be found by
    // overlap and not by equal times.
    d.f_minutes->setValue(30);

    dialogs::testing::clear();
    d.f_time->setTime(QTime(10, 15));
    d._save();  // answered No by default
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text,
              QStringLiteral("Chair 1 is already booked at 10:00 for Asha Rao. Book anyway?"));
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
    // Declining the question stores nothing: the day still holds just the booking made at the top.
    EXPECT_EQ(appointments::day(day).size(), 1u);

    // Index 1 is the second chair. The same dialog is used again after three refused saves, so a
    // refusal must leave it open with its fields intact.
    d.f_chair->setCurrentIndex(1);  // another chair is free
    d._save();
    EXPECT_EQ(appointments::day(day).size(), 2u);
    EXPECT_EQ(d.result(), QDialog::Accepted);

    AppointmentDialog again(appointment_dialog::new_entry(day));
    again.f_patient->setText(QStringLiteral("Meena"));
    again.f_time->setTime(QTime(10, 0));
    // The answer has to be queued before _save(), because the question is asked and answered
    // inside that call.
    dialogs::testing::queue_button(QMessageBox::Yes);
    again._save();
    EXPECT_EQ(appointments::day(day).size(), 3u);

    AppointmentDialog nameless(appointment_dialog::new_entry(day));
    dialogs::testing::clear();
    // Comparing the whole list also shows that a missing name brings this one message and no
    // question about the chair.
    nameless._save();
    EXPECT_EQ(messages(), QStringList{"warning|Required|Patient name is required."});
}

TEST_F(BookTest, ChoosingARegisteredPatientLinksTheBooking) {
    AppointmentDialog d(appointment_dialog::new_entry(day));
    // Starts the search directly instead of through key presses. The lower-case text must still
    // find "Asha Rao".
    d.f_patient->_suggest(QStringLiteral("asha"));
    ASSERT_EVENTUALLY(!d.f_patient->_searching());  // on the server the search runs on a worker
    // An unlinked entry gets the patient alone. The "Not registered" row, looked for in the next
    // test, is offered when there is a link to drop.
    ASSERT_EQ(d.f_patient->_matches->rowCount(), 1);
    EXPECT_EQ(d.f_patient->_matches->index(0, 0).data().toString(),
              QStringLiteral("Asha Rao  \u00b7  98765 43210  (OPD 0001)"));
    // Passing a model index picks the index overload of activated(), not the text one. The popup
    // need not be on screen for this.
    Q_EMIT d.f_patient->_completer->activated(d.f_patient->_matches->index(0, 0));
    EXPECT_EQ(d.f_patient->text(), QStringLiteral("Asha Rao"));
    // Once linked, the mobile is the registered one, so it cannot be typed over in the booking.
    EXPECT_TRUE(d.f_mobile->isReadOnly());
    d._save();
    EXPECT_EQ(appointments::day(day).at(0).patient_id, asha);
}

TEST_F(BookTest, MendingABookedPatientsNameKeepsTheLinkUntilNotRegisteredIsChosen) {
    const qint64 id = book(1, hm(10, 0), 15, asha);
    AppointmentDialog d(*appointments::get(id));
    d.f_patient->setFocus();
    // Moves the cursor to the end without selecting. With the text selected, Backspace would wipe
    // the whole name instead of its last letter.
    d.f_patient->end(false);
    // The name passes through "Asha Ra", which is not the registered name, before the "o" restores
    // it. The link has to outlive that moment.
    QTest::keyClick(d.f_patient, Qt::Key_Backspace);
    QTest::keyClicks(d.f_patient, QStringLiteral("o"));
    EXPECT_EQ(d.f_patient->text(), QStringLiteral("Asha Rao"));
    EXPECT_EQ(d.f_patient->patient_id(), asha);
    EXPECT_EQ(d.f_mobile->text(), QStringLiteral("98765 43210"));
    d._save();
    EXPECT_EQ(appointments::get(id)->patient_id, asha);
    EXPECT_EQ(appointments::get(id)->mobile, QStringLiteral("98765 43210"));

    // The last match unlinks on purpose: the registered mobile goes with the link.
    QTest::keyClicks(d.f_patient, QStringLiteral(" "));
    ASSERT_EVENTUALLY(!d.f_patient->_searching());
    const int last = d.f_patient->_matches->rowCount() - 1;
    // With no rows the index would be -1. Stopping here keeps the lookups below from working on an
    // invalid index.
    ASSERT_GE(last, 0);
    EXPECT_EQ(d.f_patient->_matches->index(last, 0).data().toString(), QStringLiteral("Not registered"));
    Q_EMIT d.f_patient->_completer->activated(d.f_patient->_matches->index(last, 0));
    EXPECT_EQ(d.f_patient->patient_id(), std::nullopt);
    // Unlinking leaves the name exactly as typed, trailing space included, while the mobile field
    // is emptied and opened for typing.
    EXPECT_EQ(d.f_patient->text(), QStringLiteral("Asha Rao "));
    EXPECT_FALSE(d.f_mobile->isReadOnly());
    EXPECT_TRUE(d.f_mobile->text().isEmpty());
}

TEST_F(BookTest, StatusesFromTheMenuAndTheQueue) {
    const qint64 booked = book(1, hm(10, 0), 15, asha);
    page.show_day(day);
    const int row = (hm(10, 0) - hm(9, 0)) / 15;
    page.grid->setCurrentCell(row, 0);
    // A menu asked for by keyboard points at the grid's corner, not at row 4. The menu must
    // therefore be built for the current cell, which is why that is set first.
    QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(0, 0),
                               page.grid->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(page.grid, &keyboard);
    // The menu is still open after sendEvent() returns, so it must be shown without blocking. One
    // run by exec() would hang the test here.
    QMenu* menu = popup();
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries_of(menu), (QStringList{"Arrived", "In Chair", "Done", "No Show", "Cancel Appointment",
                                             "---", "Open Patient File", "Send Reminder\u2026"}));
    entry(menu, QStringLiteral("Arrived"))->trigger();
    menu->close();
    EXPECT_EQ(appointments::get(booked)->status, status::ARRIVED);

    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& walk_in = dynamic_cast<WalkInDialog&>(d);
        walk_in.f_patient->setText(QStringLiteral("Gopal"));
        walk_in._add();
        return walk_in.result();
    });
    page._add_walk_in();
    ASSERT_EQ(page.queue->rowCount(), 2);
    const auto queue_row = [&](int r) {
        QStringList out;
        for (int c = 0; c < page.queue->columnCount(); ++c) out << page.queue->item(r, c)->text();
        return out;
    };
    // Column 2 is left out of the comparison: mid(0, 2) takes columns 0 and 1, and mid(3) the rest
    // from column 3.
    EXPECT_EQ(queue_row(0).mid(0, 2), (QStringList{"1", "Asha Rao"}));
    EXPECT_EQ(queue_row(0).mid(3), (QStringList{"Booked", "Arrived"}));
    EXPECT_EQ(queue_row(1).mid(3), (QStringList{"Walk-in", "Arrived"}));

    // The first call takes Asha, the second Gopal and the third finds no one. The single message
    // below shows that only the last call came up empty.
    page._call_next();
    EXPECT_EQ(queue_row(0)[4], QStringLiteral("In Chair"));
    EXPECT_EQ(page.queue->currentRow(), 0);
    page._call_next();
    page._call_next();
    EXPECT_EQ(messages(), QStringList{"information|Call Next|No one is waiting."});

    // A walk-in's own menu, from the queue.
    page.queue->setCurrentCell(1, 1);
    QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                               page.queue->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(page.queue, &menu_key);
    ASSERT_TRUE(popup());
    entry(popup(), QStringLiteral("Done"))->trigger();
    popup()->close();
    // Done takes the walk-in out of the queue, while Asha, still in the chair, stays in it.
    EXPECT_EQ(page.queue->rowCount(), 1);
}

TEST_F(BookTest, CancellingAsksAndEnterKeepsTheAppointment) {
    const qint64 booked = book(1, hm(10, 0), 15, asha);
    page.show_day(day);
    // The last argument matches the stored status in both calls, since the first one, answered No,
    // leaves the appointment booked.
    page._set_status(booked, status::CANCELLED, status::BOOKED);  // answered with the default
    EXPECT_EQ(messages(),
              QStringList{"question|Cancel Appointment|Cancel the appointment of Asha Rao at 10:00 "
                          "on 02-03-2026?"});
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);
    EXPECT_EQ(appointments::get(booked)->status, status::BOOKED);
    dialogs::testing::queue_button(QMessageBox::Yes);
    page._set_status(booked, status::CANCELLED, status::BOOKED);
    EXPECT_EQ(appointments::get(booked)->status, status::CANCELLED);
}

TEST_F(BookTest, ReminderOpensTheWhatsAppLinkOrSaysWhyNot) {
    std::vector<QUrl> opened;
    // Catches the link instead of starting a browser, and returns true as a successful opening
    // would. The lambda refers to a local vector, so it is taken out again at the end of the test.
    reminders::testing::set_url_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const qint64 id = book(1, hm(10, 30), 15, asha);
    page.show_day(day);
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& r = dynamic_cast<ReminderDialog&>(d);
        EXPECT_EQ(r.message->toPlainText(),
                  QStringLiteral("Dear Asha Rao, this is a reminder of your appointment at Smile Dental on "
                                 "02-03-2026 at 10:30. Reply to confirm."));
        r._open_whatsapp();
        return r.result();
    });
    page._send_reminder(id);
    ASSERT_EQ(opened.size(), 1u);
    // The number loses its space and gains the country code 91. The encoded form is compared
    // because the spaces and the comma must travel as %20 and %2C.
    EXPECT_TRUE(opened[0].toEncoded().startsWith("https://wa.me/919876543210?text=Dear%20Asha%20Rao%2C%20"));

    // A number WhatsApp cannot reach opens nothing; the message can still be copied.
    ReminderDialog bad(QStringLiteral("Send Reminder"), QStringLiteral("Ravi"), QStringLiteral("12345"),
                       QStringLiteral("Hello & welcome"));
    bad._open_whatsapp();
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, QStringLiteral("Error"));
    // The failed attempt must not close the dialog as accepted, as copying the message is still to
    // be offered.
    EXPECT_NE(bad.result(), QDialog::Accepted);
    bad._copy_message();
    // The ampersand shows that the clipboard gets the plain message, not the form encoded for the
    // link.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello & welcome"));

    // A landline is named as such.
    ReminderDialog landline(QStringLiteral("Send Reminder"), QStringLiteral("Ravi"),
                            QStringLiteral("080-2345 6789"), QStringLiteral("Hello"));
    landline._open_whatsapp();
    EXPECT_EQ(opened.size(), 1u);
    // The earlier error is still on record, so the newest message is the one to read.
    EXPECT_EQ(shown().back().text,
              QStringLiteral("080-2345 6789 is a landline: WhatsApp needs a mobile number."));
    reminders::testing::set_url_opener({});
}

TEST_F(BookTest, ClinicHoursWriteOnlyWhatChanged) {
    ClinicHoursDialog d;
    EXPECT_EQ(d.f_chairs->value(), 2);
    d._save();
    // The fallback "absent" tells a key that was never written from one written with its default
    // value. Saving an untouched dialog must leave both keys unset.
    EXPECT_EQ(config::get("slot_minutes", "absent"), "absent");
    EXPECT_EQ(config::get("appointment_message", "absent"), "absent");

    ClinicHoursDialog bad;
    // An end of 08:00 lies before the 09:00 start. The refused save must write nothing, so day_end
    // stays unset.
    bad.f_day_end->setTime(QTime(8, 0));
    bad._save();
    EXPECT_EQ(messages(), QStringList{"warning|Error|The day must end at least one slot after it starts."});
    EXPECT_EQ(config::get("day_end", "absent"), "absent");

    ClinicHoursDialog changed;
    changed.f_slot_minutes->setValue(30);
    changed._save();
    EXPECT_EQ(config::get("slot_minutes", "absent"), 30);
    // Only the changed field reaches the settings: the slot length is stored, the untouched start
    // of day is not.
    EXPECT_EQ(config::get("day_start", "absent"), "absent");
    page.show_day(day);
    // 09:00 to 21:00 is 720 minutes, or 24 slots of 30. Showing the day again is enough for the
    // grid to take up the new length.
    EXPECT_EQ(page.grid->rowCount(), 24);
}

// Every control that takes the focus tells a screen reader what it is.
TEST_F(BookTest, EveryControlIsNamedForScreenReaders) {
    page.show_day(day);
    AppointmentDialog appointment(appointment_dialog::new_entry(day));
    WalkInDialog walk_in;
    ClinicHoursDialog hours;
    ReminderDialog reminder(QStringLiteral("Send Reminder"), QStringLiteral("A"), QString(), QString());
    for (QWidget* top : std::initializer_list<QWidget*>{&page, &appointment, &walk_in, &hours, &reminder}) {
        // The search goes through all levels of children. The dialogs are never shown, so
        // visibility is asked relative to the top widget, which leaves out only what would stay
        // hidden if it were opened.
        for (QWidget* w : top->findChildren<QWidget*>()) {
            // A spin box's or date field's text field is read as part of it.
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(top) || qobject_cast<QMenu*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_TRUE(a);
            // A name of spaces alone counts as missing. The check does not stop the loop, so one
            // run lists every unnamed control by class and object name.
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << top->metaObject()->className() << ": " << w->metaObject()->className() << " "
                << w->objectName().toStdString();
        }
    }
}

}  // namespace
