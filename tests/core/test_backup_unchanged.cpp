// The second backup of an unchanged database shares the previous copy without
// reading the database; any change made after the first backup's moment, by
// this desk or another connection, in the log or moved into the file, is in it.

#include "core/backup/backup.h"
#include "core/backup/crypto.h"
#include "core/backup/encryption.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDir>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

namespace crypto = backup::crypto;

// It begins with the saved name "Asha Rao", so finding the whole of it in a file's raw bytes shows
// the correction itself is there, not the original row.
const QString corrected = QStringLiteral("Asha Rao-Menon");

void correct_name(database::Session& s) {
    s.write("UPDATE patients SET name = ? WHERE id = 1", {corrected});
}

QString name_of_first() {
    return database::with_session([](database::Session& s) {
        return s.query_one("SELECT name FROM patients WHERE id = 1")->text(QStringLiteral("name"));
    });
}

// Another connection to the file that copies nothing of its log into the database by itself.
std::unique_ptr<SQLite::Database> other_connection() {
    // Opened without the create flag, so a wrong path fails here instead of making an empty
    // database; 5000 is the busy timeout in milliseconds.
    auto db = std::make_unique<SQLite::Database>(database::get_db_path().toStdString(),
                                                 SQLite::OPEN_READWRITE, 5000);
    db->exec("PRAGMA wal_autocheckpoint=0");
    return db;
}

enum class Change { None, ThisDesk, InTheLog, CheckpointedElsewhere, DuringTheCopy };

struct Case {
    const char* name;
    Change change;
    // True for cases skipped when the tests run on a server, which leaves the correction at this
    // desk to run there.
    bool file_only;
};

const Case cases[] = {
    {"nothing changed", Change::None, true},
    {"a name corrected at this desk", Change::ThisDesk, false},
    {"a name corrected by another connection, still in the log", Change::InTheLog, true},
    {"the same moved into the database file by that connection", Change::CheckpointedElsewhere, true},
    {"a name corrected while the first backup copied the database", Change::DuringTheCopy, true},
};

// Every case runs plain and encrypted: ten rounds on a database file, two on a server.
TEST(UnchangedDatabase, IsSharedUnreadAndNoLaterChangeIsEverTakenForNone) {
    crypto::testing::set_fast_derivation(true);
    for (const bool encrypted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", encrypted" : ", plain"));
            if (c.file_only && test_server::running_on_server()) continue;
            Installation env;
            TestClock clock;
            const QString folder = env.path(QStringLiteral("usb/Backups"));
            QDir().mkpath(folder);
            std::optional<crypto::Secret> key;
            if (encrypted) {
                crypto::NewKeys made = crypto::create_keys(QStringLiteral("correct horse battery"));
                backup::encryption::save_clinic_keys(made.keys, folder);
                backup::encryption::set_on(true);
                key.emplace(std::move(made.data_key));
            }
            database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
            // On a file this stores 25000 notes of 200 characters, about 5 MB. The case that
            // writes during the copy is skipped on a server, so one row is enough there.
            database::with_session([](database::Session& s) {
                // Enough pages for the copy to take several steps.
                for (int i = 0; i < (s.server() ? 1 : 25000); ++i)
                    s.write("INSERT INTO workdone (patient_id, work_date, notes) VALUES (1, '2026-01-01', ?)",
                            {QString(200, QLatin1Char('n'))});
            });

            bool wrote = false;
            // Acts once, and only strictly inside the copy: at done == 0 or done == total the
            // correction might fall before or after it.
            const backup::Progress during = [&](const QString& step, qint64 done, qint64 total) {
                if (c.change != Change::DuringTheCopy || wrote ||
                    !step.startsWith(QStringLiteral("Copying the database")) || done == 0 || done == total)
                    return;
                wrote = true;
                // The join holds the copy at this step until the correction is written, so the
                // write lands between two steps.
                std::thread([] { database::with_session(correct_name); }).join();
            };
            const backup::Outcome first = backup::take(folder, backup::Reason::Manual, {}, during);
            // Sets the two backups' moments apart; with equal times the hashed_ms check below
            // could not tell a shared copy from a new one.
            clock.advance(60);

            // Declared out here to stay open past the second backup: SQLite can move the log into
            // the file when the last connection closes, which would spoil the case still in the
            // log.
            std::unique_ptr<SQLite::Database> other;
            const QString db = database::get_db_path();
            switch (c.change) {
                case Change::None:
                case Change::DuringTheCopy:
                    break;
                case Change::ThisDesk:
                    database::with_session(correct_name);
                    break;
                case Change::InTheLog:
                case Change::CheckpointedElsewhere:
                    other = other_connection();
                    other->exec("UPDATE patients SET name = 'Asha Rao-Menon' WHERE id = 1");
                    if (c.change == Change::CheckpointedElsewhere) {
                        // TRUNCATE copies the whole log into the database file and cuts the log to
                        // zero bytes, so the correction can then be found in the file alone.
                        other->exec("PRAGMA wal_checkpoint(TRUNCATE)");
                        EXPECT_EQ(QFileInfo(db + QStringLiteral("-wal")).size(), 0);
                        EXPECT_NE(bytes_of(db).indexOf(corrected.toUtf8()), -1);
                    } else {
                        // These two checks prove the setup: the file's own bytes lack the
                        // correction, so looking at that file alone would show no change.
                        EXPECT_EQ(bytes_of(db).indexOf(corrected.toUtf8()), -1);
                        EXPECT_NE(bytes_of(db + QStringLiteral("-wal")).indexOf(corrected.toUtf8()), -1);
                    }
                    break;
            }
            // Fails if the copy ended without a step in the middle, since the case would then have
            // tested nothing.
            EXPECT_EQ(wrote, c.change == Change::DuringTheCopy);
            const backup::Outcome second = backup::take(folder, backup::Reason::Manual, {}, {});
            other.reset();

            const backup::Manifest m = backup::read_manifest(second.info.path);
            const bool shared = m.database.origin == QDir(first.info.path).dirName();
            EXPECT_EQ(shared, c.change == Change::None);
            if (c.change == Change::None) {
                // Shared unread: its bytes were last read when the first backup wrote them.
                EXPECT_EQ(m.database.hashed_ms, first.info.taken.toMSecsSinceEpoch());
                EXPECT_FALSE(m.database_stamp.isEmpty());
            }

            // What the second backup gives back is the database as it stood when it was taken.
            database::with_session([](database::Session& s) {
                // Without this overwrite the name would already match, and a restore that did
                // nothing would pass.
                s.write("UPDATE patients SET name = 'Someone Else' WHERE id = 1");
            });
            clock.advance(60);
            backup::restore(folder, second.info.path, {}, {}, key ? &*key : nullptr);
            EXPECT_EQ(name_of_first(), c.change == Change::None ? QStringLiteral("Asha Rao") : corrected);
        }
    }
    crypto::testing::set_fast_derivation(false);
}

}  // namespace
