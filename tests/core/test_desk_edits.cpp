// Two desks editing the same records: each save writes only what its user
// changed over what the screen showed, and is refused whole where the other
// desk changed the same thing since. "Desk 2" saves first through the same
// functions; "desk 1" then saves over what it read before. On both engines,
// with one race of two processes on the server.

#include "core/alerts/alert_store.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/documents/prescriptions.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/edits.h"
#include "core/store/local_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

const char* const REFUSED_FILE = "This patient's file was changed at another desk. It has been reloaded.";

Row patient_row(qint64 id) {
    return database::get_patient(id).value_or(Row());
}

// The header's save as the patient file makes it: the fields given, over `shown`.
void save_header(const Row& shown, std::initializer_list<std::pair<const char*, QString>> fields,
                 const recalls::Recall& recall_shown = {}, std::optional<recalls::Recall> recall = {}) {
    edits::Edit edit("patients", shown.integer("id"), shown);
    for (const auto& [column, value] : fields) edit.set(QLatin1String(column), value);
    recalls::save_header(edit, recall_shown, recall.value_or(recall_shown));
}

std::string refusal(const std::function<void()>& save) {
    try {
        save();
    } catch (const edits::ChangedElsewhere& e) {
        return e.what();
    }
    return {};
}

}  // namespace

class DeskEdits : public InstallationTest {
protected:
    qint64 patient_ = database::save_patient(
        Patient{.name = "Asha", .mobile = "9876543210", .medical_history = "None", .status = "Open"});
};

// The header: what desk 1 did not change stays as desk 2 left it; the same
// field changed at both refuses desk 1's save whole.
TEST_F(DeskEdits, TheHeaderWritesOnlyWhatItsUserChanged) {
    const recalls::Recall set_at_desk_2{QDate(2027, 6, 1), "Scaling"};
    struct Case {
        const char* name;
        recalls::Recall before;  // the recall stored when both desks read the file
        std::function<void(const Row&)> desk_2;
        std::function<void(const Row&)> desk_1;
        const char* refused;  // desk 1's message; null when stored
        const char* history;
        const char* mobile;
        const char* status;
        recalls::Recall recall;
    } cases[] = {
        {"history at 2, status at 1",
         {},
         [](const Row& r) {
             save_header(r, {{"medical_history", "Warfarin"}});
         },
         [](const Row& r) {
             save_header(r, {{"status", "Closed"}});
         },
         nullptr,
         "Warfarin",
         "9876543210",
         "Closed",
         {}},
        {"recall at 2, mobile at 1",
         {},
         [&](const Row& r) { save_header(r, {}, {}, set_at_desk_2); },
         [](const Row& r) {
             save_header(r, {{"mobile", "9123456789"}});
         },
         nullptr,
         "None",
         "9123456789",
         "Open",
         set_at_desk_2},
        {"mobile at both",
         {},
         [](const Row& r) {
             save_header(r, {{"mobile", "9000000002"}});
         },
         [](const Row& r) {
             save_header(r, {{"mobile", "9000000001"}, {"medical_history", "Latex"}});
         },
         REFUSED_FILE,
         "None",
         "9000000002",
         "Open",
         {}},
        {"a recall set at both over none",
         {},
         [&](const Row& r) { save_header(r, {}, {}, set_at_desk_2); },
         [](const Row& r) {
             save_header(r, {{"status", "Closed"}}, {}, recalls::Recall{QDate(2027, 1, 1), ""});
         },
         REFUSED_FILE,
         "None",
         "9876543210",
         "Open",
         set_at_desk_2},
        {"recall changed at 2, cleared at 1", set_at_desk_2,
         [&](const Row& r) {
             save_header(r, {}, set_at_desk_2, recalls::Recall{QDate(2027, 9, 1), "Scaling"});
         },
         [&](const Row& r) { save_header(r, {}, set_at_desk_2, recalls::Recall{}); }, REFUSED_FILE, "None",
         "9876543210", "Open", recalls::Recall{QDate(2027, 9, 1), "Scaling"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = database::save_patient(
            Patient{.name = "Ravi", .mobile = "9876543210", .medical_history = "None", .status = "Open"});
        recalls::save_with_patient(Patient::from_row(patient_row(id)), c.before);
        const Row shown = patient_row(id);
        c.desk_2(shown);
        EXPECT_EQ(refusal([&] { c.desk_1(shown); }), c.refused ? c.refused : "");
        const Row now = patient_row(id);
        EXPECT_EQ(now.text("medical_history"), c.history);
        EXPECT_EQ(now.text("mobile"), c.mobile);
        EXPECT_EQ(now.text("status"), c.status);
        EXPECT_EQ(recalls::of(id), c.recall);
    }
}

TEST_F(DeskEdits, AHeaderOfAPatientNoLongerRegisteredIsRefused) {
    const Row shown = patient_row(patient_);
    database::with_session(
        [&](database::Session& s) { s.write("DELETE FROM patients WHERE id = ?", {patient_}); });
    EXPECT_EQ(refusal([&] { save_header(shown, {{"status", "Closed"}}); }), REFUSED_FILE);
    EXPECT_EQ(refusal([&] {
                  save_header(shown, {}, {}, recalls::Recall{QDate(2027, 1, 1), ""});
              }),
              REFUSED_FILE);
    EXPECT_EQ(recalls::of(patient_), recalls::Recall{});
}

// Two sessions at once: desk 1's save waits for desk 2's transaction and,
// once that commits, is judged against what desk 2 stored.
TEST_F(DeskEdits, ASaveWaitingForAnotherDesksTransactionIsJudgedAfterIt) {
    const Row shown = patient_row(patient_);
    std::string desk_1_refused;
    std::atomic<bool> desk_1_done{false};
    {
        database::Session desk_2;
        edits::save(desk_2, edits::Edit("patients", patient_, shown).set("mobile", "9000000002"),
                    "This patient's file");
        std::thread desk_1([&] {
            desk_1_refused = refusal([&] { save_header(shown, {{"mobile", "9000000001"}}); });
            desk_1_done = true;
        });
        QTest::qWait(100);  // desk 1 is either waiting or not yet started: either way it sees the commit
        EXPECT_FALSE(desk_1_done);
        desk_2.commit();
        desk_1.join();
    }
    EXPECT_EQ(desk_1_refused, REFUSED_FILE);
    EXPECT_EQ(patient_row(patient_).text("mobile"), "9000000002");
}

TEST_F(DeskEdits, AlertsSavedOverOthersRecordedSinceAreRefused) {
    const auto shown = alert_store::shown(patient_);
    EXPECT_EQ(shown.record, 0);
    alerts::PatientAlerts penicillin;
    penicillin.allergies.push_back({"Penicillin", "Rash", "Severe"});
    alert_store::record_over(patient_, penicillin, shown.record, {2026, 3, 1}, "10:00");  // desk 2

    alerts::PatientAlerts diabetes;
    diabetes.conditions << "diabetes";
    EXPECT_EQ(refusal([&] {
                  alert_store::record_over(patient_, diabetes, shown.record, {2026, 3, 1}, "10:01");
              }),
              "These alerts were changed at another desk. It has been reloaded.");
    EXPECT_EQ(alert_store::current(patient_).allergies, penicillin.allergies);
    EXPECT_EQ(alert_store::history(patient_).size(), 1u);

    // Over what is recorded now, the save is stored.
    const auto again = alert_store::shown(patient_);
    EXPECT_EQ(again.alerts.allergies, penicillin.allergies);
    diabetes.allergies = again.alerts.allergies;
    alert_store::record_over(patient_, diabetes, again.record, {2026, 3, 1}, "10:02");
    EXPECT_TRUE(alert_store::current(patient_).same_alerts(diabetes));
}

TEST_F(DeskEdits, AnAppointmentKeepsTheOtherDesksMoveAndRefusesTheSameField) {
    Appointment a;
    a.patient_id = patient_;
    a.name = "Asha";
    a.date = QDate(2026, 3, 2);
    a.start = 9 * 60;
    a.chair = 1;
    a.reason = "Check-up";
    const qint64 id = appointments::save(a);
    const Appointment shown = *appointments::get(id);

    Appointment moved = shown;  // desk 2 moves it
    moved.start = 11 * 60;
    moved.chair = 2;
    ASSERT_NO_THROW(appointments::save_over(shown, moved));

    Appointment reason = shown;  // desk 1 changes the reason only
    reason.reason = "Filling";
    ASSERT_NO_THROW(appointments::save_over(shown, reason));
    Appointment now = *appointments::get(id);
    EXPECT_EQ(now.start, 11 * 60);
    EXPECT_EQ(now.chair, 2);
    EXPECT_EQ(now.reason, "Filling");

    // Desk 1 moves it too, or changes the reason again, over what it showed: refused, nothing written.
    Appointment later = shown;
    later.minutes = 30;
    later.note = "Bring X-ray";
    EXPECT_EQ(refusal([&] { appointments::save_over(shown, later); }),
              "This appointment was changed at another desk. It has been reloaded.");
    later = shown;
    later.reason = "Extraction";
    EXPECT_FALSE(refusal([&] { appointments::save_over(shown, later); }).empty());
    now = *appointments::get(id);
    EXPECT_EQ(now.minutes, 15);
    EXPECT_EQ(now.note, "");
    EXPECT_EQ(now.reason, "Filling");

    // Moved to another day at one desk, the entry leaves that day's queue (only today's can arrive).
    calendar::testing::set_today(a.date);
    appointments::set_status(id, appointment_status::ARRIVED);
    calendar::testing::set_today(std::nullopt);
    const Appointment arrived = *appointments::get(id);
    Appointment tomorrow = arrived;
    tomorrow.date = arrived.date.addDays(1);
    appointments::save_over(arrived, tomorrow);
    now = *appointments::get(id);
    EXPECT_EQ(now.token, std::nullopt);
    EXPECT_EQ(now.status, appointment_status::BOOKED);

    database::with_session(
        [&](database::Session& s) { s.write("DELETE FROM appointments WHERE id = ?", {id}); });
    EXPECT_THROW(appointments::save_over(now, later), std::runtime_error);
}

TEST_F(DeskEdits, APrescriptionSavedAtBothDesksKeepsOneDesksLinesAndRefusesTheOther) {
    const qint64 visit = database::save_workdone(WorkDone{.patient_id = patient_, .work_date = "2026-03-02"});
    const PrescriptionLines shown = database::get_prescription_lines(visit);
    const PrescriptionLines desk_2 = {{"Amoxicillin 500 mg", "1 tab", "TDS", "5"}};
    database::save_prescription_lines(visit, desk_2, shown);
    EXPECT_EQ(refusal([&] {
                  database::save_prescription_lines(visit, {{"Ibuprofen", "", "", ""}}, shown);
              }),
              "This prescription was changed at another desk. It has been reloaded.");
    EXPECT_EQ(database::get_prescription_lines(visit), desk_2);

    // Over the lines as stored, desk 1 adds its own.
    PrescriptionLines both = desk_2;
    both.push_back({"Ibuprofen", "", "", ""});
    database::save_prescription_lines(visit, both, database::get_prescription_lines(visit));
    EXPECT_EQ(database::get_prescription_lines(visit), both);

    database::delete_workdone(visit);
    EXPECT_ANY_THROW(database::save_prescription_lines(visit, desk_2, both));
}

TEST_F(DeskEdits, NamesThatAreNotPlainColumnsNeverReachTheStatement) {
    edits::Edit bad("patients", patient_, patient_row(patient_));
    bad.set("name = 'x', status", "Closed");
    EXPECT_THROW(edits::save(bad, "This patient's file"), std::logic_error);
    EXPECT_EQ(patient_row(patient_).text("status"), "Open");
}

// The other desk of the two-process race: appends its marks to the history.
TEST(HeaderDesk, Run) {
    const QString mark = qEnvironmentVariable("TUSKVALE_DESK_MARK");
    if (mark.isEmpty()) GTEST_SKIP() << "run by the two-desk race";
    server::use(test_server::settings_for(qEnvironmentVariable("TUSKVALE_DESK_DB")));
    const qint64 id = qEnvironmentVariable("TUSKVALE_DESK_PATIENT").toLongLong();
    for (int i = 0; i < 40; ++i) {
        for (;;) {
            const Row shown = patient_row(id);
            try {
                save_header(shown, {{"medical_history",
                                     shown.text("medical_history") + mark + QString::number(i) + ";"}});
                break;
            } catch (const edits::ChangedElsewhere&) {
                // Read again, as the screen does, and append once more.
            }
        }
    }
    server::use(std::nullopt);
}

// Two processes append to one patient's history at once, each over what it
// read: every mark of both is kept, none written over.
TEST_F(DeskEdits, TwoDesksInTwoProcessesLoseNoHeaderChange) {
    if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)";
    save_header(patient_row(patient_), {{"medical_history", ""}});
    std::vector<std::unique_ptr<QProcess>> desks;
    for (const char* mark : {"A", "B"}) {
        auto desk = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TUSKVALE_DESK_MARK", mark);
        environment.insert("TUSKVALE_DESK_DB", env.server_name());
        environment.insert("TUSKVALE_DESK_PATIENT", QString::number(patient_));
        desk->setProcessEnvironment(environment);
        desk->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HeaderDesk.Run"});
        desks.push_back(std::move(desk));
    }
    for (auto& desk : desks) {
        ASSERT_TRUE(desk->waitForFinished(120000));
        ASSERT_EQ(desk->exitCode(), 0) << desk->readAll().toStdString();
    }
    const QString history = patient_row(patient_).text("medical_history");
    for (const char* mark : {"A", "B"})
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(history.contains(QString::fromLatin1(mark) + QString::number(i) + ";")) << mark << i;
    EXPECT_EQ(history.count(';'), 80);
}

// This desk's own commits are told, on any thread, with the tables they changed; reads tell nothing.
TEST_F(DeskEdits, ThisDesksCommitsAreToldWithTheirTables) {
    QSignalSpy told(&local_changes::notifier(), &local_changes::Notifier::committed);
    std::thread worker([&] {
        database::get_patient(patient_);
        save_header(patient_row(patient_), {{"status", "Closed"}}, {},
                    recalls::Recall{QDate(2027, 1, 1), ""});
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 2000));
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toStringList(), (QStringList{"patients", "recalls"}));
}
