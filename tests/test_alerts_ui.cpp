// Medical alerts on screen: the strip of the patient file, the alerts dialog
// behind "Alerts…", and the allergy warning of the prescription dialog.
#include "core/alerts/alert_store.h"
#include "core/alerts/allowances.h"
#include "core/alerts/medicine_names.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/documents/document_settings.h"
#include "core/documents/prescriptions.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/documents/letterhead_dialog.h"
#include "ui/documents/medicine_names_dialog.h"
#include "ui/documents/prescription_dialog.h"
#include "ui/screens/alert_strip.h"
#include "ui/screens/alerts_dialog.h"
#include "ui/screens/patient_screen.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

// Works the patient file, the alerts dialog and the prescription dialog over one stored patient
// with one visit, and checks the strip, the questions asked and what is stored. The fixture fixes
// the day at 1 June 2025, so that review dates can be judged to the day. Questions take their
// answers from a queue filled beforehand and fall to the default button when it is empty; whole
// dialogs are played by a handler set before the click that opens them. Printing a prescription
// line as its four texts makes a failed comparison readable.
static void PrintTo(const PrescriptionLine& l, std::ostream* os) {
    *os << "{" << l.medicine.toStdString() << "|" << l.dosage.toStdString() << "|"
        << l.frequency.toStdString() << "|" << l.days.toStdString() << "}";
}

namespace {

using dialogs::testing::shown;

// Gives the raw bytes, so a test can show that a save wrote nothing at all. A file that cannot be
// opened reads as empty.
QByteArray config_text() {
    QFile file(config::_config_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds a button by its exact text and reports a missing one by name. The null it then returns is
// not checked by the callers, so the recorded failure is what explains the crash that follows.
QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Joins kind, title and text of each message, so one comparison checks the wording, the number and
// the order of the questions.
QStringList messages() {
    QStringList out;
    for (const auto& m : shown()) out << m.kind + "|" + m.title + "|" + m.text;
    return out;
}

const QString WARNING = QStringLiteral(
    "warning|Allergy Warning|Asha Rao is allergic to Penicillin (Anaphylaxis). Amoxicillin 500 mg belongs to "
    "penicillins. Prescribe anyway?");

// Keeps the patient and visit ids that the tests share. The visit matters for the strip too: a
// patient with visits and no review gets the review line, while one without visits gets none.
class AlertsUiTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        calendar::testing::set_today(QDate(2025, 6, 1));
        pid = database::save_patient(Patient{.name = "Asha Rao"});
        visit = database::save_workdone(WorkDone{.patient_id = pid, .work_date = "2025-05-20"});
    }
    // Gives up the fixed day, so that tests outside this class do not run on 1 June 2025.
    void TearDown() override { calendar::testing::set_today(std::nullopt); }

    // Penicillin allergy and blood thinners, reviewed on `day`.
    void record_penicillin(const QDate& day = QDate(2025, 5, 1)) {
        // Stores a whole record for the given day. A second call adds a newer record and does not
        // edit the first, so a test can move the review date by calling it again.
        alerts::PatientAlerts a;
        a.conditions = {QStringLiteral("blood_thinners")};
        a.allergies = {
            {QStringLiteral("Penicillin"), QStringLiteral("Anaphylaxis"), QStringLiteral("Severe")}};
        alert_store::record(pid, a, day, QStringLiteral("10:00"));
    }
    // Reads the visit afresh for each dialog. front() needs at least one visit, which SetUp has
    // stored.
    Row visit_row() const { return database::get_workdone(pid).front(); }
    void write_medicine(PrescriptionDialog& d, int row, const QString& medicine) {
        // The row must already exist. The dialog keeps an empty row below the written ones, so a
        // test can write to the row after the last line.
        d.lines_table->item(row, PrescriptionDialog::MedicineCol)->setText(medicine);
        QCoreApplication::processEvents();  // the question follows the edit
    }

    qint64 pid = 0;
    qint64 visit = 0;
};

}  // namespace

// Loads patients one after another into the same screen, since the strip is reused and must not
// carry anything over from one file to the next.
TEST_F(AlertsUiTest, PatientFileStripShowsAlertsAndTheReviewLineWhenDue) {
    const qint64 fresh = database::save_patient(Patient{.name = "Ravi"});
    PatientScreen screen;

    screen.load_patient(fresh);  // no alerts, no visits: nothing to show
    EXPECT_TRUE(screen.alert_strip->isHidden());

    screen.load_patient(pid);  // visits but never reviewed: the quiet line alone
    EXPECT_FALSE(screen.alert_strip->isHidden());
    EXPECT_EQ(screen.alert_strip->alerts_text(), "");
    EXPECT_EQ(screen.alert_strip->review_text(), "Medical history never reviewed");

    // One day more than twelve months before 1 June 2025, so the review is due. The record of 1
    // June 2024 further down lies exactly on the limit and is not.
    record_penicillin(QDate(2024, 5, 31));
    screen.load_patient(pid);
    EXPECT_EQ(screen.alert_strip->alerts_text(), "Blood thinners \u00B7 Allergy: Penicillin");
    EXPECT_EQ(screen.alert_strip->lbl_alerts->text(), "Blood thinners \u00B7 Allergy: Penicillin");
    EXPECT_EQ(screen.alert_strip->review_text(), "Medical history last reviewed 31-05-2024");

    record_penicillin(QDate(2024, 6, 1));  // exactly twelve months ago: not due yet
    screen.load_patient(pid);
    EXPECT_EQ(screen.alert_strip->review_text(), "");
    EXPECT_FALSE(screen.alert_strip->isHidden());

    // The next patient's file never shows this one's alerts, even when they cannot be read.
    screen.load_patient(fresh);
    EXPECT_TRUE(screen.alert_strip->isHidden());
    screen.load_patient(pid);
    // Renaming the table makes the next reading of alerts throw while the first patient's alerts
    // are still on the strip.
    database::with_session(
        [](database::Session& s) { s.exec_raw("ALTER TABLE alert_records RENAME TO alert_records_gone"); });
    // The strip has to be emptied before the new patient's alerts are read. Emptied afterwards,
    // the exception would leave one patient's allergy standing over another's file.
    EXPECT_THROW(screen.load_patient(fresh), std::exception);
    EXPECT_TRUE(screen.alert_strip->isHidden());
    EXPECT_EQ(screen.alert_strip->alerts_text(), "");
    EXPECT_TRUE(shown().empty());
}

// Plays a user at the dialog: ticks a condition, types another, adds an allergy and saves. The
// title and the review date are copied out, to be checked once the dialog is done. The rest is
// read back from the store and the strip.
TEST_F(AlertsUiTest, AlertsButtonEditsAndSaveRecordsTodayAsReviewed) {
    record_penicillin(QDate(2023, 1, 15));
    PatientScreen screen;
    screen.load_patient(pid);

    QString title;
    QString reviewed;
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& d = dynamic_cast<AlertsDialog&>(dialog);
        title = d.windowTitle();
        reviewed = d.lbl_reviewed->text();
        QStringList labels;
        // One pass collects the labels in screen order and ticks diabetes by its key, so the test
        // does not depend on where that box stands.
        for (const auto& [key, box] : d.condition_boxes) {
            labels << box->text();
            if (key == "diabetes") box->setChecked(true);
        }
        EXPECT_EQ(labels, (QStringList{"Diabetes", "High blood pressure", "Heart disease or stent",
                                       "Blood thinners", "Bleeding disorder", "Pregnancy", "Asthma",
                                       "Epilepsy", "Hepatitis or HIV", "Bisphosphonates"}));
        // Sends key presses and does not set the text, so the field reacts as it does to a user
        // typing.
        QTest::keyClicks(d.f_other, "Thyroid");  // writing the other condition checks it
        EXPECT_TRUE(d.chk_other->isChecked());
        EXPECT_EQ(d.allergy_table->item(0, AlertsDialog::SubstanceCol)->text(), "Penicillin");
        // The stored allergy is row 0, so the new one is row 1 and becomes the current row, ready
        // to be written in.
        button(&d, "Add")->click();
        EXPECT_EQ(d.allergy_table->currentRow(), 1);
        // The spaces around the name are cut off on saving: " Latex " is stored as "Latex". The
        // reaction is left out and stored empty.
        d.allergy_table->item(1, AlertsDialog::SubstanceCol)->setText(" Latex ");
        d.allergy_table->item(1, AlertsDialog::SeverityCol)->setText("Mild");
        button(&d, "Save")->click();
        return d.result();
    });
    button(&screen, "Alerts\u2026")->click();

    EXPECT_EQ(title, "Medical Alerts \u2014 Asha Rao");
    EXPECT_EQ(reviewed, "15-01-2023");
    const alerts::PatientAlerts now = alert_store::current(pid);
    EXPECT_EQ(now.reviewed_on, QDate(2025, 6, 1));
    // The stored conditions follow the order of the boxes, not the order of ticking: diabetes was
    // ticked last and comes first. The strip has an order of its own, with blood thinners in
    // front.
    EXPECT_EQ(now.conditions, (QStringList{"diabetes", "blood_thinners"}));
    EXPECT_EQ(now.other, "Thyroid");
    ASSERT_EQ(now.allergies.size(), 2u);
    EXPECT_EQ(now.allergies[1], (alerts::Allergy{"Latex", "", "Mild"}));
    // Saving adds a record; the one of 2023 stays in the history.
    EXPECT_EQ(alert_store::history(pid).size(), 2u);
    // The strip shows the new alerts, and the review is no longer due.
    EXPECT_EQ(
        screen.alert_strip->alerts_text(),
        "Blood thinners \u00B7 Diabetes \u00B7 Thyroid \u00B7 Allergy: Penicillin \u00B7 Allergy: Latex");
    EXPECT_EQ(screen.alert_strip->review_text(), "");
    EXPECT_TRUE(shown().empty());
}

// Tries two saves that must not go through: one refused by the dialog for what was entered, one by
// the database. After both the dialog stays open and the history stays empty.
TEST_F(AlertsUiTest, AlertsDialogRefusesAnAllergyWithoutSubstanceAndAFailureChangesNothing) {
    AlertsDialog d(pid, "Asha Rao");
    EXPECT_EQ(d.lbl_reviewed->text(), "Never");
    // The accessible name must carry the value itself, so that a screen reader says "Never" here.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(d.lbl_reviewed)->text(QAccessible::Name), "Never");
    d.condition_boxes.front().second->setChecked(true);
    button(&d, "Add")->click();
    d.allergy_table->item(0, AlertsDialog::ReactionCol)->setText("Rash");
    button(&d, "Save")->click();
    EXPECT_EQ(messages(), (QStringList{"warning|Error|Every allergy needs a substance."}));
    // An open dialog that has not been accepted has the result 0, which is also Rejected. The
    // check thus shows that the save did not accept the dialog.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(alert_store::history(pid).empty());

    dialogs::testing::clear();
    d.allergy_table->item(0, AlertsDialog::SubstanceCol)->setText("Penicillin");
    // The trigger refuses the items of a record, not the record itself. The history must still be
    // empty, so the record cannot be stored without its items.
    database::with_session([](database::Session& s) {
        s.exec_raw(
            "CREATE TRIGGER refuse BEFORE INSERT ON alert_items BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    button(&d, "Save")->click();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].title, "Error");
    EXPECT_TRUE(alert_store::history(pid).empty());
    EXPECT_EQ(d.result(), QDialog::Rejected);  // still open, with what was entered
    EXPECT_EQ(d.allergy_table->item(0, AlertsDialog::SubstanceCol)->text(), "Penicillin");
}

TEST_F(AlertsUiTest, AlertsDialogReadsTheNewestRecordOnceAndSavesOverIt) {
    record_penicillin();
    // The counter runs on from earlier readings, so the test takes the difference. One reading
    // means that what is shown and what the save compares with come from the same record.
    const int before = alert_store::_newest_readings();
    AlertsDialog d(pid, "Asha Rao");
    EXPECT_EQ(alert_store::_newest_readings() - before, 1);
    ASSERT_EQ(d.allergy_table->rowCount(), 1);
    EXPECT_EQ(d.allergy_table->item(0, AlertsDialog::SubstanceCol)->text(), "Penicillin");
    // The record it read is the one its save goes over: stored, not refused as changed elsewhere.
    d.allergy_table->item(0, AlertsDialog::ReactionCol)->setText("Rash");
    button(&d, "Save")->click();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    EXPECT_EQ(alert_store::current(pid).allergies.front().reaction, "Rash");
}

// Follows one visit's prescription through several rounds of questions. An answer of Yes is
// remembered for that medicine on that visit and stored on "Save"; a changed medicine or changed
// alerts bring the question back. The steps build on each other, so their order matters.
TEST_F(AlertsUiTest, PrescribingAnAllergenAsksWithNoAsTheDefaultAndNoClearsTheLine) {
    record_penicillin();
    // Stored straight into the database, so this line has never been asked about. It takes row 0,
    // and the test writes from row 1 on.
    database::save_prescription_lines(visit, {{"Ampicillin 500 mg", "1 tab", "TDS", "5"}});
    PrescriptionDialog d(*database::get_patient(pid), visit_row());
    // Stored lines are not asked about on opening; the strip shows the alerts.
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(d.alert_strip->alerts_text(), "Blood thinners \u00B7 Allergy: Penicillin");
    EXPECT_TRUE(d._document().body.contains("<b>Allergies:</b> Penicillin (Anaphylaxis, Severe)"));

    // A medicine of no allergy's group: no question.
    write_medicine(d, 1, "Paracetamol 650 mg");
    EXPECT_TRUE(shown().empty());

    // The unanswered question falls to its default, No: the line goes.
    write_medicine(d, 2, "Amoxicillin 500 mg");
    // No button was queued, so this is the answer a user gives by just pressing Enter. The row
    // itself stays, with its medicine emptied, which leaves the count at 3.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(messages().front(), WARNING);
    EXPECT_EQ(shown().front().default_button, QMessageBox::No);
    ASSERT_EQ(d.lines_table->rowCount(), 3);
    EXPECT_EQ(d.lines_table->item(2, PrescriptionDialog::MedicineCol)->text(), "");

    // Yes keeps the line. "Save" asks about the stored line, never yet allowed, but not again about the
    // line allowed; its allowance is stored with it and in the Change Log.
    dialogs::testing::clear();
    dialogs::testing::queue_button(QMessageBox::Yes);
    write_medicine(d, 2, "Amoxicillin 500 mg");
    // The line was kept, so a fourth, empty row follows it. After a No the same row had stayed the
    // last one.
    ASSERT_EQ(d.lines_table->rowCount(), 4);
    // This No is for the stored Ampicillin line. It is dropped from what is saved, so the
    // paracetamol moves up to the first line.
    dialogs::testing::queue_button(QMessageBox::No);
    button(&d, "Save")->click();
    EXPECT_EQ(messages(), (QStringList{WARNING,
                                       "warning|Allergy Warning|Asha Rao is allergic to Penicillin "
                                       "(Anaphylaxis). Ampicillin 500 mg belongs to penicillins. "
                                       "Prescribe anyway?"}));
    EXPECT_EQ(database::get_prescription_lines(visit),
              (PrescriptionLines{{"Paracetamol 650 mg", "", "", ""}, {"Amoxicillin 500 mg", "", "", ""}}));
    ASSERT_EQ(allowances::for_visit(visit).size(), 1u);
    EXPECT_EQ(allowances::for_visit(visit).front().medicine, "Amoxicillin 500 mg");
    // Looked up by the real date, not by the day the fixture sets, because that is the day the
    // log's lines carry.
    const Rows log = visit_changes::lines_between(QDate::currentDate(), QDate::currentDate());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front().text("value_after"),
              "Prescribed despite allergy to Penicillin: Amoxicillin 500 mg");
    EXPECT_EQ(visit_changes::shown_change(log.front(), visit_changes::Amounts::Plain),
              "Prescribed despite allergy to Penicillin: Amoxicillin 500 mg");

    // Saved again, and in a dialog opened anew: not asked again, nothing stored twice.
    dialogs::testing::clear();
    // The first save is remembered in the open dialog, the second dialog has to read the allowance
    // from the store. Neither may ask, and the count of allowances must stay at 1.
    button(&d, "Save")->click();
    PrescriptionDialog again(*database::get_patient(pid), visit_row());
    button(&again, "Save")->click();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(allowances::for_visit(visit).size(), 1u);

    // The medicine changed: asked again.
    dialogs::testing::queue_button(QMessageBox::Yes);
    // Row 1 is the amoxicillin line, since the ampicillin was not saved. The allowance was for the
    // 500 mg text, so 250 mg counts as another medicine.
    write_medicine(again, 1, "Amoxicillin 250 mg");
    EXPECT_EQ(shown().size(), 1u);

    // The alerts changed while the dialog is open: every line is asked about again.
    dialogs::testing::clear();
    alerts::PatientAlerts more = alert_store::current(pid);
    more.allergies.push_back({QStringLiteral("Latex"), {}, {}});
    alert_store::record(pid, more, QDate(2025, 6, 1), QStringLiteral("11:00"));
    // Loading the changed alerts makes the dialog forget the answers given so far, even the Yes
    // for 250 mg just above. One queued answer is enough, because paracetamol matches no allergy
    // and neither line matches latex.
    again._load_alerts();
    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&again, "Save")->click();
    EXPECT_EQ(messages(),
              (QStringList{"warning|Allergy Warning|Asha Rao is allergic to Penicillin (Anaphylaxis). "
                           "Amoxicillin 250 mg belongs to penicillins. Prescribe anyway?"}));

    // A template's lines are asked about as they arrive; Ibuprofen is a caution with blood thinners.
    dialogs::testing::clear();
    document_settings::save_template("After extraction",
                                     {{"Ibuprofen 400 mg", "", "", ""}, {"Amoxiclav 625", "", "", ""}});
    // The template was saved after this dialog had read its list, so the list has to be read again
    // before "Apply" can use it.
    d._reload_templates();
    // One Yes for two questions: it goes to the first, about ibuprofen, and the second falls to
    // No. That is why the table below gains ibuprofen but not the Amoxiclav line.
    dialogs::testing::queue_button(QMessageBox::Yes);
    button(&d, "Apply")->click();
    EXPECT_EQ(messages(),
              (QStringList{
                  "warning|Caution|Asha Rao: Blood thinners. Ibuprofen 400 mg calls for care: bleeding risk. "
                  "Prescribe anyway?",
                  "warning|Allergy Warning|Asha Rao is allergic to Penicillin (Anaphylaxis). "
                  "Amoxiclav 625 belongs to penicillins. Prescribe anyway?"}));
    EXPECT_EQ(d._table_lines(), (PrescriptionLines{{"Paracetamol 650 mg", "", "", ""},
                                                   {"Amoxicillin 500 mg", "", "", ""},
                                                   {"Ibuprofen 400 mg", "", "", ""}}));
}

// No alerts are recorded for this patient, so what is shown at first comes from the free text of
// her history. The test follows those findings through the strip, the questions, the printed page
// and the alerts dialog, where one of them becomes a recorded alert.
TEST_F(AlertsUiTest, TheMedicalHistoryIsReadForTheStripThePrescriptionAndTheAlertsDialog) {
    const qint64 meena = database::save_patient(
        Patient{.name = "Meena", .medical_history = "Allergic to penicillin (rash), on warfarin"});
    database::save_workdone(WorkDone{.patient_id = meena, .work_date = "2025-05-20"});
    PatientScreen screen;
    screen.load_patient(meena);
    EXPECT_EQ(screen.alert_strip->alerts_text(),
              "History: allergy to penicillin \u00B7 History: Blood thinners");

    PrescriptionDialog d(*database::get_patient(meena), database::get_workdone(meena).front());
    EXPECT_EQ(d.alert_strip->alerts_text(), "History: allergy to penicillin \u00B7 History: Blood thinners");
    EXPECT_EQ(d.lbl_history->text(), "Medical history: Allergic to penicillin (rash), on warfarin");
    EXPECT_FALSE(d.lbl_history->isHidden());
    // Two answers for three medicines: ferrous sulfate must raise no question, and a third message
    // would fail the comparison.
    dialogs::testing::queue_button(QMessageBox::Yes);
    dialogs::testing::queue_button(QMessageBox::Yes);
    write_medicine(d, 0, "Augmentin 625");
    write_medicine(d, 1, "Brufen 400");
    write_medicine(d, 2, "Ferrous sulfate");
    EXPECT_EQ(messages(),
              (QStringList{
                  "warning|Allergy Warning|Meena is allergic to Penicillin (written in the medical history). "
                  "Augmentin contains amoxicillin, which belongs to penicillins. Prescribe anyway?",
                  "warning|Caution|Meena: Blood thinners (written in the medical history). Brufen 400 calls "
                  "for care: bleeding risk. Prescribe anyway?"}));
    // The history's findings print with the allergies; conditions only once the clinic asks for them.
    EXPECT_TRUE(d._document().body.contains("<b>Allergies:</b> Penicillin"));
    EXPECT_FALSE(d._document().body.contains("Conditions:"));
    // Taken before the letterhead dialog is saved with its box unticked. Equal bytes afterwards
    // show that an unchanged setting is not written out.
    const QByteArray config_before = config_text();
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& l = dynamic_cast<LetterheadDialog&>(dialog);
        EXPECT_FALSE(l.chk_print_conditions->isChecked());
        button(&l, "Save")->click();  // left unticked: nothing written
        return l.result();
    });
    button(&d, "Letterhead\u2026")->click();
    EXPECT_EQ(config_text(), config_before);
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& l = dynamic_cast<LetterheadDialog&>(dialog);
        l.chk_print_conditions->setChecked(true);
        button(&l, "Save")->click();
        return l.result();
    });
    // The prescription dialog is still open, so its next document must already follow the new
    // setting.
    button(&d, "Letterhead\u2026")->click();
    EXPECT_TRUE(document_settings::print_conditions());
    EXPECT_TRUE(d._document().body.contains("<b>Conditions:</b> Blood thinners"));

    // "Alerts…" offers both, ticked; one left unticked stays a suggestion on the strip.
    QStringList offered;
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& a = dynamic_cast<AlertsDialog&>(dialog);
        for (QCheckBox* box : a.suggestion_boxes) offered << box->text() + (box->isChecked() ? " [x]" : "");
        // The second suggestion is blood thinners. Unticked, it is not recorded, and the strip
        // goes on showing it as coming from the history.
        a.suggestion_boxes[1]->setChecked(false);
        button(&a, "Save")->click();
        return a.result();
    });
    button(&screen, "Alerts\u2026")->click();
    EXPECT_EQ(offered, (QStringList{"From the medical history: Penicillin \u2014 add [x]",
                                    "From the medical history: Blood thinners \u2014 add [x]"}));
    // Just the substance is taken over; the rash named in the history is not entered as the
    // reaction.
    EXPECT_EQ(alert_store::current(meena).allergies, (std::vector<alerts::Allergy>{{"Penicillin", "", ""}}));
    EXPECT_EQ(screen.alert_strip->alerts_text(), "Allergy: Penicillin \u00B7 History: Blood thinners");

    // The history written anew in the header is read again once saved.
    screen.h_history->setText("Allergic to penicillin. Asthmatic");
    button(&screen, "Save")->click();
    EXPECT_EQ(screen.alert_strip->alerts_text(), "Allergy: Penicillin \u00B7 History: Asthma");
}

// Teaches the check a brand through the "Medicine Names" dialog, then lets the names change
// elsewhere while the editor is open. The prescription line is written before the brand is known,
// so the test also shows that lines already in the table are checked again.
TEST_F(AlertsUiTest, MedicineNamesAreKnownToTheCheckOnceSaved) {
    record_penicillin();
    PrescriptionDialog d(*database::get_patient(pid), visit_row());
    write_medicine(d, 0, "Zoxo 625");
    EXPECT_TRUE(shown().empty());  // a brand nobody knows yet

    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& n = dynamic_cast<MedicineNamesDialog&>(dialog);
        EXPECT_EQ(n.windowTitle(), "Medicine Names");
        button(&n, "Add")->click();
        n.names_table->item(0, MedicineNamesDialog::BrandCol)->setText("Zoxo");
        button(&n, "Save")->click();  // no generics: refused, said so
        // The refused save leaves the dialog open with its row, so the generics can be filled in
        // and the second save goes through.
        EXPECT_EQ(n.result(), 0);
        n.names_table->item(0, MedicineNamesDialog::GenericsCol)->setText("Amoxicillin + Clavulanic acid");
        button(&n, "Save")->click();
        return n.result();
    });
    // No answer is queued, so the question about the line already written falls to No once the
    // dialog has closed.
    button(&d, "Medicine Names\u2026")->click();
    // The line already written is asked about with the name now known.
    EXPECT_EQ(messages(),
              (QStringList{
                  "warning|Medicine Names|Every medicine name needs its brand and its generics.",
                  "warning|Allergy Warning|Asha Rao is allergic to Penicillin (Anaphylaxis). Zoxo contains "
                  "amoxicillin, which belongs to penicillins. Prescribe anyway?"}));
    EXPECT_EQ(medicine_names::all().size(), 1u);

    // Another desk's change since the editor read the names: refused, reloaded, said so.
    dialogs::testing::clear();
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        auto& n = dynamic_cast<MedicineNamesDialog&>(dialog);
        // Saves from inside the handler, after the editor has read its names, which is how a
        // change at another desk looks to it. save_changes is given the names as read and the
        // names as wanted.
        auto entries = medicine_names::all();
        entries[0].generics = {"amoxicillin"};
        medicine_names::save_changes(medicine_names::all(), entries);
        n.names_table->item(0, MedicineNamesDialog::GenericsCol)->setText("Ampicillin");
        button(&n, "Save")->click();
        // The editor's own entry, Ampicillin, gives way to what the other desk stored. The user
        // sees the current names and can enter the change again.
        EXPECT_EQ(n.names_table->item(0, MedicineNamesDialog::GenericsCol)->text(), "amoxicillin");
        return n.result();
    });
    button(&d, "Medicine Names\u2026")->click();
    EXPECT_EQ(messages(), (QStringList{"warning|Error|Medicine names were changed at another desk. They have "
                                       "been reloaded."}));
}
