// Two desks on the screens: the editors save only what their user changed
// and, refused, show the record as it stands; the open views read again when
// what they show changes, keeping what their user is typing. "The other
// desk" is a store call, heard as this program's own change on the file and
// on the server alike.

#include "core/alerts/alert_store.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/dates.h"
#include "core/patients/merge.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/chart/chart_window.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/alerts_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/reports_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// Flattens each dialog shown since the last clear() into "kind|title|text", so one comparison
// checks all three parts, and an empty list means that no dialog came up.
QStringList messages() {
    QStringList out;
    for (const auto& m : dialogs::testing::shown()) out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

// An id with no stored patient gives an empty Row rather than an error, so a test calling this
// must use an id it has saved.
Row stored_patient(qint64 id) {
    return database::get_patient(id).value_or(Row());
}

// The other desk's header save: these fields over the patient as stored now.
void other_desk_saves(qint64 id, std::initializer_list<std::pair<const char*, QString>> fields,
                      std::optional<recalls::Recall> recall = {}) {
    // The record is read here, just before the save, so this edit starts from what is stored and
    // is accepted. The view under test loaded earlier and is the one left holding an older record.
    const Row shown = stored_patient(id);
    edits::Edit edit("patients", id, shown);
    for (const auto& [column, value] : fields) edit.set(QLatin1String(column), value);
    const recalls::Recall was = recalls::of(id);
    // Without a recall argument the same value goes in as both old and new, so the save leaves the
    // recall as it was.
    recalls::save_header(edit, was, recall.value_or(was));
}

// Matches the button's exact text among all nested children. A miss is recorded as a failure
// without ending the test, and the caller then gets null.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Each test starts from one stored patient and an empty list of dialogs.
class DeskViewsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The list of shown dialogs is shared by the whole program, so messages from an earlier
        // test must be dropped before this one compares the full list.
        dialogs::testing::clear();
        // The history "None" and the status "Open" are the starting values that later checks use
        // to tell an old or reloaded field from a changed one.
        patient_ = database::save_patient(
            Patient{.name = "Asha", .mobile = "9876543210", .medical_history = "None", .status = "Open"});
    }
    qint64 patient_ = 0;
};

TEST_F(DeskViewsTest, TheFileHearsTheOtherDeskAndItsSaveKeepsWhatItDidNotChange) {
    PatientScreen screen;
    screen.load_patient(patient_);
    screen.show();
    screen.h_mobile->setText("9123456789");  // being typed here

    const recalls::Recall recall{QDate(2027, 6, 1), "Scaling"};
    // This touches the history and the recall but not the mobile number, so the two desks change
    // different fields and both sets of changes can be stored.
    other_desk_saves(patient_, {{"medical_history", "Allergic to penicillin; on warfarin"}}, recall);
    // The fields not being changed show the other desk's; the one being typed keeps its text.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return screen.h_history->text() == "Allergic to penicillin; on warfarin"; }, 2000));
    // The recall date 2027-06-01 is shown with the day first.
    EXPECT_EQ(screen.h_recall->text(), "01-06-2027");
    EXPECT_EQ(screen.h_mobile->text(), "9123456789");

    screen.h_status->setCurrentText("Closed");
    // Called without run_guarded because no refusal is expected here. The edit carries two
    // changes, the mobile number typed before the other desk's save and the status set after it.
    screen._save_header_changes();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    const Row p = stored_patient(patient_);
    EXPECT_EQ(p.text("medical_history"), "Allergic to penicillin; on warfarin");
    EXPECT_EQ(p.text("mobile"), "9123456789");
    EXPECT_EQ(p.text("status"), "Closed");
    // Had the screen written back the recall it first loaded, the other desk's new one would be
    // lost here.
    EXPECT_EQ(recalls::of(patient_), recall);
}

TEST_F(DeskViewsTest, AHeaderSaveOverTheOtherDesksChangeIsRefusedAndTheFileReadsAgain) {
    PatientScreen screen;
    screen.load_patient(patient_);
    screen.h_mobile->setText("9000000001");
    screen.h_history->setText("Diabetic");
    // Both desks now have a new mobile number in place of 9876543210. The screen is not shown and
    // no events run before its save, so it still works from the record it loaded.
    other_desk_saves(patient_, {{"mobile", "9000000002"}});

    // A refused save leaves _save_header_changes as an error, and run_guarded turns it into the
    // warning compared below.
    actions::run_guarded(&screen, [&] { screen._save_header_changes(); });
    EXPECT_EQ(messages(), QStringList{"warning|Error|This patient's file was changed at another desk. It has "
                                      "been reloaded."});
    EXPECT_EQ(screen.h_mobile->text(), "9000000002");
    // The refusal covers the whole header: the history had no conflict of its own, yet the typed
    // "Diabetic" is dropped for the stored "None".
    EXPECT_EQ(screen.h_history->text(), "None");
    EXPECT_EQ(stored_patient(patient_).text("medical_history"), "None");

    // Over what it shows now, the next save is stored.
    dialogs::testing::clear();
    // The reload gave the screen a new starting record, so the same text that was refused above
    // now goes through.
    screen.h_history->setText("Diabetic");
    actions::run_guarded(&screen, [&] { screen._save_header_changes(); });
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(stored_patient(patient_).text("medical_history"), "Diabetic");
}

TEST_F(DeskViewsTest, AVisitToAFileMergedAwayAtAnotherDeskIsRefusedAndTheFileReadsAgain) {
    // The second file has the same name and, apart from the space, the same mobile number.
    const qint64 kept = database::save_patient(Patient{.name = "Asha", .mobile = "98765 43210"});
    PatientScreen screen;
    screen.load_patient(patient_);
    // Pins the status before the merge, so that "Closed" at the end can only come from a fresh
    // read.
    ASSERT_EQ(screen.h_status->currentText(), "Open");
    // The first file is the one closed and the second is the one that stays, as the message
    // checked below shows.
    patient_merge::merge(patient_, kept);  // at the other desk
    screen.new_notes->setText("Scaling");
    screen.new_fees->setText("300");

    actions::run_guarded(&screen, [&] { screen._add_record(); });
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral("warning|Error|This file was merged into Asha, OPD %1. Add "
                                         "the visit in that file.")
                              .arg(stored_patient(kept).text("opd_no"))});
    // The visit is stored in neither file: it is not moved to the kept one on the user's behalf.
    EXPECT_TRUE(database::get_workdone(patient_).empty());
    EXPECT_TRUE(database::get_workdone(kept).empty());
    EXPECT_EQ(screen.h_status->currentText(), "Closed");  // read again at once
    EXPECT_EQ(screen.new_notes->text(), "Scaling");       // what was typed is kept
}

TEST_F(DeskViewsTest, AlertsSavedOverAnAllergyRecordedElsewhereAreRefusedAndShowIt) {
    AlertsDialog dialog(patient_, "Asha");
    dialog.show();
    alerts::PatientAlerts penicillin;
    penicillin.allergies.push_back({"Penicillin", "Rash", "Severe"});
    // The third argument is the record this writer has seen. Passing the current one gets the
    // change accepted, while the dialog, opened before it, still holds the earlier one.
    alert_store::record_over(patient_, penicillin, alert_store::shown(patient_).record, calendar::today(),
                             "10:00");

    // The user ticks a condition while the other desk added an allergy. Though these don't
    // overlap, the save is refused, because the alerts are checked as one record and not field by
    // field.
    dialog.condition_boxes.front().second->setChecked(true);
    // click() runs the save before it returns, so the message can be checked at once without a
    // wait.
    button(&dialog, "Save")->click();
    EXPECT_EQ(messages(),
              QStringList{"warning|Error|These alerts were changed at another desk. It has been reloaded."});
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialog.allergy_table->rowCount(), 1);
    EXPECT_EQ(dialog.allergy_table->item(0, AlertsDialog::SubstanceCol)->text(), "Penicillin");
    // The tick made here is gone after the reload and has to be set again over the new record.
    EXPECT_FALSE(dialog.condition_boxes.front().second->isChecked());
    EXPECT_EQ(alert_store::current(patient_).allergies, penicillin.allergies);
}

TEST_F(DeskViewsTest, AnAppointmentDialogKeepsTheOtherDesksMoveOrShowsItsChange) {
    Appointment a;
    a.patient_id = patient_;
    a.name = "Asha";
    a.date = QDate(2026, 3, 2);
    // Start times are minutes from midnight: 9 * 60 = 540 is 09:00, and the later move to 11 * 60
    // = 660 is 11:00.
    a.start = 9 * 60;
    a.chair = 1;
    const qint64 id = appointments::save(a);
    // Read back after saving, so that the dialog and the other desk both start from the
    // appointment as stored.
    const Appointment shown = *appointments::get(id);

    {
        AppointmentDialog dialog(shown);
        Appointment moved = shown;  // the other desk moves it meanwhile
        moved.start = 11 * 60;
        appointments::save_over(shown, moved);
        dialog.f_reason->setText("Filling");
        // Only the reason differs from what the dialog was opened with, so only that is written
        // and the start of 660 stays.
        dialog._save();
        EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
        EXPECT_EQ(appointments::get(id)->start, 11 * 60);
        EXPECT_EQ(appointments::get(id)->reason, "Filling");
    }
    {
        // The first case changed the appointment, so this one needs a fresh copy for both sides to
        // start from.
        const Appointment now = *appointments::get(id);
        AppointmentDialog dialog(now);
        Appointment other = now;
        other.reason = "Extraction";
        // Now both desks change the same field, the reason, and the dialog's save has to be
        // refused.
        appointments::save_over(now, other);
        dialog.f_reason->setText("Scaling");
        actions::run_guarded(&dialog, [&] { dialog._save(); });
        EXPECT_EQ(messages(),
                  QStringList{"warning|Error|This appointment was changed at another desk. It has been "
                              "reloaded."});
        EXPECT_EQ(dialog.f_reason->text(), "Extraction");
        EXPECT_EQ(appointments::get(id)->reason, "Extraction");
    }
}

TEST_F(DeskViewsTest, APrescriptionHearsTheOtherDeskAndIsRefusedOverItsLines) {
    const qint64 visit = database::save_workdone(WorkDone{.patient_id = patient_, .work_date = "2026-03-02"});
    Row visit_row;
    // The patient has just this one visit, so the loop ends with its row.
    for (const Row& v : database::get_workdone(patient_)) visit_row = v;
    PrescriptionDialog dialog(stored_patient(patient_), visit_row);
    dialog.show();

    // Untouched, it shows the other desk's lines and alerts.
    const PrescriptionLines other = {{"Paracetamol 500 mg", "1 tab", "TDS", "5"}};
    // The last argument is the set of lines the writer saw before, here empty because the visit
    // has none yet.
    database::save_prescription_lines(visit, other, {});
    alerts::PatientAlerts penicillin;
    penicillin.allergies.push_back({"Penicillin", "Rash", "Severe"});
    // The 0 stands for no earlier alerts record, which holds for this new patient.
    alert_store::record_over(patient_, penicillin, 0, calendar::today(), "10:00");
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog._table_lines() == other; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog._alerts.allergies == penicillin.allergies; }, 2000));
    EXPECT_EQ(dialog.alert_strip->alerts_text(), "Allergy: Penicillin");

    // Written over lines the other desk has replaced since, the save is refused and shows them.
    dialog.lines_table->item(1, PrescriptionDialog::MedicineCol)->setText("Ibuprofen 400 mg");
    const PrescriptionLines replaced = {{"Metronidazole 400 mg", "1 tab", "BD", "3"}};
    // Saved over the lines now stored, so it is accepted. No events run between this and the
    // click, so the dialog still counts on the earlier lines.
    database::save_prescription_lines(visit, replaced, other);
    button(&dialog, "Save")->click();
    EXPECT_EQ(messages(),
              QStringList{"warning|Error|This prescription was changed at another desk. It has been "
                          "reloaded."});
    EXPECT_EQ(dialog._table_lines(), replaced);
    EXPECT_EQ(database::get_prescription_lines(visit), replaced);
}

// The views that are open beside the file read again on a change.
TEST_F(DeskViewsTest, TheRecallListAndTheReportInViewReadAgain) {
    const QDate today = calendar::today();
    RecallDialog recall_list;
    recall_list.show();
    // The list loads in the background. Without this wait, the 0 rows checked next could just mean
    // that loading had not finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recall_list._busy(); }, 5000));
    EXPECT_EQ(recall_list.model->rowCount(), 0);
    // No header fields are changed, only the recall, and it is due today so that it falls within
    // the list.
    other_desk_saves(patient_, {}, recalls::Recall{today, "Check-up"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return recall_list.model->rowCount() == 1; }, 2000));

    ReportDialog reports;
    reports.show();
    // Text in the browser shows that the first report is done, so the name missing from it means
    // no visit that day rather than an unfinished report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.daily_browser->toPlainText().isEmpty(); }, 5000));
    EXPECT_FALSE(reports.daily_browser->toPlainText().contains("Asha"));
    database::save_workdone(WorkDone{.patient_id = patient_,
                                     .work_date = dates::to_iso(reports.daily_date->date()),
                                     .work_time = "10:00",
                                     .notes = "Scaling",
                                     .fees = 500});
    EXPECT_TRUE(QTest::qWaitFor([&] { return reports.daily_browser->toPlainText().contains("Asha"); }, 2000));
}

// The alert strip, hidden while it has nothing to show, and the chart window beside the file.
TEST_F(DeskViewsTest, TheAlertStripAndTheChartHearTheOtherDesk) {
    PatientScreen screen;
    screen.load_patient(patient_);
    screen.show();
    EXPECT_TRUE(screen.alert_strip->alerts_text().isEmpty());
    alerts::PatientAlerts penicillin;
    penicillin.allergies.push_back({"Penicillin", "Rash", "Severe"});
    alert_store::record_over(patient_, penicillin, 0, calendar::today(), "10:00");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screen.alert_strip->alerts_text() == "Allergy: Penicillin"; }, 2000));

    ChartWindow chart(patient_);
    chart.show();
    // The findings are added only after the first load, so the row that appears later must come
    // from a second read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart._loaded; }, 5000));
    EXPECT_EQ(chart.findings_table->rowCount(), 0);
    database::add_findings(
        {{.patient_id = patient_, .found_date = "2026-03-02", .tooth = 36, .finding = "Caries"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart.findings_table->rowCount() == 1; }, 2000));
}

// Under a question of another window, a view holds what the question asks
// about: it reads once the question has closed.
TEST_F(DeskViewsTest, AViewUnderAQuestionReadsOnceItHasClosed) {
    PatientScreen screen;
    screen.load_patient(patient_);
    screen.show();
    QDialog question;
    question.setWindowModality(Qt::ApplicationModal);
    // show() is used rather than exec(), which would hold the test here until the question closed.
    question.show();
    other_desk_saves(patient_, {{"medical_history", "Asthma"}});
    // Events run during this wait, so the screen has time to hear the change. The old text checked
    // next shows that it held back, not that the news was late.
    QTest::qWait(700);
    EXPECT_EQ(screen.h_history->text(), "None");
    question.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.h_history->text() == "Asthma"; }, 2000));
}

// A file not shown when the change came reads it when it is shown again.
TEST_F(DeskViewsTest, AViewNotShownReadsWhenItIsShownAgain) {
    PatientScreen screen;
    screen.load_patient(patient_);
    screen.show();
    screen.hide();
    other_desk_saves(patient_, {{"medical_history", "Asthma"}});
    QTest::qWait(400);  // the change is told while the file is not shown
    // Still the text loaded at the start: the hidden screen has not read the record again.
    EXPECT_EQ(screen.h_history->text(), "None");
    screen.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.h_history->text() == "Asthma"; }, 2000));
}

}  // namespace
