// A patient's file as a whole: correcting the registration's details, and
// (core/patients/merge.h) finding and merging a file registered twice.
#include "core/alerts/alert_store.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/chart/chart_store.h"
#include "core/dates.h"
#include "core/patients/details.h"
#include "core/patients/merge.h"
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"
#include "support/test_server.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The tests start from one stored file, asha, act on it through the core functions, and read rows
// back from the store, so the checks rest on what was written and not on objects held in memory.
class Patients : public InstallationTest {
protected:
    // The tests below rely on these exact values: the name and mobile decide who counts as a twin,
    // and "Diabetic" is the kept half of the history joined by a merge. No status is given, and
    // the file later reads as "Open".
    void SetUp() override {
        asha = database::save_patient(Patient{.name = "Asha Rao",
                                              .dob = "1990-08-20",
                                              .sex = "Female",
                                              .mobile = "9845012345",
                                              .address = "MG Road",
                                              .medical_history = "Diabetic"});
    }
    // An id without a file gives an empty Row, so a failed lookup shows up as a failed comparison
    // in the test instead of a read through an empty optional.
    Row stored(qint64 id) const { return database::get_patient(id).value_or(Row()); }
    // The change log's lines about files, oldest first: "field: before → after".
    static QStringList log() {
        QStringList out;
        const Rows lines = visit_changes::lines_between(QDate::currentDate(), QDate::currentDate());
        // lines_between returns the newest line first, so walking it backwards gives the order in
        // which the lines were written.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            out << it->text("action") + " " + visit_changes::shown_change(*it, visit_changes::Amounts::Plain);
        return out;
    }
    qint64 asha = 0;
};

TEST_F(Patients, CorrectingWritesOnlyTheChangedFieldsEachLogged) {
    // This is the file as the desk first read it. Passing it along with the wanted values lets
    // correct() tell which fields this desk changed, and whether the stored value of such a field
    // has moved on since.
    const patient_details::Details shown = patient_details::Details::of(stored(asha));
    patient_details::Details wanted = shown;
    wanted.name = "Asha R. Rao";
    wanted.dob = "1991-08-20";
    wanted.address = "12 MG Road";
    // Another desk changed the mobile after this desk read the file: a field not corrected here.
    Patient other = Patient::from_row(stored(asha));
    // Both shown and wanted still hold 9845012345, so a correction that wrote every field back
    // would undo this change.
    other.mobile = "9000000000";
    database::save_patient(other);

    // The result counts the fields written: name, date of birth and address.
    EXPECT_EQ(patient_details::correct(asha, shown, wanted), 3);
    const Row p = stored(asha);
    EXPECT_EQ(p.text("name"), "Asha R. Rao");
    EXPECT_EQ(p.text("dob"), "1991-08-20");
    EXPECT_EQ(p.text("address"), "12 MG Road");
    EXPECT_EQ(p.text("mobile"), "9000000000");  // kept: not corrected here
    EXPECT_EQ(p.text("medical_history"), "Diabetic");
    // Each corrected field gets its own line. Dates are stored as 1990-08-20 but logged day first,
    // as 20-08-1990. The mobile saved by the other desk through save_patient adds no line.
    EXPECT_EQ(log(), (QStringList{"corrected Name: Asha Rao \u2192 Asha R. Rao",
                                  "corrected Date of Birth: 20-08-1990 \u2192 20-08-1991",
                                  "corrected Address: MG Road \u2192 12 MG Road"}));
    const Rows lines = visit_changes::lines_between(QDate::currentDate(), QDate::currentDate());
    // With the newest line first, index 0 is the address line.
    EXPECT_EQ(lines[0].integer("patient_id"), asha);
    EXPECT_EQ(lines[0].integer("other_day"), 0);  // a file's line has no visit day to stand out by

    // Nothing changed: nothing written, nothing logged.
    EXPECT_EQ(patient_details::correct(asha, wanted, wanted), 0);
    // The count stays at the three lines of the first correction.
    EXPECT_EQ(log().size(), 3);
}

TEST_F(Patients, CorrectingRefusesAnEmptyNameAndAFieldChangedAtAnotherDesk) {
    const patient_details::Details shown = patient_details::Details::of(stored(asha));
    patient_details::Details wanted = shown;
    // A name of spaces alone counts as empty. The sex is a valid change made in the same call, so
    // the later check for "Female" shows that a refusal holds back the good fields too.
    wanted.name = "  ";
    wanted.sex = "Other";
    EXPECT_ANY_THROW(patient_details::correct(asha, shown, wanted));

    // The other desk changed the name this desk corrects: nothing of the correction is written.
    Patient other = Patient::from_row(stored(asha));
    // The stored name no longer equals the "Asha Rao" in shown, and the name is a field this desk
    // is about to correct. That is what sets this case apart from the mobile in the test above,
    // where the other desk's change was simply kept.
    other.name = "Asha Rao K";
    database::save_patient(other);
    wanted.name = "Asha K. Rao";
    try {
        patient_details::correct(asha, shown, wanted);
        ADD_FAILURE() << "not refused";
    } catch (const patient_details::Changed& refused) {
        // The message uses the name now stored, neither the one this desk read nor the one it
        // wanted.
        EXPECT_STREQ(refused.what(), "Asha Rao K's file was changed at another desk. It has been reloaded.");
    }
    EXPECT_EQ(stored(asha).text("sex"), "Female");
    EXPECT_EQ(stored(asha).text("name"), "Asha Rao K");
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(Patients, TheTwinHasTheNameAndTheMobilesLastTenDigits) {
    // Case and extra spaces in the name are ignored. The mobile's digits are 919845012345, whose
    // last ten are 9845012345, the same as asha's.
    const qint64 twin = database::save_patient(Patient{.name = " asha  RAO ", .mobile = "+91 98450 12345"});
    database::save_patient(Patient{.name = "Asha Rao", .mobile = "9845012346"});   // another mobile
    database::save_patient(Patient{.name = "Asha Rani", .mobile = "9845012345"});  // another name
    // The leading 0 falls outside the last ten digits, so this file matches by name and mobile,
    // and only its status sets it apart.
    const qint64 closed =
        database::save_patient(Patient{.name = "Asha Rao", .mobile = "09845012345", .status = "Closed"});
    ASSERT_EQ(patient_merge::twin_of(twin).value_or(patient_merge::FileSummary{}).id, asha);
    const auto found = patient_merge::twin_of(asha);
    ASSERT_TRUE(found);
    // Both twin and closed match asha, and the open file is the one offered.
    EXPECT_EQ(found->id, twin);
    // A closed file can still be asked about. Both asha and twin match it, and the answer is asha,
    // the one registered first.
    EXPECT_EQ(patient_merge::twin_of(closed).value_or(patient_merge::FileSummary{}).id, asha);
    // Two files share the name Ravi and neither has a mobile: two missing numbers do not count as
    // equal.
    const qint64 no_mobile = database::save_patient(Patient{.name = "Ravi"});
    database::save_patient(Patient{.name = "Ravi"});
    EXPECT_EQ(patient_merge::twin_of(no_mobile), std::nullopt);
}

// Everything of the merged file moves to the kept one; the merged one is closed, saying where it went.
TEST_F(Patients, MergeMovesEverythingAndClosesTheFile) {
    const qint64 dup = database::save_patient(
        Patient{.name = "Asha Rao", .mobile = "98450 12345", .medical_history = "Penicillin rash"});
    const qint64 kept_visit =
        database::save_workdone(WorkDone{.patient_id = asha, .work_date = "2026-01-05", .fees = 500});
    const qint64 moved_visit =
        database::save_workdone(WorkDone{.patient_id = dup, .work_date = "2026-02-05", .fees = 700});
    // A prescription is tied to its visit by workdone_id, so this gives the visit about to move a
    // row that depends on it.
    database::with_session([&](database::Session& s) {
        s.write("INSERT INTO prescriptions (workdone_id, medicine) VALUES (?, 'Amoxicillin')", {moved_visit});
    });
    const qint64 booking = appointments::save(Appointment{
        .patient_id = dup, .name = "Asha Rao", .date = QDate(2026, 3, 1), .start = 600, .chair = 1});
    // Both files get a recall, so the merge has to choose one: 1 September here against 1 June on
    // the duplicate.
    recalls::save_with_patient(Patient::from_row(*database::get_patient(asha)),
                               {QDate(2026, 9, 1), "Check-up"});
    recalls::save_with_patient(Patient::from_row(*database::get_patient(dup)),
                               {QDate(2026, 6, 1), "Scaling"});
    database::add_findings(
        {{.patient_id = dup, .found_date = "2026-02-05", .tooth = 36, .finding = "Caries"}});
    database::add_plan_lines(
        {{.patient_id = dup, .tooth = 36, .procedure = "Composite Filling", .estimate = 1500}});
    // The two records overlap in diabetes, while asthma and the allergy are only on the duplicate,
    // which was also reviewed later.
    alert_store::record(asha, {.conditions = {"diabetes"}}, QDate(2026, 1, 5), "10:00");
    alert_store::record(
        dup, {.conditions = {"diabetes", "asthma"}, .allergies = {{"Penicillin", "Rash", "Severe"}}},
        QDate(2026, 2, 5), "11:00");
    photos::make_folder(photos::folder_for(dup));
    photos::make_folder(photos::folder_for(asha));
    // Both folders hold an opg.jpg with different bytes, so moving the image under its own name
    // would collide with the kept file's.
    write_bytes(QDir(photos::folder_for(dup)).filePath("opg.jpg"), "moved", 1'700'000'000'000);
    write_bytes(QDir(photos::folder_for(asha)).filePath("opg.jpg"), "kept", 1'600'000'000'000);

    // The first argument is the file to be closed, the second the one that is kept.
    const patient_merge::Result result = patient_merge::merge(dup, asha);
    // Only the image that moved is counted, not the one already in the kept folder.
    EXPECT_EQ(result.images, 1);
    EXPECT_TRUE(result.left_behind.isEmpty());

    const Rows visits = database::get_workdone(asha);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].integer("id"), kept_visit);
    EXPECT_EQ(visits[1].integer("id"), moved_visit);
    EXPECT_TRUE(database::get_workdone(dup).empty());
    EXPECT_EQ(appointments::get(booking)->patient_id, asha);
    EXPECT_EQ(recalls::of(asha), (recalls::Recall{QDate(2026, 6, 1), "Scaling"}));  // the earlier one
    EXPECT_EQ(recalls::of(dup), recalls::Recall{});
    EXPECT_EQ(database::get_findings(asha).size(), 1u);
    EXPECT_EQ(database::get_plan(asha).size(), 1u);
    const alerts::PatientAlerts joined = alert_store::current(asha);
    // The kept file's conditions come first, then those only the duplicate had, and diabetes
    // appears once.
    EXPECT_EQ(joined.conditions, (QStringList{"diabetes", "asthma"}));
    ASSERT_EQ(joined.allergies.size(), 1u);
    EXPECT_EQ(joined.allergies[0].substance, "Penicillin");
    // The joined record takes the later of the two review dates, 5 January and 5 February.
    EXPECT_EQ(joined.reviewed_on, QDate(2026, 2, 5));
    EXPECT_EQ(alert_store::history(asha).size(), 3u);  // both histories and the joined record
    EXPECT_TRUE(alert_store::history(dup).empty());

    // Two images mean that neither opg.jpg replaced the other.
    EXPECT_EQ(photos::images_newest_first(photos::folder_for(asha)).size(), 2);
    EXPECT_FALSE(QDir(photos::folder_for(dup)).exists());

    const Row kept = stored(asha);
    // The kept file's own text comes first, with the duplicate's added after a semicolon.
    EXPECT_EQ(kept.text("medical_history"), "Diabetic; Penicillin rash");
    EXPECT_EQ(kept.text("status"), "Open");
    const Row closed = stored(dup);
    EXPECT_EQ(closed.text("status"), "Closed");
    // The closed file keeps its own history, and the note on where it went is appended to it.
    EXPECT_EQ(closed.text("medical_history"), "Penicillin rash; Merged into Asha Rao, OPD " +
                                                  kept.text("opd_no") + " on " +
                                                  dates::to_dmy(QDate::currentDate()) + ".");
    // The visit counts are those from before the move: one on each side, although asha has two by
    // now.
    EXPECT_EQ(log(),
              (QStringList{"corrected Medical History: Diabetic \u2192 Diabetic; Penicillin rash",
                           "merged File: Asha Rao, OPD " + closed.text("opd_no") +
                               " (1 visit) \u2192 Asha Rao, OPD " + kept.text("opd_no") + " (1 visit)"}));
    EXPECT_ANY_THROW(patient_merge::merge(asha, asha));
    EXPECT_ANY_THROW(patient_merge::merge(asha, dup));  // into a closed file
}

// A merge the records refuse halfway changes nothing: the copies go, the originals stay.
TEST_F(Patients, AVisitToAFileMergedAwayIsRefusedNamingTheKeptFileAndOneClosedByHandIsNot) {
    const qint64 dup = database::save_patient(Patient{.name = "Asha Rao", .mobile = "9845012345"});
    database::save_workdone(WorkDone{.patient_id = dup, .work_date = "2026-02-05", .fees = 700});
    patient_merge::merge(dup, asha);
    try {
        database::save_workdone(WorkDone{.patient_id = dup, .work_date = "2026-02-06", .fees = 300});
        ADD_FAILURE() << "a visit added to a file merged away";
    } catch (const patient_merge::MergedAway& e) {
        // The message gives the kept file's name and OPD number, so the user knows where to add
        // the visit.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("This file was merged into Asha Rao, OPD %1. Add the visit in that file.")
                      .arg(stored(asha).text("opd_no")));
    }
    EXPECT_TRUE(database::get_workdone(dup).empty());
    // The one visit is the one moved by the merge; the refused visit was not redirected here.
    EXPECT_EQ(database::get_workdone(asha).size(), 1u);

    // This file is closed without a merge. Its visit is accepted, so a status of "Closed" alone
    // does not block one.
    const qint64 closed = database::save_patient(Patient{.name = "Ravi", .status = "Closed"});
    EXPECT_GT(database::save_workdone(WorkDone{.patient_id = closed, .work_date = "2026-02-06", .fees = 300}),
              0);
}

TEST_F(Patients, AMergeRefusedHalfwayLeavesBothFilesAsTheyWere) {
    const qint64 dup = database::save_patient(Patient{.name = "Asha Rao", .mobile = "9845012345"});
    database::save_workdone(WorkDone{.patient_id = dup, .work_date = "2026-02-05", .fees = 700});
    photos::make_folder(photos::folder_for(dup));
    write_bytes(QDir(photos::folder_for(dup)).filePath("a.jpg"), "a", 1'700'000'000'000);
    write_bytes(QDir(photos::folder_for(dup)).filePath("b.png"), "b", 1'700'000'000'000);
    // Only UPDATE is refused, so the finding below can still be inserted. The merge then fails
    // when it comes to move that finding to the other patient.
    test_server::refuse("chart_findings", "UPDATE", "the disk is full");
    database::add_findings(
        {{.patient_id = dup, .found_date = "2026-02-05", .tooth = 36, .finding = "Caries"}});
    EXPECT_ANY_THROW(patient_merge::merge(dup, asha));
    EXPECT_EQ(database::get_workdone(dup).size(), 1u);
    // The visit is back with, or never left, the duplicate: the failure on the findings undoes the
    // merge's other record changes as well.
    EXPECT_TRUE(database::get_workdone(asha).empty());
    EXPECT_EQ(stored(dup).text("status"), "Open");
    EXPECT_EQ(photos::images_newest_first(photos::folder_for(dup)).size(), 2);
    // No image copy stays in the kept file's folder, and both originals are still in the
    // duplicate's.
    EXPECT_TRUE(photos::images_newest_first(photos::folder_for(asha)).isEmpty());
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
