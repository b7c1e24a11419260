// The dental chart window: opened from the patient file, the chart by mouse
// and keyboard, findings, the treatment plan becoming visits, the price list
// and the estimate's PDF.
#include "core/alerts/alert_store.h"
#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/chart/price_list.h"
#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/pdf_text.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/chart/chart_window.h"
#include "ui/chart/finding_dialog.h"
#include "ui/chart/plan_dialog.h"
#include "ui/chart/price_list_dialog.h"
#include "ui/chart/tooth_chart.h"
#include "ui/chart/tooth_widget.h"
#include "ui/chart/visit_link_dialog.h"
#include "ui/documents/document_output.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/patient_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using dialogs::testing::shown;

// Flattens the boxes shown so far into "kind|title|text", so one comparison checks their number,
// order and wording. File questions are left out.
QStringList messages() {
    QStringList out;
    for (const auto& m : shown())
        if (m.kind != "save_file") out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

// Finds a button by its exact text, the ellipsis character included. On a miss it records a
// failure and returns null, so a caller that clicks at once depends on the text being right.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A cell without an item reads as an empty string, so the tests cannot tell it from a cell with
// empty text.
QStringList column(const QTableWidget* table, int col) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, col) ? table->item(r, col)->text() : "");
    return out;
}

// Triggers an entry of the tooth menu the window has just shown.
void choose(ChartWindow& w, const QString& entry) {
    // The menu is looked up by its object name, so it must have been opened first, by
    // _show_tooth_menu or by Enter on a tooth.
    auto* menu = w.findChild<QMenu*>(QStringLiteral("tooth_menu"));
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
        if (a->text() == entry) {
            // The menu is closed before the entry acts, and neither it nor its actions are touched
            // after the trigger.
            menu->close();
            a->trigger();
            return;
        }
    ADD_FAILURE() << "no entry " << entry.toStdString();
}

// The tests work on a real ChartWindow and compare its tables as lists of text. Mouse input goes
// through click(), dialogs are answered by handlers, and wait_loaded() must come before anything
// that relies on the chart's contents.
class ChartUiTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        config::set_value("clinic_name", "Smile Dental Clinic");
        config::set_value("doctor_name", "Dr. Niran Kodali");
        pid = database::save_patient(Patient{.name = "Asha Rao", .dob = "1990-08-20", .sex = "Female"});
    }
    void TearDown() override {
        // A PDF may still be being written when the test body ends, so writing is finished before
        // the rest is taken down.
        document_output::wait_for_writes();
        // Closed windows are only marked for deletion, and that deletion waits for an event loop.
        // Sending the events here destroys them before the next test starts.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        calendar::testing::set_today(std::nullopt);
    }
    ToothWidget* tooth(ChartWindow& w, int t) { return w.chart->tooth(t); }
    // With a surface, clicks its centre. Without one, clicks six pixels from the tooth's outer
    // edge, the top for an upper tooth and the bottom for a lower one, which picks the tooth and
    // no surface.
    void click(ChartWindow& w, int t, std::optional<fdi::Surface> surface = std::nullopt,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ToothWidget* tw = tooth(w, t);
        const QPoint at = surface ? tw->centre_of(*surface).toPoint()
                                  : QPoint(tw->width() / 2, fdi::upper(t) ? 6 : tw->height() - 6);
        QTest::mouseClick(tw, Qt::LeftButton, mods, at);
    }
    // The window reads the patient's chart on a worker: waits until it is shown.
    static void wait_loaded(ChartWindow& w) {
        // As an ASSERT in a helper, a timeout ends only this function; the test itself carries on
        // with an unloaded window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w._loaded; }, 30000));
    }
    // The plan's statuses in table order.
    QStringList statuses(ChartWindow& w) { return column(w.plan_table, 5); }

    qint64 pid = 0;
};

}  // namespace

TEST_F(ChartUiTest, PatientFileOpensOneChartWindowPerPatient) {
    const qint64 other = database::save_patient(Patient{.name = "Ravi"});
    PatientScreen screen;
    screen.load_patient(pid);
    QPushButton* chart = button(&screen, QStringLiteral("Dental Chart\u2026"));
    QPushButton* receipt = button(&screen, QStringLiteral("Receipt\u2026"));
    ASSERT_TRUE(chart && receipt);
    // The layout has no name, so it is found by what it holds: indexOf() gives -1 for the layouts
    // that do not contain the Receipt button.
    QHBoxLayout* row = nullptr;
    for (auto* layout : receipt->parentWidget()->findChildren<QHBoxLayout*>())
        if (layout->indexOf(receipt) >= 0) row = layout;
    ASSERT_TRUE(row);
    EXPECT_EQ(row->indexOf(chart), row->count() - 1);  // at the end of the documents' row

    chart->click();
    ChartWindow* first = ChartWindow::find(pid);
    ASSERT_TRUE(first);
    wait_loaded(*first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Dental Chart \u2014 Asha Rao"));
    // The second click for the same patient must lead to the window already open; the pointer and
    // the number of child windows are both compared.
    chart->click();
    EXPECT_EQ(ChartWindow::find(pid), first);
    EXPECT_EQ(screen.findChildren<ChartWindow*>().size(), 1);  // raised, not made again

    // The same patient screen now holds another patient, and the button must follow it: a second
    // window appears and the first stays.
    screen.load_patient(other);
    chart->click();
    ChartWindow* second = ChartWindow::find(other);
    ASSERT_TRUE(second);
    wait_loaded(*second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Dental Chart \u2014 Ravi"));
    EXPECT_TRUE(second->alert_strip->isHidden());  // no alerts recorded

    // The patient's medical alerts head the window, read again when it is activated.
    alerts::PatientAlerts alerts;
    alerts.allergies = {{QStringLiteral("Penicillin"), QStringLiteral("Rash"), QString()}};
    // Written straight to the store, so the window learns of it only by reading again when it is
    // activated. The reading runs on a worker, hence the wait.
    alert_store::record(pid, alerts, QDate(2025, 5, 1), QStringLiteral("10:00"));
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->alert_strip->isHidden(); }, 30000));
    EXPECT_EQ(first->alert_strip->alerts_text(), QStringLiteral("Allergy: Penicillin"));
    // And what the medical history mentions, marked as the history's.
    Patient ravi = Patient::from_row(*database::get_patient(other));
    ravi.medical_history = QStringLiteral("Allergic to latex");
    database::save_patient(ravi);
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->alert_strip->isHidden(); }, 30000));
    EXPECT_EQ(second->alert_strip->alerts_text(), QStringLiteral("History: allergy to latex"));

    first->close();
    // Closing only schedules the deletion. Once it has run, find() must no longer return the
    // window, or a later click would get a dangling pointer.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChartWindow::find(pid), nullptr);
    delete second;
}

TEST_F(ChartUiTest, TheChartIsReachedByKeyboard) {
    ChartWindow w(pid);
    w.show();
    // Keys are sent to the application's focus widget, which is null while no window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    wait_loaded(w);
    // Every tooth is a named control, and the chart takes one stop of the Tab key.
    int tab_stops = 0;
    for (ToothWidget* t : w.chart->findChildren<ToothWidget*>()) {
        EXPECT_EQ(t->accessibleName(), QStringLiteral("Tooth %1").arg(t->tooth()));
        if (t->focusPolicy() & Qt::TabFocus) ++tab_stops;
    }
    EXPECT_EQ(tab_stops, 1);

    tooth(w, 18)->setFocus();
    // Sends the key to whichever widget has the focus and returns the tooth that has it
    // afterwards, or 0 if the focus is no longer on a tooth.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        auto* focused = qobject_cast<ToothWidget*>(QApplication::focusWidget());
        return focused ? focused->tooth() : 0;
    };
    // Seven steps to the right lead from 18 through 17, 16 and so on to 11; the eighth, checked
    // below, crosses to 21.
    for (int i = 0; i < 7; ++i) press(Qt::Key_Right);
    EXPECT_EQ(press(Qt::Key_Right), 21);  // across the midline
    EXPECT_EQ(press(Qt::Key_Down), 31);   // across the arches
    EXPECT_EQ(press(Qt::Key_Left), 41);
    EXPECT_EQ(press(Qt::Key_Up), 11);

    w.primary_teeth->setChecked(true);
    EXPECT_TRUE(tooth(w, 51)->isVisible());
    // With the primary teeth shown, the way down from 11 to 41 gains two stops, 51 and 81, where a
    // single step was enough before.
    EXPECT_EQ(press(Qt::Key_Down), 51);
    EXPECT_EQ(press(Qt::Key_Down), 81);
    EXPECT_EQ(press(Qt::Key_Down), 41);

    // Space picks, Ctrl+Space adds, Enter opens the tooth's menu.
    EXPECT_EQ(press(Qt::Key_Space), 41);
    // Up from 41 reaches 81, which Ctrl+Space adds to the selection. The selection lists 81 first
    // although it was picked second, so it follows the chart and not the clicks.
    press(Qt::Key_Up);
    press(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(w.chart->selection().teeth(), (std::vector<int>{81, 41}));
    EXPECT_TRUE(tooth(w, 81)->accessibleDescription().contains(QStringLiteral("selected")));
    // The menu acts on the whole selection: one choice of "Missing" gives a finding for each of
    // the two teeth.
    press(Qt::Key_Return);
    choose(w, QStringLiteral("Missing"));
    EXPECT_EQ(column(w.findings_table, 1), (QStringList{"41", "81"}));

    // Hiding the primary teeth drops them from what is picked, and the keyboard leaves them.
    w.primary_teeth->setChecked(false);
    EXPECT_EQ(w.chart->selection().teeth(), (std::vector<int>{41}));
    // The keyboard was on 81, which has just been hidden, so the current tooth has to move to one
    // that is still visible.
    EXPECT_EQ(w.chart->current(), 41);
}

TEST_F(ChartUiTest, FindingsColourTheChartAndAreEditedOrRemoved) {
    // A quick finding takes today's date, so the day is fixed for the date column to be
    // predictable.
    calendar::testing::set_today(QDate(2024, 7, 15));
    ChartWindow w(pid);
    w.show();
    wait_loaded(w);
    // A surface click picks the surface; Ctrl adds another; the quick finding lies on them.
    click(w, 36, fdi::Surface::Mesial);
    click(w, 36, fdi::Surface::Occlusal, Qt::ControlModifier);
    // The letters come together as "MO", the form in which the findings table shows them as well.
    EXPECT_EQ(w.chart->selection().surfaces(36), QStringLiteral("MO"));
    w._show_tooth_menu(QPoint());
    choose(w, QStringLiteral("Caries"));
    // A whole-tooth finding leaves the surfaces out.
    click(w, 11, fdi::Surface::Occlusal);
    w._show_tooth_menu(QPoint());
    choose(w, QStringLiteral("Crown"));
    EXPECT_EQ(column(w.findings_table, 0), (QStringList{"15-07-2024", "15-07-2024"}));
    // Tooth 11 stands above 36 although it was entered second. Later steps select by row number
    // and rely on this order.
    EXPECT_EQ(column(w.findings_table, 1), (QStringList{"11", "36"}));
    EXPECT_EQ(column(w.findings_table, 2), (QStringList{"", "MO"}));
    // Findings on surfaces are read out surface by surface, while a crown has no letter before it.
    // Only 11 is still selected, because the plain click on it replaced the earlier selection.
    EXPECT_EQ(tooth(w, 36)->accessibleDescription(), QStringLiteral("M: Caries; O: Caries"));
    EXPECT_EQ(tooth(w, 11)->accessibleDescription(), QStringLiteral("Crown; selected"));

    // "Add Finding…" through its dialog, with a note and an earlier date.
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& dialog = dynamic_cast<FindingDialog&>(d);
        // The surface clicked on tooth 16 must arrive in the dialog already ticked.
        EXPECT_TRUE(dialog.f_surfaces[std::size_t(fdi::Surface::Occlusal)]->isChecked());
        dialog.f_finding->setCurrentText(QStringLiteral("Attrition"));
        dialog.f_date->setText(QStringLiteral("01-07-2024"));
        dialog.f_note->setText(QStringLiteral("bruxism"));
        dialog._accept();
        return dialog.result();
    });
    click(w, 16, fdi::Surface::Occlusal);
    w._add_finding();
    // Dated 1 July, the new finding goes below the two of 15 July, although it was added last.
    EXPECT_EQ(column(w.findings_table, 3), (QStringList{"Crown", "Caries", "Attrition"}));
    EXPECT_EQ(column(w.findings_table, 4), (QStringList{"", "", "bruxism"}));

    // A date that does not read is refused in the dialog and nothing is stored.
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& dialog = dynamic_cast<FindingDialog&>(d);
        // Well formed but not a day of the calendar, so checking the pattern alone would let it
        // through.
        dialog.f_date->setText(QStringLiteral("31-02-2024"));
        dialog._accept();
        return dialog.result();
    });
    w._add_finding();
    EXPECT_EQ(messages(), (QStringList{"warning|Error|Enter the date as DD-MM-YYYY."}));
    EXPECT_EQ(w.findings_table->rowCount(), 3);
    // The refusal has been checked; emptying the record leaves only the two removal questions for
    // the last comparison.
    dialogs::testing::clear();

    // Editing the Caries finding of 36 into a filling of the occlusal surface alone.
    w.findings_table->selectRow(1);
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& dialog = dynamic_cast<FindingDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Finding"));
        dialog.f_finding->setCurrentText(QStringLiteral("Filled"));
        // The finding lay on M and O; with the mesial box cleared, O alone remains and the
        // description of 36 shrinks to it.
        dialog.f_surfaces[std::size_t(fdi::Surface::Mesial)]->setChecked(false);
        dialog._accept();
        return dialog.result();
    });
    button(&w, QStringLiteral("Edit Finding\u2026"))->click();
    EXPECT_EQ(tooth(w, 36)->accessibleDescription(), QStringLiteral("O: Filled"));

    // Removal asks first.
    w.findings_table->selectRow(0);
    // After "No" the row is still there and still selected, so the second click asks about the
    // same finding without selecting it again.
    dialogs::testing::queue_button(QMessageBox::No);
    button(&w, QStringLiteral("Remove Finding"))->click();
    EXPECT_EQ(w.findings_table->rowCount(), 3);
    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&w, QStringLiteral("Remove Finding"))->click();
    EXPECT_EQ(column(w.findings_table, 3), (QStringList{"Filled", "Attrition"}));
    EXPECT_EQ(messages(),
              (QStringList{"question|Remove Finding|Remove the finding \u201CCrown\u201D on tooth 11?",
                           "question|Remove Finding|Remove the finding \u201CCrown\u201D on tooth 11?"}));
}

TEST_F(ChartUiTest, ThePlanBecomesVisitsOfThePatientFile) {
    // Saved before the window opens, so that the plan dialog can offer these fees as estimates.
    price_list::save({{"Composite Filling", 1500}, {"Fixed Bridge", 27000}});
    PatientScreen screen;
    screen.load_patient(pid);
    button(&screen, QStringLiteral("Dental Chart\u2026"))->click();
    ChartWindow& w = *ChartWindow::find(pid);
    // The chart window is a child of the patient screen. Declared after the screen, this pointer
    // is destroyed first, and a deleted child leaves its parent, so it is not deleted twice.
    const std::unique_ptr<ChartWindow> owned(&w);
    wait_loaded(w);

    // One line per tooth with its surfaces; the price list's fee is the estimate.
    click(w, 36, fdi::Surface::Mesial);
    click(w, 36, fdi::Surface::Occlusal, Qt::ControlModifier);
    // Three clicks make a selection of two teeth: 36 with its two surfaces, and 26 without any.
    // The plan then gets one line for each tooth.
    click(w, 26, std::nullopt, Qt::ControlModifier);
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& dialog = dynamic_cast<PlanDialog&>(d);
        EXPECT_FALSE(dialog.f_bridge->isEnabled());  // 26 and 36 are in two arches
        dialog.f_procedure->setCurrentText(QStringLiteral("Composite Filling"));
        // Choosing the procedure fills in its fee at once; the handler types no amount here.
        EXPECT_EQ(dialog.f_estimate->text(), QStringLiteral("1500"));
        dialog._accept();
        return dialog.result();
    });
    w._plan_treatment();
    // A bridge: one line over the span, in stage 2, its estimate typed.
    click(w, 47);
    // Only the two ends of the bridge are picked. The line then covers the span 47 to 45, with 46
    // in between.
    click(w, 45, std::nullopt, Qt::ControlModifier);
    dialogs::testing::set_dialog_handler([](QDialog& d) {
        auto& dialog = dynamic_cast<PlanDialog&>(d);
        dialog.f_procedure->setCurrentText(QStringLiteral("Fixed Bridge"));
        dialog.f_bridge->setChecked(true);
        dialog.f_stage->setValue(2);
        // The amount typed replaces the fee of 27000 from the price list and counts for the whole
        // bridge, not per tooth.
        dialog.f_estimate->setText(QStringLiteral("126000"));
        dialog._accept();
        return dialog.result();
    });
    w._plan_treatment();
    // Teeth in chart order: the upper row first, left to right as the dentist faces the patient.
    EXPECT_EQ(column(w.plan_table, 1), (QStringList{"26", "36", "47\u201345"}));
    EXPECT_EQ(column(w.plan_table, 2), (QStringList{"", "MO", ""}));
    // Amounts are grouped in the Indian way, the last three digits and then pairs: 126000 reads
    // 1,26,000.
    EXPECT_EQ(column(w.plan_table, 4), (QStringList{"1,500", "1,500", "1,26,000"}));
    EXPECT_EQ(statuses(w), (QStringList{"Planned", "Planned", "Planned"}));
    // Stage 1 is two fillings of 1500, so 3000; with the bridge of 126000 in stage 2 the total is
    // 129000.
    EXPECT_EQ(w.lbl_stages->text(), QStringLiteral("Stage 1: \u20B9 3,000      Stage 2: \u20B9 1,26,000"));
    EXPECT_EQ(w.lbl_total->text(), QStringLiteral("Total Estimate: \u20B9 1,29,000"));

    // Mark Done only takes accepted lines.
    w.plan_table->selectRow(0);
    // The selected line is only planned, so Mark Done must stop with a notice before it asks or
    // stores anything.
    button(&w, QStringLiteral("Mark Done"))->click();
    EXPECT_EQ(messages(), (QStringList{"information|Mark Done|Select accepted plan lines first."}));
    dialogs::testing::clear();
    w.plan_table->selectAll();
    button(&w, QStringLiteral("Accept Selected"))->click();
    // Selecting a row need not undo selectAll() in a table with multiple selection, so the
    // selection is emptied first and Decline meets the first line only.
    w.plan_table->clearSelection();
    w.plan_table->selectRow(0);
    button(&w, QStringLiteral("Decline"))->click();
    EXPECT_EQ(statuses(w), (QStringList{"Declined", "Accepted", "Accepted"}));
    // A declined line no longer counts: 129000 less the filling of 1500 leaves 127500.
    EXPECT_EQ(w.lbl_total->text(), QStringLiteral("Total Estimate: \u20B9 1,27,500"));

    // The accepted lines become visits, shown at once in the patient file; each line is named.
    w.plan_table->selectAll();
    dialogs::testing::queue_choice(0);
    dialogs::testing::queue_choice(0);
    button(&w, QStringLiteral("Mark Done"))->click();
    EXPECT_EQ(messages(),
              (QStringList{
                  "question|Mark Done|Add a visit of \u20B9 1,500 today for Composite Filling 36?",
                  "question|Mark Done|Add a visit of \u20B9 1,26,000 today for Fixed Bridge 47\u201345?"}));
    EXPECT_EQ(shown()[0].buttons, (QStringList{"Add Visit", "Link to a Visit\u2026", "Cancel"}));
    EXPECT_EQ(statuses(w), (QStringList{"Declined", "Done", "Done"}));
    // The patient screen was not loaded again: marking lines done must bring its work table and
    // balance up to date by itself.
    ASSERT_EQ(screen.work_table->rowCount(), 2);
    EXPECT_EQ(column(screen.work_table, 2),
              (QStringList{"Composite Filling 36 (MO)", "Fixed Bridge 47\u201345"}));
    EXPECT_EQ(column(screen.work_table, 3), (QStringList{"1500", "126000"}));
    EXPECT_EQ(column(screen.work_table, 4), (QStringList{"", ""}));
    // The visits are charged at their estimates, 1500 and 126000, and nothing has been paid.
    EXPECT_EQ(screen.lbl_balance->text(), QStringLiteral("Balance: 127500"));

    // Deleting one of those visits in the patient file: its line is accepted again.
    screen.work_table->setCurrentCell(0, 0);
    dialogs::testing::queue_button(QMessageBox::Yes);
    // Deleting a visit changes the plan line that was tied to it, but the chart window still shows
    // its old reading at this point.
    screen._delete_record();
    // The chart window reads its plan again when the user comes back to it.
    screen.show();
    // The patient screen has to be the active window first, otherwise activating the chart window
    // would be no change and would start no reading.
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    w.activateWindow();
    const QStringList reread{"Declined", "Accepted", "Done"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return statuses(w) == reread; }, 30000))
        << statuses(w).join(",").toStdString();
}

// A treatment entered by hand is linked to its visit, charging nothing; a
// visit added by Mark Done finishes the day's booking and sets the recall.
TEST_F(ChartUiTest, MarkDoneLinksAVisitEnteredByHandOrAddsOne) {
    // Taken once and then fixed, so the visits, the booking and the recall all count from the same
    // day even if midnight passes during the test.
    const QDate today = QDate::currentDate();
    calendar::testing::set_today(today);
    const qint64 older = database::save_workdone(WorkDone{
        .patient_id = pid, .work_date = dates::to_iso(today.addDays(-9)), .notes = "Scaling", .fees = 300});
    // A visit of today with its own fee of 1000, which differs from the 6000 estimated for the
    // same treatment. The difference shows later whether linking charged anything.
    const qint64 by_hand = database::save_workdone(
        WorkDone{.patient_id = pid, .work_date = dates::to_iso(today), .notes = "RCT 36", .fees = 1000});
    const auto ids = database::add_plan_lines(
        {{.patient_id = pid, .tooth = 36, .procedure = "Root Canal Treatment", .estimate = 6000},
         {.patient_id = pid, .tooth = 48, .procedure = "Extraction", .estimate = 1200}});
    database::accept_plan_lines(ids);
    // Minute 600 is ten in the morning. The booking is there to be finished by the visit that Mark
    // Done adds at the end.
    const qint64 booking = appointments::save(
        Appointment{.patient_id = pid, .name = "Asha Rao", .date = today, .start = 600, .chair = 1});
    PatientScreen screen;
    screen.load_patient(pid);
    button(&screen, QStringLiteral("Dental Chart\u2026"))->click();
    ChartWindow& w = *ChartWindow::find(pid);
    const std::unique_ptr<ChartWindow> owned(&w);
    wait_loaded(w);

    w.plan_table->selectRow(0);
    // Choices are numbered as the question's buttons stand: 0 adds a visit, 1 links to one, 2
    // cancels.
    dialogs::testing::queue_choice(1);
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        auto& dialog = dynamic_cast<VisitLinkDialog&>(d);
        // Both visits are offered, though only one concerns tooth 36. The newest is preselected,
        // so the first check of chosen() comes before any row is clicked.
        EXPECT_EQ(column(dialog.table, 1), (QStringList{"RCT 36", "Scaling"}));  // newest first, chosen
        EXPECT_EQ(dialog.chosen(), by_hand);
        dialog.table->selectRow(1);
        EXPECT_EQ(dialog.chosen(), older);
        dialog.table->selectRow(0);
        button(&dialog, QStringLiteral("Link"))->click();
        // The click on "Link" has closed the dialog by now, so its result carries the acceptance
        // back to the window.
        return dialog.result();
    });
    button(&w, QStringLiteral("Mark Done"))->click();
    EXPECT_EQ(
        messages(),
        (QStringList{"question|Mark Done|Add a visit of \u20B9 6,000 today for Root Canal Treatment 36?"}));
    EXPECT_EQ(statuses(w), (QStringList{"Done", "Accepted"}));
    EXPECT_EQ(database::get_plan(pid)[0].workdone_id, by_hand);
    // Still the two visits entered by hand, so the balance stays at 300 + 1000 = 1300 and the 6000
    // estimated is not added.
    EXPECT_EQ(database::get_workdone(pid).size(), 2u);
    EXPECT_EQ(screen.lbl_balance->text(), QStringLiteral("Balance: 1300"));
    EXPECT_EQ(w.lbl_status->text(),
              QStringLiteral("Marked done: 1 line linked to its visit, nothing charged."));

    // Cancel, in the question or in the choice of a visit, changes nothing.
    w.plan_table->selectRow(1);
    // Two ways to back out: first at the question itself, then by choosing to link and leaving the
    // list of visits without a choice.
    dialogs::testing::queue_choice(2);
    button(&w, QStringLiteral("Mark Done"))->click();
    dialogs::testing::queue_choice(1);
    dialogs::testing::set_dialog_handler([](QDialog&) { return int(QDialog::Rejected); });
    button(&w, QStringLiteral("Mark Done"))->click();
    EXPECT_EQ(statuses(w), (QStringList{"Done", "Accepted"}));
    EXPECT_EQ(database::get_workdone(pid).size(), 2u);

    dialogs::testing::queue_choice(0);
    button(&w, QStringLiteral("Mark Done"))->click();
    EXPECT_EQ(statuses(w), (QStringList{"Done", "Done"}));
    // The added visit charges the extraction's estimate: 1300 + 1200 = 2500.
    EXPECT_EQ(screen.lbl_balance->text(), QStringLiteral("Balance: 2500"));
    EXPECT_EQ(appointments::get(booking)->status, appointment_status::DONE);
    // The recall is counted from the fixed day, six months ahead, and the hint beside it must show
    // as well.
    EXPECT_EQ(screen.h_recall->text(), dates::to_dmy(today.addMonths(6)));
    EXPECT_TRUE(screen._recall_hint->isVisibleTo(&screen));
}

// The surface under the pointer is not planned unless ticked; two surfaces picked one by one are.
TEST_F(ChartUiTest, APlanLineCarriesASurfaceOnlyWhenChosen) {
    ChartWindow w(pid);
    wait_loaded(w);
    // Plans one treatment for the current selection. With tick it flips the surfaces box rather
    // than setting it, so each call also shows which state the box started in.
    const auto plan = [&](bool tick) {
        dialogs::testing::set_dialog_handler([tick](QDialog& d) {
            auto& dialog = dynamic_cast<PlanDialog&>(d);
            // Asked relative to the dialog, because isVisible() would be false for a dialog that
            // is never put on the screen.
            EXPECT_TRUE(dialog.f_surfaces->isVisibleTo(&dialog));
            if (tick) dialog.f_surfaces->setChecked(!dialog.f_surfaces->isChecked());
            dialog.f_procedure->setCurrentText(QStringLiteral("Root Canal Treatment"));
            dialog._accept();
            return dialog.result();
        });
        w._plan_treatment();
    };
    // A single click on a surface leaves the box unticked, so 36 is planned without one; flipped
    // for 46 it gives "B". Two surfaces picked for 37 start with the box ticked, and "MO" is kept
    // untouched.
    click(w, 36, fdi::Surface::Buccal);
    plan(false);
    click(w, 46, fdi::Surface::Buccal);
    plan(true);
    click(w, 37, fdi::Surface::Mesial);
    click(w, 37, fdi::Surface::Occlusal, Qt::ControlModifier);
    plan(false);
    // Separate plans stay in the order they were made; in chart order 46 would come before 36.
    EXPECT_EQ(column(w.plan_table, 1), (QStringList{"36", "46", "37"}));
    EXPECT_EQ(column(w.plan_table, 2), (QStringList{"", "B", "MO"}));
}

TEST_F(ChartUiTest, AFailedMarkDoneShowsErrorAndChangesNothing) {
    const auto ids = database::add_plan_lines(
        {{.patient_id = pid, .tooth = 36, .procedure = "Root Canal Treatment", .estimate = 6000},
         {.patient_id = pid, .tooth = 48, .procedure = "Extraction", .estimate = 1200}});
    database::accept_plan_lines(ids);
    ChartWindow w(pid);
    wait_loaded(w);
    // The trigger makes the store refuse the second visit only, the extraction, after the one for
    // the root canal has gone in. A temporary trigger belongs to its database connection, so this
    // works because the window writes over the same one.
    database::with_session([](database::Session& s) {
        s.exec_raw(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON workdone WHEN NEW.notes LIKE 'Extraction%'"
            " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    w.plan_table->selectAll();
    // Both questions are answered with "Add Visit", so the third message is the error.
    dialogs::testing::queue_choice(0);
    dialogs::testing::queue_choice(0);
    button(&w, QStringLiteral("Mark Done"))->click();
    ASSERT_EQ(messages().size(), 3);
    EXPECT_TRUE(messages()[2].startsWith("warning|Error|the disk is full")) << messages()[2].toStdString();
    // Both visits belong to one transaction: the failure of the second must also undo the first,
    // and both lines stay accepted.
    EXPECT_TRUE(database::get_workdone(pid).empty());
    EXPECT_EQ(statuses(w), (QStringList{"Accepted", "Accepted"}));
}

TEST_F(ChartUiTest, PriceListIsSavedOnlyWhenChanged) {
    // The whole configuration file is kept as text, so that any rewriting of it by a save without
    // changes would show.
    const std::string first_run = env.read_file("tuskvale_config.json");
    PriceListDialog unchanged;
    EXPECT_EQ(unchanged.table->rowCount(), 20);
    EXPECT_EQ(unchanged.table->item(0, 0)->text(), QStringLiteral("Consultation"));
    EXPECT_EQ(unchanged.valid_days->value(), 30);
    unchanged._save();
    EXPECT_EQ(env.read_file("tuskvale_config.json"), first_run);

    PriceListDialog d;
    d.table->item(0, 1)->setText(QStringLiteral("abc"));
    // The refused save keeps what was typed, and the same dialog is corrected and saved further
    // down.
    d._save();
    EXPECT_EQ(messages(), (QStringList{"warning|Error|The fee of Consultation must be a number."}));
    EXPECT_EQ(env.read_file("tuskvale_config.json"), first_run);
    d.table->item(0, 1)->setText(QStringLiteral("300"));
    d._add_row();
    // The list starts with 20 procedures in rows 0 to 19, so the added row is number 20 and the
    // saved list holds 21.
    d.table->item(20, 0)->setText(QStringLiteral("Inlay"));
    d.table->item(20, 1)->setText(QStringLiteral("4500"));
    d.valid_days->setValue(60);
    d._save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(price_list::fee_of(QStringLiteral("Consultation")), 300);
    EXPECT_EQ(price_list::fee_of(QStringLiteral("Inlay")), 4500);
    EXPECT_EQ(price_list::procedures().size(), 21u);
    EXPECT_EQ(price_list::valid_days(), 60);
}

TEST_F(ChartUiTest, EstimatePdfReadsBack) {
    calendar::testing::set_today(QDate(2024, 7, 15));
    const auto ids = database::add_plan_lines({
        {.patient_id = pid,
         .stage = 1,
         .tooth = 36,
         .surfaces = "MO",
         .procedure = "Composite Filling",
         .estimate = 1500},
        {.patient_id = pid, .stage = 1, .tooth = 48, .procedure = "Extraction", .estimate = 900},
        {.patient_id = pid,
         .stage = 2,
         .tooth = 13,
         .tooth_last = 23,
         .procedure = "Fixed Bridge",
         .estimate = 112000},
    });
    // The declined line stays in the plan but must reach neither the printed lines nor the total:
    // 1500 + 112000 = 113500, without the 900 for the extraction.
    database::decline_plan_lines({ids[1]});
    ChartWindow w(pid);
    wait_loaded(w);

    const QString pdf = env.path("estimate.pdf");
    dialogs::testing::queue_file(pdf);
    button(&w, QStringLiteral("Save as PDF\u2026"))->click();
    // The first box shown is the question for a file, with the suggested name in its text. Only
    // the end is compared, as a folder may stand before it.
    EXPECT_TRUE(shown().at(0).text.endsWith(QStringLiteral("Estimate 0001 15-07-2024.pdf")))
        << shown().at(0).text.toStdString();
    // The file is written in the background, so the status line is awaited before the PDF is
    // opened; reading earlier could find it missing or half written.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.lbl_status->text() == "Saved as " + QDir::toNativeSeparators(pdf); }, 30000))
        << w.lbl_status->text().toStdString();
    const QString text = pdf_text(pdf);
    for (const char* part :
         {"Smile Dental Clinic", "Treatment Estimate", "Name: Asha Rao", "Date: 15-07-2024", "Stage 1",
          "36 (MO) Composite Filling 1,500", "Stage 2", "13\u201323 Fixed Bridge 1,12,000",
          "Total Estimate: \u20B9 1,13,500", "Rupees One Lakh Thirteen Thousand Five Hundred Only",
          "This estimate is valid for 30 days.", "Patient's signature", "Doctor's signature"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Extraction")));  // declined

    // A plan with nothing to estimate says so instead.
    database::decline_plan_lines({ids[0], ids[2]});
    // The lines were declined in the store and not in the window, so its plan has to be read again
    // before printing.
    w._load_plan();
    dialogs::testing::clear();
    button(&w, QStringLiteral("Print Estimate\u2026"))->click();
    EXPECT_EQ(messages(), (QStringList{"information|Print Estimate|The plan has no lines to estimate."}));
}

// The window reads again on every activation; closing the box that reports a
// failed reading activates it too, and must not read (and fail) again.
TEST_F(ChartUiTest, AFailedReadingIsReportedOnce) {
    ChartWindow w(pid);
    // A second window, so that the activation can be taken away from the chart and given back.
    QWidget elsewhere;
    w.show();
    elsewhere.show();
    wait_loaded(w);
    // Removes the patient while the window is open, which makes its next reading fail.
    database::with_session(
        [&](database::Session& s) { s.write("DELETE FROM patients WHERE id = ?", {pid}); });
    // Waits until the window really is active and then a little longer, so the result of a reading
    // begun by the activation can arrive before the next step.
    const auto activate = [](QWidget& window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::qWait(50);  // a reading started now has time to come back
    };
    // Counts boxes by their title, so other messages do not disturb the checks for exactly one and
    // then two reports.
    const auto errors = [] {
        return std::count_if(shown().begin(), shown().end(),
                             [](const auto& m) { return m.title == "Error"; });
    };
    activate(elsewhere);
    activate(w);  // the user comes back: read, failed, reported
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors() == 1; }, 30000));
    EXPECT_EQ(shown().back().text, QStringLiteral("The patient is no longer in the register."));
    activate(elsewhere);
    activate(w);  // brought back by closing the report
    // An unwanted second reading would need time to come back and fail; the wait gives it that, so
    // the count of one means something.
    QTest::qWait(200);
    EXPECT_EQ(errors(), 1);
    // The activation after a report is skipped once only. This later return must read again, and
    // with the patient still gone it reports a second error.
    activate(elsewhere);
    activate(w);  // the user comes back later: read again
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors() == 2; }, 30000));
}

// A reading handed back while "Remove Finding" asks replaces the findings the
// question was about; the answer removes the finding asked about, by its id.
TEST_F(ChartUiTest, RemoveFindingRemovesTheFindingAskedAboutWhateverArrivesMeanwhile) {
    database::add_findings(
        {Finding{.patient_id = pid, .found_date = "2024-07-01", .tooth = 11, .finding = "Crown"},
         Finding{.patient_id = pid, .found_date = "2024-07-02", .tooth = 36, .finding = "Caries"}});
    ChartWindow w(pid);
    w.show();
    wait_loaded(w);
    ASSERT_EQ(column(w.findings_table, 3), (QStringList{"Caries", "Crown"}));  // the latest first
    w.findings_table->selectRow(0);
    // Runs while the question is open, before its answer is used, and lets other boxes pass. This
    // is how a reading can arrive in the middle of Remove Finding.
    dialogs::testing::set_message_handler([&](const dialogs::testing::Shown& box) {
        if (box.title != QStringLiteral("Remove Finding")) return;
        // Another desk adds a finding; this window's reading of the chart comes back.
        database::add_findings(
            {Finding{.patient_id = pid, .found_date = "2024-07-03", .tooth = 21, .finding = "Fractured"}});
        // The counter moves as soon as _load() starts a reading, so comparing it proves that one
        // is under way before the wait for its three rows.
        const quint64 before = w._findings_read;
        w._load();
        ASSERT_NE(w._findings_read, before);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.findings_table->rowCount() == 3; }, 30000));
    });
    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&w, QStringLiteral("Remove Finding"))->click();
    // The handler refers to the local window, so it is taken out while that window still exists.
    dialogs::testing::set_message_handler(nullptr);
    // After the reading, row 0 holds the new "Fractured" and "Caries" has moved to row 1. Removing
    // by row would have deleted the wrong finding.
    EXPECT_EQ(column(w.findings_table, 3), (QStringList{"Fractured", "Crown"}));
    EXPECT_EQ(messages(),
              QStringList{"question|Remove Finding|Remove the finding \u201CCaries\u201D on tooth 36?"});
}

TEST_F(ChartUiTest, TheHeaderShowsTheNameAsItIsWritten) {
    // A name with tags and an ampersand: a label left to detect the format itself would take this
    // for rich text and show a bold name without the tags.
    const qint64 odd = database::save_patient(Patient{.name = "<b>Ravi</b> & Sons"});
    ChartWindow w(odd);
    w.show();
    wait_loaded(w);
    EXPECT_EQ(w.lbl_patient->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.lbl_patient->text().startsWith(QStringLiteral("<b>Ravi</b> & Sons")));
}
