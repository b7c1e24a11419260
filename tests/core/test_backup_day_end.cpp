// Whether the day's work is in a backup: any change to the records after the
// newest backup is seen, also one that moves no count or sum.

#include "core/backup/backup.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Change {
    const char* name;
    std::function<void(database::Session&)> make;
    bool server_only = false;
};

TEST(DayEnd, AnyChangeToTheRecordsAfterTheNewestBackupIsWorkNotBackedUp) {
    const std::vector<Change> changes{
        {"a name corrected",
         [](database::Session& s) { s.write("UPDATE patients SET name = 'Asha Rao-Menon' WHERE id = 1"); }},
        {"a fee moved from one visit to another",
         [](database::Session& s) {
             s.write("UPDATE workdone SET fees = 0 WHERE id = 1");
             s.write("UPDATE workdone SET fees = 500 WHERE id = 2");
         }},
        {"a visit deleted and another added",
         [](database::Session& s) {
             s.write("DELETE FROM workdone WHERE id = 2");
             s.write(
                 "INSERT INTO workdone (patient_id, work_date, fees, paid) VALUES (1, '2026-02-05', 0, 0)");
         }},
        // A desk's write prunes the tokens of a week ago at random: its own token then leaves
        // the tokens' count as it was.
        {"a name corrected by a write that prunes an old token",
         [](database::Session& s) {
             s.write("UPDATE patients SET name = 'Asha Rao-Menon' WHERE id = 1");
             s.write("DELETE FROM write_tokens WHERE token = 'old'");
         },
         true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        if (change.server_only && !test_server::running_on_server()) continue;
        Installation env;
        if (change.server_only)
            database::with_session([](database::Session& s) {
                s.write(
                    "INSERT INTO write_tokens (token, written_at) VALUES ('old', '2020-01-01T00:00:00Z')");
            });
        backup::testing::set_clock(nullptr);  // the files' own times are the computer's
        const QString folder = env.path(QStringLiteral("usb/Backups"));
        QDir().mkpath(folder);
        const qint64 a = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-01"), .fees = 500});
        database::save_workdone(WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-03")});
        EXPECT_TRUE(backup::work_not_backed_up(folder));
        backup::take(folder, backup::Reason::Daily, {}, {});
        EXPECT_FALSE(backup::work_not_backed_up(folder));
        QThread::msleep(20);  // a file written later has a later time
        database::with_session(change.make);
        EXPECT_TRUE(backup::work_not_backed_up(folder));
    }
}

}  // namespace
