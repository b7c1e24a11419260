// A patient's file as a whole: correcting the registration's details, and
// (core/patients/merge.h) finding and merging a file registered twice.
#include "core/patients/details.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

class Patients : public InstallationTest {
protected:
    void SetUp() override {
        asha = database::save_patient(Patient{.name = "Asha Rao",
                                              .dob = "1990-08-20",
                                              .sex = "Female",
                                              .mobile = "9845012345",
                                              .address = "MG Road",
                                              .medical_history = "Diabetic"});
    }
    Row stored(qint64 id) const { return database::get_patient(id).value_or(Row()); }
    // The change log's lines about files, oldest first: "field: before → after".
    static QStringList log() {
        QStringList out;
        const Rows lines = visit_changes::lines_between(QDate::currentDate(), QDate::currentDate());
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            out << it->text("action") + " " + visit_changes::shown_change(*it, visit_changes::Amounts::Plain);
        return out;
    }
    qint64 asha = 0;
};

TEST_F(Patients, CorrectingWritesOnlyTheChangedFieldsEachLogged) {
    const patient_details::Details shown = patient_details::Details::of(stored(asha));
    patient_details::Details wanted = shown;
    wanted.name = "Asha R. Rao";
    wanted.dob = "1991-08-20";
    wanted.address = "12 MG Road";
    // Another desk changed the mobile after this desk read the file: a field not corrected here.
    Patient other = Patient::from_row(stored(asha));
    other.mobile = "9000000000";
    database::save_patient(other);

    EXPECT_EQ(patient_details::correct(asha, shown, wanted), 3);
    const Row p = stored(asha);
    EXPECT_EQ(p.text("name"), "Asha R. Rao");
    EXPECT_EQ(p.text("dob"), "1991-08-20");
    EXPECT_EQ(p.text("address"), "12 MG Road");
    EXPECT_EQ(p.text("mobile"), "9000000000");  // kept: not corrected here
    EXPECT_EQ(p.text("medical_history"), "Diabetic");
    EXPECT_EQ(log(), (QStringList{"corrected Name: Asha Rao \u2192 Asha R. Rao",
                                  "corrected Date of Birth: 20-08-1990 \u2192 20-08-1991",
                                  "corrected Address: MG Road \u2192 12 MG Road"}));
    const Rows lines = visit_changes::lines_between(QDate::currentDate(), QDate::currentDate());
    EXPECT_EQ(lines[0].integer("patient_id"), asha);
    EXPECT_EQ(lines[0].integer("other_day"), 0);  // a file's line has no visit day to stand out by

    // Nothing changed: nothing written, nothing logged.
    EXPECT_EQ(patient_details::correct(asha, wanted, wanted), 0);
    EXPECT_EQ(log().size(), 3);
}

TEST_F(Patients, CorrectingRefusesAnEmptyNameAndAFieldChangedAtAnotherDesk) {
    const patient_details::Details shown = patient_details::Details::of(stored(asha));
    patient_details::Details wanted = shown;
    wanted.name = "  ";
    wanted.sex = "Other";
    EXPECT_ANY_THROW(patient_details::correct(asha, shown, wanted));

    // The other desk changed the name this desk corrects: nothing of the correction is written.
    Patient other = Patient::from_row(stored(asha));
    other.name = "Asha Rao K";
    database::save_patient(other);
    wanted.name = "Asha K. Rao";
    try {
        patient_details::correct(asha, shown, wanted);
        ADD_FAILURE() << "not refused";
    } catch (const patient_details::Changed& refused) {
        EXPECT_STREQ(refused.what(), "Asha Rao K's file was changed at another desk. It has been reloaded.");
    }
    EXPECT_EQ(stored(asha).text("sex"), "Female");
    EXPECT_EQ(stored(asha).text("name"), "Asha Rao K");
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
