/*
 * Drives PatientScreen on the database that DbTest sets up and compares the widgets, the stored
 * rows and the recorded dialogs. Two table tests first pin the date conversions for display and
 * for storage. The PatientScreenTest fixture then saves one patient and leaves the screen
 * unloaded; tests call load(), change widgets as a user would, run the matching slot and read the
 * result back from the database. Dialogs collect in shown() during a test, so a test that expects
 * an exact list clears it between steps.
 */
#include "core/calendar.h"
#include "core/dates.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/patient_screen.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTime>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <ostream>

namespace {

using dialogs::testing::shown;
using patient_screen::_fmt_date;
using patient_screen::_parse_date_for_storage;

qint64 add_patient(const Patient& p) {
    return database::save_patient(p);
}

// No id is given, so a new visit is stored and its id returned. The date goes in exactly as
// passed, which lets a test store a day-first date that the screen itself would have converted.
// Designated initialisers must keep the order in which WorkDone declares its fields.
qint64 add_visit(qint64 patient, const QString& date, const QString& time, qint64 fees, qint64 paid,
                 const QString& mode = QString(), qint64 print_flag = 0, const QString& notes = QString()) {
    return database::save_workdone(WorkDone{.patient_id = patient,
                                            .work_date = date,
                                            .work_time = time,
                                            .notes = notes,
                                            .fees = fees,
                                            .paid = paid,
                                            .payment_mode = mode,
                                            .print_flag = print_flag});
}

// A missing visit is recorded as a failure and an empty Row returned, so the caller runs on and
// its own comparisons may fail as well.
Row stored_visit(qint64 patient, qint64 id) {
    for (const Row& r : database::get_workdone(patient))
        if (r.integer(QStringLiteral("id")) == id) return r;
    ADD_FAILURE() << "visit " << id << " not stored";
    return {};
}

// Picks the highest id, because get_workdone orders by date text and the visit added last can
// stand anywhere in the list. Without visits the Row comes back empty.
Row newest_visit(qint64 patient) {
    Row newest;
    for (const Row& r : database::get_workdone(patient))
        if (r.integer(QStringLiteral("id")) > newest.integer(QStringLiteral("id"))) newest = r;
    return newest;
}

// An unknown id gives an empty Row and no failure of its own; the caller's checks on the fields
// have to notice it.
Row stored_patient(qint64 id) {
    return database::get_patient(id).value_or(Row());
}

QString today_iso() {
    return dates::to_iso(QDate::currentDate());
}

QStringList row_texts(const QTableWidget* t, int row) {
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c)
        out << (t->item(row, c) ? t->item(row, c)->text() : QString("<none>"));
    return out;
}

// Joins kind, title and text with bars, so that one comparison covers the number of dialogs, their
// order and their wording.
QStringList messages() {
    QStringList out;
    for (const auto& m : shown()) out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

// Returns the first button with exactly this caption. If there is none, the failure is recorded
// and null returned.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

}  // namespace

TEST(PatientDates, DisplayTable) {
    // The value is trimmed, cut to ten characters and read as year-month-day or day-month-year,
    // with dashes or slashes. What is no date comes back as those ten characters, so "hello
    // world!" loses its last two. Dots are not accepted as separators, and the number 20240305
    // stays plain text.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), ""},
        {QString(""), ""},
        {QString("   "), ""},
        {QString("2024-03-05"), "05-03-2024"},
        {QString("2024-3-5"), "05-03-2024"},
        {QString("5-3-2024"), "05-03-2024"},
        {QString("05/03/2024"), "05-03-2024"},
        {QString("  2024-03-05 10:30:00"), "05-03-2024"},  // trimmed, then ten characters
        {QString("2024-02-30"), "2024-02-30"},             // no such day
        {QString("31/12/2023 and more"), "31-12-2023"},
        {QString("hello world!"), "hello worl"},
        {QString("5.3.2024"), "5.3.2024"},
        {QVariant(qint64(20240305)), "20240305"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(_fmt_date(value), expected) << value.toString().toStdString();
}

TEST(PatientDates, StorageTable) {
    // Storage turns the same forms into year-month-day, but text that is no date comes back
    // untouched, outer spaces included. Nothing the user typed is lost that way. The day
    // 31-02-2000 does not exist and a five-digit year is not accepted, so both stay as typed.
    const std::pair<QString, QString> cases[] = {
        {"7-3-2000", "2000-03-07"},
        {"2000-3-7", "2000-03-07"},
        {"5/3/2024", "2024-03-05"},
        {"  05-03-2024  ", "2024-03-05"},
        {"05-03-2024 tail", "2024-03-05"},
        {"31-02-2000", "31-02-2000"},
        {"  not a date ", "  not a date "},  // kept exactly as passed
        {"", ""},
        {"1-1-99999", "1-1-99999"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(_parse_date_for_storage(text), expected) << text.toStdString();
}

class PatientScreenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        pid = add_patient(Patient{.name = "Asha Rao",
                                  .dob = "1990-08-20",
                                  .sex = "Female",
                                  .mobile = "98450",
                                  .address = "MG Road",
                                  .medical_history = "Diabetic",
                                  .status = "Open"});
    }
    // Not part of SetUp, because some tests need the screen as it is without a patient.
    void load() { screen.load_patient(pid); }
    qint64 pid = 0;
    // Constructed before SetUp runs, so the constructor sees neither the patient nor any visit.
    PatientScreen screen;
};

TEST_F(PatientScreenTest, ConstructedEmptyWithTodayInTheAddRow) {
    EXPECT_EQ(screen.new_date->text(), dates::to_dmy(QDate::currentDate()));
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 0");
    EXPECT_EQ(screen.lbl_paid->text(), "Paid: 0");
    EXPECT_EQ(screen.lbl_balance->text(), "Balance: 0");
    EXPECT_EQ(screen.lbl_visits->text(), "0 Appointments");
    EXPECT_EQ(screen.work_table->rowCount(), 0);
    EXPECT_EQ(screen.gallery_layout->count(), 0);
    EXPECT_FALSE(screen._patient_id.has_value());
    EXPECT_EQ(screen.work_table->objectName(), "work_table");
    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << screen.work_table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Date", "Time", "Clinical Notes", "Fees", "Paid"}));
    QStringList modes;
    // The blank mode has to stay first: the add row goes back to index 0 after a visit is stored,
    // and that must mean no mode chosen.
    for (int i = 0; i < screen.new_mode->count(); ++i) modes << screen.new_mode->itemText(i);
    EXPECT_EQ(modes, (QStringList{"", "Cash", "UPI", "Card", "Cheque"}));
}

TEST_F(PatientScreenTest, LoadFillsHeaderTableAndTotals) {
    // The two visits fall on the same day but are stored in different forms. The totals add up
    // over both: fees 500 + 0, paid 200 + 300, balance 0. A fee of 0 is shown as a blank cell.
    const qint64 v1 =
        add_visit(pid, "2024-03-05", "10:30", 500, 200, "Cash", 0, "Scaling and a very long note");
    const qint64 v2 = add_visit(pid, "05-03-2024", QString(), 0, 300);
    load();
    EXPECT_EQ(screen.h_id->text(), QString::number(pid));
    EXPECT_EQ(screen.h_name->text(), "Asha Rao");
    EXPECT_EQ(screen.h_sex->text(), "Female");
    EXPECT_EQ(screen.h_dob->text(), "20-08-1990");
    EXPECT_EQ(screen.h_mobile->text(), "98450");
    EXPECT_EQ(screen.h_history->text(), "Diabetic");
    // Worked out from the current date, so the expectation does not go stale with the next
    // birthday.
    EXPECT_EQ(screen.h_age->text(),
              QString::number(dates::age_years(QDate(1990, 8, 20), QDate::currentDate())));
    EXPECT_EQ(screen.h_status->currentText(), "Open");

    ASSERT_EQ(screen.work_table->rowCount(), 2);
    // get_workdone orders by date text: "05-03-2024" sorts before "2024-03-05".
    EXPECT_EQ(row_texts(screen.work_table, 0), (QStringList{"05-03-2024", "", "", "", "300"}));
    EXPECT_EQ(row_texts(screen.work_table, 1),
              (QStringList{"05-03-2024", "10:30", "Scaling and a very long note", "500", "200"}));
    // The date cell carries the visit's id in its user data. That ties a table row to its stored
    // visit, whatever the sort order.
    EXPECT_EQ(screen.work_table->item(0, 0)->data(Qt::UserRole).toLongLong(), v2);
    EXPECT_EQ(screen.work_table->item(1, 0)->data(Qt::UserRole).toLongLong(), v1);
    const QTableWidgetItem* notes = screen.work_table->item(1, 2);
    // Notes can be read but not corrected in the table, and the grey background marks that. The
    // amounts beside them stay editable.
    EXPECT_FALSE(notes->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(notes->background().color(), QColor(Qt::lightGray));
    EXPECT_TRUE(screen.work_table->item(1, 3)->flags() & Qt::ItemIsEditable);

    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 500");
    EXPECT_EQ(screen.lbl_paid->text(), "Paid: 500");
    EXPECT_EQ(screen.lbl_balance->text(), "Balance: 0");
    EXPECT_EQ(screen.lbl_visits->text(), "2 Appointments");
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientScreenTest, TotalsShowNegativeBalanceAndOneAppointment) {
    add_visit(pid, "2024-01-01", "09:00", 100, 250);
    load();
    // 100 - 250 = -150: an overpayment is shown with its sign and not cut off at 0.
    EXPECT_EQ(screen.lbl_balance->text(), "Balance: -150");
    EXPECT_EQ(screen.lbl_visits->text(), "1 Appointments");
}

TEST_F(PatientScreenTest, StoredStatusIsSelectedWithoutBeingStored) {
    // Only an exact match selects a stored status; "closed" in lower case, an unknown word and an
    // empty text fall back to "Open".
    const std::pair<QString, QString> cases[] = {
        {"Closed", "Closed"}, {"Pending", "Open"}, {"closed", "Open"}, {"", "Open"}};
    for (const auto& [stored, shown_status] : cases) {
        const qint64 id = add_patient(Patient{.name = "S", .status = stored});
        screen.load_patient(id);
        EXPECT_EQ(screen.h_status->currentText(), shown_status) << stored.toStdString();
        // Setting the combo box while loading must not count as a change by the user, or opening a
        // patient would overwrite "Pending" with "Open".
        EXPECT_EQ(stored_patient(id).text("status"), stored);
    }
}

TEST_F(PatientScreenTest, UnknownIdIsRecordedAndTheWidgetsStay) {
    add_visit(pid, "2024-01-01", "09:00", 100, 0);
    load();
    screen.load_patient(pid + 100);
    // The new id is taken over although the widgets still show the previous patient. A save
    // therefore goes to the unknown id and cannot reach the patient whose data is on the screen.
    EXPECT_EQ(screen._patient_id, pid + 100);
    EXPECT_EQ(screen.h_name->text(), "Asha Rao");
    EXPECT_EQ(screen.work_table->rowCount(), 1);
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 100");
    // Nothing can be saved under an id that names no patient.
    screen.h_status->setCurrentText("Closed");
    screen._save_header_changes();
    EXPECT_EQ(stored_patient(pid).text("status"), "Open");
    // Saving must not create a patient under the unknown id either.
    EXPECT_FALSE(database::get_patient(pid + 100).has_value());
}

TEST_F(PatientScreenTest, AddingStoresTheVisitAndResetsTheRowButTheDate) {
    load();
    // An empty date means today and a readable one is converted. Other text is stored trimmed: "
    // soon " becomes "soon", although _parse_date_for_storage alone would keep the spaces.
    const std::pair<QString, QString> dates_typed[] = {
        {"", today_iso()}, {"7-3-2000", "2000-03-07"}, {" 2001-02-03 ", "2001-02-03"}, {"  soon ", "soon"}};
    for (const auto& [typed, stored] : dates_typed) {
        screen.new_date->setText(typed);
        screen.new_notes->setText("  Filling  ");
        screen.new_fees->setText(" 1500 ");
        screen.new_paid->setText("");
        screen.new_mode->setCurrentText("UPI");
        // The time is taken on both sides of the call, because the minute can change in between;
        // either value is accepted.
        const QString before = QTime::currentTime().toString("HH:mm");
        screen._add_record();
        const QString after = QTime::currentTime().toString("HH:mm");

        const Row last = newest_visit(pid);
        EXPECT_EQ(last.text("work_date"), stored) << typed.toStdString();
        EXPECT_TRUE(last.text("work_time") == before || last.text("work_time") == after);
        EXPECT_EQ(last.text("notes"), "Filling");
        EXPECT_EQ(last.integer("fees"), 1500);
        EXPECT_EQ(last.integer("paid"), 0);
        EXPECT_EQ(last.text("payment_mode"), "UPI");
        EXPECT_EQ(last.integer("print_flag"), 0);

        // The date stays as typed, so several visits of one day can be entered in a row. The other
        // fields go back to blank.
        EXPECT_EQ(screen.new_date->text(), typed);
        EXPECT_EQ(screen.new_notes->text(), "");
        EXPECT_EQ(screen.new_fees->text(), "");
        EXPECT_EQ(screen.new_paid->text(), "");
        EXPECT_EQ(screen.new_mode->currentIndex(), 0);
    }
    EXPECT_EQ(screen.work_table->rowCount(), 4);
    // Four rounds of 1500 each; the empty paid field counted as 0.
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 6000");
    EXPECT_EQ(screen.lbl_visits->text(), "4 Appointments");
    EXPECT_TRUE(shown().empty());
}

// The desk leaves the program running for days.
TEST_F(PatientScreenTest, TheAddRowDateFollowsTheDayUnlessTheUserTypedOne) {
    // A fixed day takes the place of the real one, and it has to be set before the screen is
    // constructed, because the constructor fills in the date field.
    const QDate day(2026, 3, 9);
    calendar::testing::set_today(day);
    // The destructor brings back the real date however the test ends, so a failure here cannot
    // leave later tests on a fixed day.
    struct RealDays {
        ~RealDays() { calendar::testing::set_today(std::nullopt); }
    } real_days;
    PatientScreen desk;
    EXPECT_EQ(desk.new_date->text(), "09-03-2026");
    desk.load_patient(pid);

    calendar::testing::set_today(day.addDays(1));
    desk.load_patient(pid);
    EXPECT_EQ(desk.new_date->text(), "10-03-2026");

    // The day changes without a reload, so the field still reads 10-03-2026 when the visit is
    // added. Since nobody typed that date, the visit is stored under the 11th and the field moves
    // on too.
    calendar::testing::set_today(day.addDays(2));
    desk.new_fees->setText("100");
    desk._add_record();
    EXPECT_EQ(newest_visit(pid).text("work_date"), "2026-03-11");
    EXPECT_EQ(desk.new_date->text(), "11-03-2026");

    // Typed by hand, even as the very text the screen had put there: it stays.
    desk.new_date->selectAll();
    // Real key presses are needed: QLineEdit reports typing as an edit by the user, which setText
    // does not do. The typed text equals the one already there, so comparing texts would not
    // reveal the edit.
    QTest::keyClicks(desk.new_date, "11-03-2026");
    calendar::testing::set_today(day.addDays(3));
    desk.load_patient(pid);
    desk._add_record();
    EXPECT_EQ(desk.new_date->text(), "11-03-2026");
    // The day is the 12th by now, but the typed date wins.
    EXPECT_EQ(newest_visit(pid).text("work_date"), "2026-03-11");

    // An empty date field stores the day it is.
    desk.new_date->clear();
    desk._add_record();
    EXPECT_EQ(newest_visit(pid).text("work_date"), "2026-03-12");
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientScreenTest, AddingRefusesAmountsThatAreNotWholeNumbers) {
    load();
    // Refused are a fraction, a thousands separator, letters, a space between digits, a sign on
    // its own and a number too large for 64 bits. One bad field is enough, even if the other is
    // fine.
    const std::pair<QString, QString> cases[] = {{"12.5", ""},
                                                 {"1,500", "0"},
                                                 {"abc", "10"},
                                                 {"10", "1 0"},
                                                 {"+", ""},
                                                 {"", "-"},
                                                 {"99999999999999999999", ""}};
    for (const auto& [fees, paid] : cases) {
        dialogs::testing::clear();
        screen.new_notes->setText("X");
        screen.new_fees->setText(fees);
        screen.new_paid->setText(paid);
        screen._add_record();
        EXPECT_EQ(messages(), QStringList{"warning|Error|Fees and Paid must be numbers."})
            << fees.toStdString();
        // The input stays in place after a refusal, so the user can correct it without typing
        // everything again.
        EXPECT_EQ(screen.new_fees->text(), fees);
        EXPECT_EQ(screen.new_notes->text(), "X");
    }
    EXPECT_TRUE(database::get_workdone(pid).empty());

    dialogs::testing::clear();
    // A sign before the digits is allowed: "-50" is stored as -50 and "+20" as 20.
    screen.new_fees->setText("-50");
    screen.new_paid->setText("+20");
    screen._add_record();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(database::get_workdone(pid).at(0).integer("fees"), -50);
    EXPECT_EQ(database::get_workdone(pid).at(0).integer("paid"), 20);
}

TEST_F(PatientScreenTest, CorrectionsInPlaceStoreTheWholeRowAndKeepModeAndFlag) {
    // Mode and print flag have values other than the defaults and no column in the table. A
    // correction that rebuilt the visit from the cells alone would lose them.
    const qint64 id = add_visit(pid, "2024-03-05", "10:30", 500, 100, "UPI", 1, "Crown");
    load();
    QTableWidget* t = screen.work_table;

    t->item(0, 1)->setText("11:15");  // the signal runs the correction
    Row v = stored_visit(pid, id);
    EXPECT_EQ(v.text("work_date"), "2024-03-05");
    EXPECT_EQ(v.text("work_time"), "11:15");

    t->item(0, 3)->setText("800");
    v = stored_visit(pid, id);
    EXPECT_EQ(v.integer("fees"), 800);
    EXPECT_EQ(v.integer("paid"), 100);
    EXPECT_EQ(v.text("payment_mode"), "UPI");
    EXPECT_EQ(v.integer("print_flag"), 1);
    EXPECT_EQ(v.text("notes"), "Crown");
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 800");
    // 800 - 100: the totals follow a correction without a reload.
    EXPECT_EQ(screen.lbl_balance->text(), "Balance: 700");

    // Changed at another desk since it was shown: the correction is refused,
    // nothing is overwritten, and the table shows the visit as it now is.
    database::save_workdone(WorkDone{.id = id,
                                     .patient_id = pid,
                                     .work_date = "2024-03-05",
                                     .work_time = "11:15",
                                     .notes = "Crown",
                                     .fees = 900,
                                     .paid = 100,
                                     .payment_mode = "Card",
                                     .print_flag = 2});
    // A blank amount would store 0 for paid. The stored visit now has fees of 900 while the table
    // still shows 800, so the correction has to be turned down.
    t->item(0, 4)->setText("");
    v = stored_visit(pid, id);
    EXPECT_EQ(v.integer("fees"), 900);
    EXPECT_EQ(v.integer("paid"), 100);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown().back().text, "This visit was changed at another desk. It has been reloaded.");
    // The items are fetched anew from the table after the reload and not kept in pointers, since
    // refilling a table can replace them.
    EXPECT_EQ(t->item(0, 3)->text(), "900");
    EXPECT_EQ(t->item(0, 4)->text(), "100");
    dialogs::testing::clear();

    // Corrected again over what is shown now: stored, the mode and flag kept.
    t->item(0, 4)->setText("");
    v = stored_visit(pid, id);
    EXPECT_EQ(v.integer("paid"), 0);
    // "Card" and 2 come from the other desk's save, so the correction keeps the values stored now
    // and not those first loaded.
    EXPECT_EQ(v.text("payment_mode"), "Card");
    EXPECT_EQ(v.integer("print_flag"), 2);
    t->item(0, 3)->setText("800");

    // The store gets the converted date while the cell keeps the text as typed until the table is
    // next loaded.
    t->item(0, 0)->setText("5/3/2024");
    EXPECT_EQ(stored_visit(pid, id).text("work_date"), "2024-03-05");
    EXPECT_EQ(t->item(0, 0)->text(), "5/3/2024");

    // Clearing the date of an existing visit stores an empty text, not null and not today's date
    // as in the add row.
    t->item(0, 0)->setText("");
    EXPECT_EQ(stored_visit(pid, id).text("work_date"), "");
    EXPECT_FALSE(stored_visit(pid, id).is_null("work_date"));

    // Outer spaces are kept here, unlike in the add row, which trims first.
    t->item(0, 0)->setText(" someday ");
    EXPECT_EQ(stored_visit(pid, id).text("work_date"), " someday ");

    // A typed 0 stays visible in its cell until the reload, which shows zero amounts as blank.
    t->item(0, 3)->setText("0");
    EXPECT_EQ(stored_visit(pid, id).integer("fees"), 0);
    EXPECT_EQ(t->item(0, 3)->text(), "0");
    screen._load_work_records();
    EXPECT_EQ(t->item(0, 3)->text(), "");
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientScreenTest, CorrectedAmountThatIsNotAWholeNumberIsRefusedAndPutBack) {
    const qint64 id = add_visit(pid, "2024-03-05", "10:30", 500, 0, "Cash");
    load();
    QTableWidget* t = screen.work_table;
    // "7.0" is refused although its value is whole: the text itself has to be a whole number.
    const std::pair<int, QString> cases[] = {{3, "12.5"}, {3, "1,500"}, {3, "abc"}, {4, "7.0"}, {4, "x"}};
    for (const auto& [col, typed] : cases) {
        dialogs::testing::clear();
        t->item(0, col)->setText(typed);
        // Exactly one message: putting the old text back into the cell must not set off another
        // correction.
        EXPECT_EQ(messages(), QStringList{"warning|Error|Fees and Paid must be numbers."})
            << typed.toStdString();
        // The cell returns to what was shown before, so a paid amount of 0 is blank again.
        EXPECT_EQ(row_texts(t, 0), (QStringList{"05-03-2024", "10:30", "", "500", ""}));
    }
    const Row v = stored_visit(pid, id);
    EXPECT_EQ(v.integer("fees"), 500);
    EXPECT_EQ(v.integer("paid"), 0);
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 500");

    dialogs::testing::clear();
    // Spaces around the number are no reason for refusal; 650 is stored.
    t->item(0, 3)->setText(" 650 ");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(stored_visit(pid, id).integer("fees"), 650);
}

TEST_F(PatientScreenTest, DeleteAsksAndOnlyYesDeletes) {
    const qint64 keep = add_visit(pid, "2024-01-01", "09:00", 100, 0);
    const qint64 gone = add_visit(pid, "2024-02-01", "09:00", 200, 0);
    load();

    // With no current row there is nothing to delete, and not even the question may appear.
    screen.work_table->setCurrentCell(-1, -1);
    screen._delete_record();
    EXPECT_TRUE(shown().empty());

    // Rows are in date order, so row 1 is the February visit, the one to be deleted.
    screen.work_table->setCurrentCell(1, 0);
    dialogs::testing::queue_button(QMessageBox::No);
    screen._delete_record();
    EXPECT_EQ(messages(),
              QStringList{"question|Delete Record|Delete this visit record? This cannot be undone."});
    EXPECT_EQ(shown()[0].default_button, QMessageBox::No);  // Enter keeps the visit
    EXPECT_EQ(database::get_workdone(pid).size(), 2u);

    // Another column than before: the row decides which visit goes, not the cell.
    screen.work_table->setCurrentCell(1, 2);
    dialogs::testing::queue_button(QMessageBox::Yes);
    screen._delete_record();
    const Rows left = database::get_workdone(pid);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].integer("id"), keep);
    EXPECT_NE(left[0].integer("id"), gone);
    EXPECT_EQ(screen.work_table->rowCount(), 1);
    EXPECT_EQ(screen.lbl_fees->text(), "Fees: 100");
    EXPECT_EQ(screen.lbl_visits->text(), "1 Appointments");
}

TEST_F(PatientScreenTest, StatusChangeStoresOnlyTheStatusAndSaveKeepsIt) {
    load();
    screen.h_mobile->setText("11111");
    // Choosing a status stores it at once. The phone number typed just before is not yet saved and
    // must not slip in with it.
    screen.h_status->setCurrentText("Closed");
    Row p = stored_patient(pid);
    EXPECT_EQ(p.text("status"), "Closed");
    EXPECT_EQ(p.text("mobile"), "98450");

    // An empty age leaves the birth date alone, which the check on dob below relies on.
    screen.h_age->clear();
    screen.h_mobile->setText("  22222 ");
    screen.h_history->setText(" Asthma ");
    screen._save_header_changes();
    p = stored_patient(pid);
    EXPECT_EQ(p.text("status"), "Closed");
    EXPECT_EQ(p.text("mobile"), "22222");
    EXPECT_EQ(p.text("medical_history"), "Asthma");
    EXPECT_EQ(p.text("dob"), "1990-08-20");
    // The save must carry over the values that were not edited.
    EXPECT_EQ(p.text("name"), "Asha Rao");
    EXPECT_EQ(p.text("address"), "MG Road");
    EXPECT_TRUE(shown().empty());
}

TEST_F(PatientScreenTest, HeaderSaveAgeRule) {
    const QDate today = QDate::currentDate();
    const int y = today.year();
    // Born 35 years ago less ten days: the birthday of this year is still to come.
    const QDate not_yet = today.addDays(10).addYears(-35);
    // On 1 June 2025 the birth date is 11 June 1990 and the age 34. Simply taking 34 from 2025
    // would give 1991, so an age left as shown must not be used to recalculate the date.
    const qint64 shown_age = dates::age_years(not_yet, today);
    ASSERT_EQ(shown_age, 34);
    const QString iso = dates::to_iso(not_yet);
    const QString moved = dates::to_iso(QDate(y - 40, not_yet.month(), not_yet.day()));
    const QString no_warning;
    const QString warn = "Age must be a number.";

    // One header save: the stored birth date, the text typed as age, and the birth date expected
    // afterwards.
    struct Case {
        std::optional<QString> dob;
        QString typed;
        std::optional<QString> expected;  // none: a warning and nothing stored
    };
    // A changed age sets the birth year to this year minus the age and keeps month and day. If
    // that day does not exist, as with 29 February in 1990, or no date can be read, 1 January is
    // used; "20/08/1990" counts as unreadable here. The year must lie between 1 and 9999, so an
    // age of y gives year 0 and is refused. Negative ages within that range pass. For the smallest
    // 64-bit number the subtraction itself would overflow.
    const Case cases[] = {
        {iso, "", iso},
        {iso, "34", iso},
        {iso, " 34 ", iso},
        {iso, "40", moved},
        {"1992-02-29", QString::number(y - 1990), "1990-01-01"},
        {"1992-02-29", QString::number(y - 1996), "1996-02-29"},
        {std::nullopt, "30", QString("%1-01-01").arg(y - 30, 4, 10, QChar('0'))},
        {"20/08/1990", "30", QString("%1-01-01").arg(y - 30, 4, 10, QChar('0'))},
        {std::nullopt, "-5", QString("%1-01-01").arg(y + 5)},
        {std::nullopt, QString::number(y - 1), "0001-01-01"},
        {std::nullopt, QString::number(y - 9999), "9999-01-01"},
        {"9999-12-31", QString::number(dates::age_years(QDate(9999, 12, 31), today)), "9999-12-31"},
        {"9999-12-31", QString::number(y - 10000), std::nullopt},
        {std::nullopt, QString::number(y), std::nullopt},
        {std::nullopt, QString::number(y - 10000), std::nullopt},
        {iso, "abc", std::nullopt},
        {iso, "12.5", std::nullopt},
        {iso, "3 4", std::nullopt},
        {iso, "99999999999999999999", std::nullopt},
        {iso, "-9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        const qint64 id = add_patient(Patient{.name = "A", .dob = c.dob, .mobile = "old"});
        screen.load_patient(id);
        // Cleared in each round, because the expected list holds this round's warning alone.
        dialogs::testing::clear();
        screen.h_age->setText(c.typed);
        screen.h_mobile->setText("new");
        screen._save_header_changes();
        const Row p = stored_patient(id);
        const std::string label = c.dob.value_or("null").toStdString() + " / " + c.typed.toStdString();
        if (c.expected) {
            EXPECT_TRUE(shown().empty()) << label;
            EXPECT_EQ(p.text("dob"), *c.expected) << label;
            EXPECT_EQ(p.text("mobile"), "new") << label;
            EXPECT_EQ(screen.h_dob->text(), _fmt_date(*c.expected)) << label;
            // The birth date is shown anew, but the age field keeps the typed text, even with its
            // spaces.
            EXPECT_EQ(screen.h_age->text(), c.typed) << label;
        } else {
            EXPECT_EQ(messages(), QStringList{"warning|Error|" + warn}) << label;
            // Compared as a QVariant so that a null birth date must stay null and not turn into an
            // empty text.
            EXPECT_EQ(p.value("dob"), c.dob ? QVariant(*c.dob) : QVariant()) << label;
            // A bad age stops the whole save; the other header fields are not stored either.
            EXPECT_EQ(p.text("mobile"), "old") << label;
        }
    }
}

TEST_F(PatientScreenTest, BackGoesThroughTheMainWindow) {
    screen._go_back();  // no main window: nothing to call
    MainWindow w;
    w.open_patient(pid);
    ASSERT_EQ(w.stack->currentIndex(), 1);
    // Searched within the patient page, so a button with the same caption elsewhere in the window
    // cannot be picked.
    button(w.patient_screen, "\u2190 Back")->click();
    EXPECT_EQ(w.stack->currentIndex(), 0);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Ready");
}

TEST_F(PatientScreenTest, ButtonsRunThroughTheFailureGuard) {
    // No patient loaded: the store refuses a visit for patient 0.
    screen.new_fees->setText("10");
    // Clicked and not called directly, because the guard sits between the button and _add_record.
    // The store's refusal has to end there as an "Error" dialog.
    button(&screen, "+ Add Record")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Error");
    EXPECT_TRUE(database::get_workdone(0).empty());
    // The add row is cleared only after the visit is stored, so a failure leaves the typed amount
    // in place.
    EXPECT_EQ(screen.new_fees->text(), "10");
}
