// Backups without widgets: taking, verifying, retention, interruption and restore.

#include "core/backup/backup.h"
#include "core/backup/database.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <thread>

namespace {

using backup::State;

QByteArray pseudo_random(int size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = static_cast<quint32>(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

// Every file under a folder: relative path -> bytes.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] = bytes_of(path);
    }
    return out;
}

QString photos_dir() {
    return database::get_photos_dir();
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        folder = env.path(QStringLiteral("usb/Backups"));
        backup::testing::fail_at_write(0);
    }
    void TearDown() override { backup::testing::fail_at_write(0); }

    // Two patients with three visits, two X-rays and a registration photo.
    void seed() {
        const qint64 a =
            database::save_patient(Patient{.name = QStringLiteral("Asha Rao"), .mobile = "98450"});
        const qint64 b = database::save_patient(Patient{.name = QStringLiteral("Vikram Iyer")});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-01"), .fees = 500});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-03"), .paid = 300});
        database::save_workdone(
            WorkDone{.patient_id = b, .work_date = QStringLiteral("2026-02-04"), .fees = 900});
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")), pseudo_random(300'000, 1));
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG")), pseudo_random(200'000, 2));
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1.jpg")), pseudo_random(50'000, 3));
    }

    backup::Outcome take(backup::Reason reason = backup::Reason::Manual, int keep = 30) {
        return backup::take(folder, reason, {.keep = keep}, {});
    }

    std::vector<State> states() const {
        std::vector<State> out;
        for (const auto& b : backup::list(folder)) out.push_back(b.state);
        return out;
    }

    Installation env;
    QString folder;
    TestClock clock;
};

TEST_F(Backup, BackupThenRestoreGivesBackTheRowsAndByteIdenticalImages) {
    seed();
    const auto rows_before = database::search_patients();
    const auto visits_before = database::get_workdone(1);
    const auto images_before = tree(photos_dir());
    const QByteArray config_before = env.read_file(QStringLiteral("tuskvale_config.json"));

    const backup::Outcome first = take();
    EXPECT_EQ(first.info.counts, (backup::Counts{2, 3, 3}));
    const auto listed = backup::list(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, State::Verified);
    EXPECT_EQ(listed[0].reason, QStringLiteral("Manual"));
    EXPECT_EQ(QFileInfo(listed[0].path).fileName(), QStringLiteral("2026-03-01 09-00-00 Manual"));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("README.txt"))));
    // A backup only reads: no setting written, no folder made in the data folder.
    EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), config_before);

    // The desk goes on: a new patient, a deleted visit, a changed and a new X-ray.
    const qint64 c = database::save_patient(Patient{.name = QStringLiteral("Late Comer")});
    database::delete_workdone(2);
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")), pseudo_random(300'000, 9),
                1'700'000'100'000);
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("3/new.jpg")), pseudo_random(1000, 4));
    clock.advance(3600);

    EXPECT_EQ(backup::restore(folder, first.info.path, {}, {}), (backup::Counts{2, 3, 3}));
    EXPECT_EQ(database::search_patients().size(), rows_before.size());
    EXPECT_FALSE(database::get_patient(c));
    ASSERT_EQ(database::get_workdone(1).size(), visits_before.size());
    EXPECT_EQ(database::get_workdone(1)[1].integer("paid"), 300);
    EXPECT_EQ(tree(photos_dir()), images_before);
    EXPECT_EQ(QFileInfo(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")))
                  .lastModified()
                  .toMSecsSinceEpoch(),
              1'700'000'000'000);

    // What the backup did not hold, or held otherwise, was moved aside, never deleted.
    const QString aside = env.path(QStringLiteral("Set aside 2026-03-01 10-00-00"));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3/new.jpg"))), pseudo_random(1000, 4));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/1/pano.jpg"))), pseudo_random(300'000, 9));

    // The current state was backed up first, and the restored backup is still there.
    const auto after = backup::list(folder);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].reason, QStringLiteral("Before restore"));
    EXPECT_EQ(after[0].counts, (backup::Counts{3, 2, 4}));
    EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), config_before);
}

TEST_F(Backup, SecondBackupWithNothingChangedCopiesNothingNewAndStandsAlone) {
    seed();
    const backup::Outcome first = take();
    clock.advance(60);
    const backup::Outcome second = take();
    EXPECT_EQ(second.files_linked, 3);
    EXPECT_LT(second.bytes_copied * 100, first.bytes_copied)
        << second.bytes_copied << " of " << first.bytes_copied;
    EXPECT_EQ(second.info.counts, first.info.counts);

    // Deleting the older backup never breaks the newer one.
    ASSERT_TRUE(QDir(first.info.path).removeRecursively());
    EXPECT_EQ(backup::verify(second.info.path, {}), (backup::Counts{2, 3, 3}));

    // A changed X-ray is copied again; the rest is still shared.
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG")), pseudo_random(200'000, 7),
                1'700'000'500'000);
    clock.advance(60);
    const backup::Outcome third = take();
    EXPECT_EQ(third.files_linked, 2);
    EXPECT_EQ(bytes_of(QDir(third.info.path).filePath(QStringLiteral("photos/2/bitewing.PNG"))),
              pseudo_random(200'000, 7));
    EXPECT_EQ(bytes_of(QDir(second.info.path).filePath(QStringLiteral("photos/2/bitewing.PNG"))),
              pseudo_random(200'000, 2));
}

TEST_F(Backup, RetentionKeepsTheNewestGoodOnesWhatever) {
    struct Case {
        int keep;
        int taken;
        std::size_t left;
    };
    for (const Case& c : {Case{1, 3, 1}, Case{2, 3, 2}, Case{3, 3, 3}, Case{5, 3, 3}}) {
        SCOPED_TRACE(c.keep);
        QDir(folder).removeRecursively();
        std::vector<QString> paths;
        for (int i = 0; i < c.taken; ++i) {
            clock.advance(3600);
            paths.push_back(take(backup::Reason::Daily, c.keep).info.path);
        }
        const auto listed = backup::list(folder);
        ASSERT_EQ(listed.size(), c.left);
        EXPECT_EQ(listed.front().path, paths.back());
    }

    // A damaged backup neither counts nor pushes a good one out, until it is older than every kept one.
    QDir(folder).removeRecursively();
    clock.advance(3600);
    const QString a = take(backup::Reason::Daily, 2).info.path;
    clock.advance(3600);
    const QString b = take(backup::Reason::Daily, 2).info.path;
    write_bytes(QDir(b).filePath(QStringLiteral("DAMAGED.txt")), "found damaged");
    clock.advance(3600);
    const QString c = take(backup::Reason::Daily, 2).info.path;
    EXPECT_EQ(states(), (std::vector<State>{State::Verified, State::Damaged, State::Verified}));
    clock.advance(3600);
    const QString d = take(backup::Reason::Daily, 2).info.path;
    const auto listed = backup::list(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, d);
    EXPECT_EQ(listed[1].path, c);
}

TEST_F(Backup, AFailedWriteAtAnyFileLeavesEarlierBackupsWholeAndNothingNewListed) {
    seed();
    const QString good = take().info.path;
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/new.jpg")), pseudo_random(5000, 5));
    database::save_patient(Patient{.name = QStringLiteral("After")});
    for (const bool crash : {false, true}) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(testing::Message() << "write " << k << (crash ? " (killed)" : ""));
            clock.advance(60);
            backup::testing::fail_at_write(k, crash);
            bool failed = false;
            try {
                take();
            } catch (const backup::BackupError&) {
                failed = true;
            }
            backup::testing::fail_at_write(0);
            const auto listed = backup::list(folder);
            if (!failed) {
                // Past the last write: the backup went through, and cleared what killed runs left.
                EXPECT_GT(k, 5);
                ASSERT_EQ(listed.size(), 2u);
                EXPECT_EQ(listed[0].state, State::Verified);
                EXPECT_EQ(listed[0].counts, (backup::Counts{3, 3, 4}));
                QDir(listed[0].path).removeRecursively();
                break;
            }
            std::size_t verified = 0;
            for (const auto& b : listed) verified += b.state == State::Verified;
            EXPECT_EQ(verified, 1u);
            EXPECT_EQ(listed.back().path, good);
            if (crash) {
                ASSERT_EQ(listed.size(), 2u);
                EXPECT_EQ(listed[0].state, State::Incomplete);
            } else {
                EXPECT_EQ(listed.size(), 1u);
            }
        }
    }
    EXPECT_EQ(backup::verify(good, {}), (backup::Counts{2, 3, 3}));
}

TEST_F(Backup, DamagedBackupsAreRefusedWithTheReasonAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"flipped byte in the snapshot",
         [](const QString& b) {
             QFile f(QDir(b).filePath(QStringLiteral("tuskvale.db")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(5000);
             char byte = 0;
             f.getChar(&byte);
             f.seek(5000);
             f.putChar(static_cast<char>(byte ^ 0x01));
         },
         "its database copy does not match its checksum"},
        {"missing image",
         [](const QString& b) { QFile::remove(QDir(b).filePath(QStringLiteral("photos/1/pano.jpg"))); },
         "the image photos/1/pano.jpg is missing"},
        {"changed image",
         [](const QString& b) {
             QFile f(QDir(b).filePath(QStringLiteral("photos/2/bitewing.PNG")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(10);
             f.putChar('x');
         },
         "the image photos/2/bitewing.PNG does not match its checksum"},
        {"truncated manifest",
         [](const QString& b) {
             QFile f(QDir(b).filePath(QStringLiteral("manifest.json")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.resize(f.size() / 2);
         },
         "its list of contents (manifest.json) cannot be read"},
    };
    seed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        const QString path = take().info.path;
        const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Keeps")});
        const auto images = tree(photos_dir());
        c.damage(path);

        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    backup::verify(path, {});
                else
                    backup::restore(folder, path, {}, {});
                ADD_FAILURE() << "not refused";
            } catch (const backup::BackupError& e) {
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.reason)), -1) << e.what();
            }
        }
        EXPECT_TRUE(database::get_patient(later));
        EXPECT_EQ(tree(photos_dir()), images);
        ASSERT_EQ(backup::list(folder).size(), 1u);  // no "Before restore" backup either
        EXPECT_EQ(backup::list(folder)[0].state, State::Damaged);
        database::save_workdone(WorkDone{.patient_id = later, .work_date = QStringLiteral("2026-02-05")});
    }
}

TEST_F(Backup, RestoreOntoAFreshInstallGivesBackEverything) {
    seed();
    const auto images = tree(photos_dir());
    const backup::Outcome taken = take();
    const QString usb =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("tuskvale-usb-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QDir().mkpath(usb);
    for (const auto& [relative, bytes] : tree(folder)) write_bytes(QDir(usb).filePath(relative), bytes);
    const QString on_usb = QDir(usb).filePath(QFileInfo(taken.info.path).fileName());
    {
        Installation fresh;  // a new machine: first-run setup done, empty database
        ASSERT_TRUE(database::search_patients().empty());
        ASSERT_FALSE(QFileInfo::exists(photos_dir()));
        EXPECT_EQ(backup::restore(usb, on_usb, {}, {}), (backup::Counts{2, 3, 3}));
        EXPECT_EQ(database::search_patients().size(), 2u);
        EXPECT_EQ(database::get_workdone(1).size(), 2u);
        EXPECT_EQ(tree(photos_dir()), images);
        EXPECT_TRUE(config::is_set(config::get("is_setup_done")));
    }
    QDir(usb).removeRecursively();
}

TEST_F(Backup, AfterARestoreANewPatientNeverSeesAnotherPersonsImages) {
    seed();
    const QString path = take().info.path;
    // Patient 3 registers with a photo and an X-ray after the backup.
    const qint64 three = database::save_patient(Patient{.name = QStringLiteral("Third")});
    ASSERT_EQ(three, 3);
    write_bytes(photos::folder_for(3) + QStringLiteral("/xray.jpg"), pseudo_random(2000, 6));
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("3.jpg")), pseudo_random(2000, 8));
    clock.advance(60);
    backup::restore(folder, path, {}, {});

    // The id is given again: the new patient's folder is empty.
    const qint64 again = database::save_patient(Patient{.name = QStringLiteral("Someone Else")});
    EXPECT_EQ(again, 3);
    EXPECT_TRUE(photos::patient_images_newest_first(again).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(photos_dir()).filePath(QStringLiteral("3.jpg"))));
    const QString aside = env.path(QStringLiteral("Set aside 2026-03-01 09-01-00"));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3/xray.jpg"))), pseudo_random(2000, 6));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3.jpg"))), pseudo_random(2000, 8));
}

TEST_F(Backup, WritesFromAnotherConnectionGoOnDuringABackup) {
    seed();
    // Enough pages for the copy to take several steps.
    database::with_session([](database::Session& s) {
        for (int i = 0; i < 25000; ++i)
            s.write("INSERT INTO workdone (patient_id, work_date, notes) VALUES (1, '2026-01-01', ?)",
                    {QString(200, QLatin1Char('n'))});
    });
    bool wrote = false;
    const auto outcome =
        backup::take(folder, backup::Reason::Manual, {}, [&](const QString& step, qint64 done, qint64 total) {
            if (wrote || !step.startsWith(QStringLiteral("Copying the database")) || done == 0 ||
                done == total)
                return;
            wrote = true;
            // The desk stores a visit while the snapshot is being copied.
            std::thread desk([] {
                database::save_workdone(WorkDone{.patient_id = 2, .work_date = QStringLiteral("2026-03-01")});
            });
            desk.join();
        });
    ASSERT_TRUE(wrote);
    EXPECT_EQ(outcome.info.counts.visits, 25003);
    EXPECT_EQ(database::get_workdone(2).size(), 2u);
    EXPECT_EQ(backup::verify(outcome.info.path, {}), (backup::Counts{2, 25003, 3}));
}

TEST_F(Backup, SettingsHaveDefaultsAndAreReadAsStored) {
    EXPECT_EQ(backup::configured_folder(), QDir(env.dir()).filePath(QStringLiteral("backups")));
    EXPECT_TRUE(backup::automatic());
    EXPECT_EQ(backup::keep_newest(), 30);
    config::set_value("backup_dir", folder.toStdString());
    config::set_value("backup_auto", false);
    config::set_value("backup_keep", 500);
    EXPECT_EQ(backup::configured_folder(), folder);
    EXPECT_FALSE(backup::automatic());
    EXPECT_EQ(backup::keep_newest(), 365);
    EXPECT_TRUE(backup::on_data_drive(folder));
}

TEST(BackupSchedule, DailyIsDueWhenTheNewestVerifiedBackupIsOverADayOld) {
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0));
    const auto info = [](State state, qint64 age_s, const QDateTime& at) {
        backup::Info b;
        b.state = state;
        b.taken = at.addSecs(-age_s);
        return b;
    };
    struct Case {
        std::vector<backup::Info> backups;
        bool due;
    };
    const std::vector<Case> cases{
        {{}, true},
        {{info(State::Verified, 24 * 3600 - 1, now)}, false},
        {{info(State::Verified, 24 * 3600, now)}, false},
        {{info(State::Verified, 24 * 3600 + 1, now)}, true},
        {{info(State::Damaged, 60, now), info(State::Incomplete, 120, now),
          info(State::Verified, 25 * 3600, now)},
         true},
        {{info(State::Damaged, 60, now), info(State::Verified, 3600, now)}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(backup::daily_due(cases[i].backups, now), cases[i].due) << "case " << i;
}

TEST(BackupManifest, PathsOutsideTheImageFoldersAreRefused) {
    for (const char* bad :
         {"../x.jpg", "/etc/passwd", "photos/../../x", "photos//x", "photos/./x", "photos\\x"})
        EXPECT_FALSE(backup::is_safe_relative_path(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(backup::is_safe_relative_path(QStringLiteral("photos/12/scan 1.jpg")));
}

}  // namespace
