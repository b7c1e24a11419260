// Backups without widgets: taking, verifying, retention, interruption and restore.

#include "core/backup/backup.h"
#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/backup/server_tools.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/photos/photos.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <map>
#include <ostream>
#include <thread>

namespace {

using backup::State;

// Every file under a folder: relative path -> bytes.
std::map<QString, QByteArray> tree(const QString& root) {
    // Keyed by relative path and sorted, so two trees compare equal just when they hold the same
    // names with the same bytes, even under different roots.
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] = bytes_of(path);
    }
    return out;
}

// Asked for at each use and not kept: some tests change the setting or put up a second
// installation halfway, and the folder changes with them.
QString photos_dir() {
    return database::get_photos_dir();
}

// A whole installation with its own data folder, a separate backup folder below it and a clock the
// tests move by hand. Backup folders are named by that clock to the second, so tests advance it
// between backups that must be told apart.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        folder = env.path(QStringLiteral("usb/Backups"));
        QDir().mkpath(folder);  // chosen by the user, so it exists
        // The planned failure is process-wide. It is cleared before and after each test, so that
        // one ending early cannot make the next one's writes fail.
        backup::testing::fail_at_write(0);
    }
    void TearDown() override { backup::testing::fail_at_write(0); }

    // The folder is made again at once, because a chosen folder that does not exist is taken for
    // an unplugged drive and refused.
    void reset_folder() const {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }

    // Two patients with three visits, two X-rays and a registration photo.
    void seed() {
        // On a new database the patients get ids 1 and 2 and the visits 1 to 3, and tests below
        // use these numbers directly. The whole makes up the Counts {2, 3, 3} seen throughout:
        // patients, visits, images.
        const qint64 a =
            database::save_patient(Patient{.name = QStringLiteral("Asha Rao"), .mobile = "98450"});
        const qint64 b = database::save_patient(Patient{.name = QStringLiteral("Vikram Iyer")});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-01"), .fees = 500});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-03"), .paid = 300});
        database::save_workdone(
            WorkDone{.patient_id = b, .work_date = QStringLiteral("2026-02-04"), .fees = 900});
        // Each image has its own size and seed, so a test can rebuild the expected bytes and tell
        // the files apart by size. The capital ending checks that images are not picked by
        // lower-case names alone.
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")), pseudo_random(300'000, 1));
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG")), pseudo_random(200'000, 2));
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1.jpg")), pseudo_random(50'000, 3));
    }

    // The default of 30 is more than the other tests take, so old backups are removed just where a
    // test passes a smaller number.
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
    // Visit 2 is the one with 300 paid, which must be back in second place after the restore.
    database::delete_workdone(2);
    // The new picture has the same size as the old one but other bytes and a modification time 100
    // seconds later.
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")), pseudo_random(300'000, 9),
                1'700'000'100'000);
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("3/new.jpg")), pseudo_random(1000, 4));
    // One hour on: the set-aside folder and the backup taken before the restore are named 10-00-00
    // and cannot fall on the first backup's name.
    clock.advance(3600);

    EXPECT_EQ(backup::restore(folder, first.info.path, {}, {}).counts, (backup::Counts{2, 3, 3}));
    EXPECT_EQ(database::search_patients().size(), rows_before.size());
    EXPECT_FALSE(database::get_patient(c));
    ASSERT_EQ(database::get_workdone(1).size(), visits_before.size());
    EXPECT_EQ(database::get_workdone(1)[1].integer("paid"), 300);
    EXPECT_EQ(tree(photos_dir()), images_before);
    // The restore gives back the time of the file as well as its bytes.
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
    // The state just before the restore: a third patient, one visit fewer, and one X-ray more.
    EXPECT_EQ(after[0].counts, (backup::Counts{3, 2, 4}));
    EXPECT_EQ(env.read_file(QStringLiteral("tuskvale_config.json")), config_before);
}

TEST_F(Backup, SecondBackupWithNothingChangedCopiesNothingNewAndStandsAlone) {
    seed();
    const backup::Outcome first = take();
    clock.advance(60);
    const backup::Outcome second = take();
    // All three images are unchanged, so the second backup shares the first one's copies instead
    // of writing them again.
    EXPECT_EQ(second.files_linked, 3);
    // A clinic server's dump is written afresh each time (it names the moment it was taken).
    const qint64 dump =
        test_server::running_on_server() ? backup::read_manifest(second.info.path).database.size : 0;
    // Multiplying by 100 asks for less than one percent of the first backup in whole numbers. The
    // dump is taken off first, as it is new each time and would hide whether images were copied
    // needlessly.
    EXPECT_LT((second.bytes_copied - dump) * 100, first.bytes_copied)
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
    // The older backup must keep its old picture: the changed one has to become a file of its own,
    // not be written through the copy both share.
    EXPECT_EQ(bytes_of(QDir(second.info.path).filePath(QStringLiteral("photos/2/bitewing.PNG"))),
              pseudo_random(200'000, 2));
}

TEST_F(Backup, RetentionKeepsTheNewestGoodOnesWhatever) {
    struct Case {
        int keep;
        int taken;
        std::size_t left;
    };
    // What is left is the smaller of the two numbers: keeping 1 of 3 leaves 1, and keeping 5 of 3
    // leaves all 3.
    for (const Case& c : {Case{1, 3, 1}, Case{2, 3, 2}, Case{3, 3, 3}, Case{5, 3, 3}}) {
        SCOPED_TRACE(c.keep);
        reset_folder();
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
    reset_folder();
    clock.advance(3600);
    const QString a = take(backup::Reason::Daily, 2).info.path;
    clock.advance(3600);
    const QString b = take(backup::Reason::Daily, 2).info.path;
    // A file of this name in a backup is enough for the list to show it as damaged; its contents
    // are not touched here.
    write_bytes(QDir(b).filePath(QStringLiteral("DAMAGED.txt")), "found damaged");
    clock.advance(3600);
    const QString c = take(backup::Reason::Daily, 2).info.path;
    // Three are listed although two are to be kept, because the damaged one takes no place. After
    // the fourth backup, d and c are the good ones kept; a goes as surplus, and b goes with it,
    // being older than c.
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
    // A new image and a new patient make sure that each attempt has both records and a file to
    // write, so a failure can strike in either.
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/new.jpg")), pseudo_random(5000, 5));
    database::save_patient(Patient{.name = QStringLiteral("After")});
    for (const bool crash : {false, true}) {
        // The loop has no upper bound: k moves the failure one write further each round until it
        // lies past the backup's last write. The backup then succeeds and the break ends the
        // round, so a new kind of write is covered without changing the test.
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
                // The successful backup is removed so that the second round, with killed runs,
                // again begins with the one good backup.
                QDir(listed[0].path).removeRecursively();
                break;
            }
            std::size_t verified = 0;
            for (const auto& b : listed) verified += b.state == State::Verified;
            EXPECT_EQ(verified, 1u);
            EXPECT_EQ(listed.back().path, good);
            // A run that fails tidies up after itself and leaves nothing new. A killed one cannot,
            // so its folder stays and is listed as incomplete. The count stays at 2 from one k to
            // the next, which shows that each run clears what the one before it left.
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
        const char* image = nullptr;  // a damaged image: the rest can still be restored
    };
    const std::vector<Case> cases{
        {"flipped byte in the snapshot",
         [](const QString& b) {
             QFile f(QDir(b).filePath(backup::read_manifest(b).database.path));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // One bit is flipped in place, at byte 5000 or in the middle of a smaller file. The
             // size stays the same, so the checksum has to find it. Reading the byte moves the
             // position, hence the second seek.
             const qint64 at = std::min<qint64>(5000, f.size() / 2);
             f.seek(at);
             char byte = 0;
             f.getChar(&byte);
             f.seek(at);
             f.putChar(static_cast<char>(byte ^ 0x01));
         },
         "its database copy does not match its checksum"},
        {"missing image",
         [](const QString& b) { QFile::remove(QDir(b).filePath(QStringLiteral("photos/1/pano.jpg"))); },
         "the image photos/1/pano.jpg is missing", "photos/1/pano.jpg"},
        {"changed image",
         [](const QString& b) {
             QFile f(QDir(b).filePath(QStringLiteral("photos/2/bitewing.PNG")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(10);
             f.putChar('x');
         },
         "the image photos/2/bitewing.PNG does not match its checksum", "photos/2/bitewing.PNG"},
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
        reset_folder();
        const QString path = take().info.path;
        const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Keeps")});
        const auto images = tree(photos_dir());
        c.damage(path);

        // Passes only if the attempt throws a BackupError whose text contains this case's reason;
        // an error for some other cause is reported with its own words.
        const auto refused = [&](const std::function<void()>& attempt) {
            try {
                attempt();
                ADD_FAILURE() << "not refused";
            } catch (const backup::BackupError& e) {
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.reason)), -1) << e.what();
            }
        };
        refused([&] { backup::verify(path, {}); });
        // The failed check is remembered with the backup, so the list shows it as damaged from now
        // on.
        EXPECT_EQ(backup::list(folder)[0].state, State::Damaged);
        if (c.image) {
            // The database is whole: it goes back with every intact image. The live copy of the
            // damaged one is lost too, so that one image cannot come back.
            EXPECT_TRUE(backup::list(folder)[0].database_whole);
            // mid(7) drops "photos/", so "photos/1/pano.jpg" becomes "1/pano.jpg", the form in
            // which `tree` and the live folder name it.
            const QString image = QString::fromUtf8(c.image);
            const QString live = QDir(photos_dir()).filePath(image.mid(7));
            QFile::remove(live);
            auto expected = images;
            expected.erase(image.mid(7));
            clock.advance(60);
            const auto outcome = backup::restore(folder, path, {}, {});
            EXPECT_EQ(outcome.missing_images, QStringList{image});
            EXPECT_NE(backup::restore_summary(outcome).indexOf(
                          QStringLiteral("\n\n1 images could not be restored:\n") + image),
                      -1);
            EXPECT_FALSE(database::get_patient(later));
            EXPECT_EQ(tree(photos_dir()), expected);
            ASSERT_EQ(backup::list(folder).size(), 2u);
            EXPECT_EQ(backup::list(folder)[0].reason, QStringLiteral("Before restore"));
            // Going back to the state saved before the restore returns the patient "Keeps"; the
            // deleted image is then written back by hand, and the next case starts with everything
            // in place.
            backup::restore(folder, backup::list(folder)[0].path, {}, {});  // the patient comes back
            write_bytes(live, images.at(image.mid(7)));
        } else {
            // With the records or the list of contents damaged there is nothing sound to restore,
            // so the refusal comes before the current state is backed up or changed.
            refused([&] { backup::restore(folder, path, {}, {}); });
            EXPECT_TRUE(database::get_patient(later));
            EXPECT_EQ(tree(photos_dir()), images);
            ASSERT_EQ(backup::list(folder).size(), 1u);  // no "Before restore" backup either
        }
        ASSERT_TRUE(database::get_patient(later));
        database::save_workdone(WorkDone{.patient_id = later, .work_date = QStringLiteral("2026-02-05")});
        clock.advance(60);
    }
}

TEST_F(Backup, RestoreOntoAFreshInstallGivesBackEverything) {
    seed();
    config::set_value("clinic_name", "Smile Dental");
    config::set_value("doctor_reg_no", "KA-1234");
    config::set_value("backup_dir", folder.toStdString());
    config::set_value("prescription_templates",
                      config::Json::array({{{"medicine", "Amoxicillin 500"}, {"dosage", "1 cap"}}}));
    const auto images = tree(photos_dir());
    const backup::Outcome taken = take();
    const QString usb =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("tuskvale-usb-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QDir().mkpath(usb);
    // The backup folder is copied file by file to a place outside this installation, as a stick
    // carried to another machine would hold it.
    for (const auto& [relative, bytes] : tree(folder)) write_bytes(QDir(usb).filePath(relative), bytes);
    const QString on_usb = QDir(usb).filePath(QFileInfo(taken.info.path).fileName());
    {
        // While this second installation exists, settings, database and photos folder are the new
        // machine's, as the two checks below make sure. The restore may therefore use nothing but
        // what lies on the stick.
        Installation fresh;  // a new machine: first-run setup done, empty database
        config::set_value("clinic_name", "Smile Dental Care");
        ASSERT_TRUE(database::search_patients().empty());
        ASSERT_FALSE(QFileInfo::exists(photos_dir()));
        const auto outcome = backup::restore(usb, on_usb, {}, {});
        EXPECT_EQ(outcome.counts, (backup::Counts{2, 3, 3}));
        EXPECT_EQ(database::search_patients().size(), 2u);
        EXPECT_EQ(database::get_workdone(1).size(), 2u);
        EXPECT_EQ(tree(photos_dir()), images);
        EXPECT_TRUE(config::is_set(config::get("is_setup_done")));
        // Settings the new install lacks come back; one it has set stays, and no folder is taken over.
        EXPECT_EQ(outcome.settings_filled, 2);
        EXPECT_TRUE(backup::restore_summary(outcome).endsWith(QStringLiteral("\n\nSettings: filled in 2")));
        EXPECT_EQ(config::get_text("clinic_name"), QStringLiteral("Smile Dental Care"));
        EXPECT_EQ(config::get_text("doctor_reg_no"), QStringLiteral("KA-1234"));
        EXPECT_EQ(config::get("prescription_templates").size(), 1u);
        EXPECT_TRUE(config::get("backup_dir").is_null());
    }
    QDir(usb).removeRecursively();
}

TEST_F(Backup, AfterARestoreIdsContinueAndTheChangeLogKeepsEveryLine) {
    seed();
    const QString path = take().info.path;
    // After the backup: patient 3 with a photo and an X-ray, visit 4 (its receipt carries 4), a correction.
    const qint64 three = database::save_patient(Patient{.name = QStringLiteral("Third")});
    // The ids matter here: the restored database knows patients up to 2 and visits up to 3, while
    // 3 and 4 have already been given out.
    ASSERT_EQ(three, 3);
    write_bytes(photos::folder_for(3) + QStringLiteral("/xray.jpg"), pseudo_random(2000, 6));
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("3.jpg")), pseudo_random(2000, 8));
    ASSERT_EQ(database::save_workdone(WorkDone{
                  .patient_id = 3, .work_date = QStringLiteral("2026-03-01"), .fees = 700, .paid = 700}),
              4);
    // Saving visit 1 again with 100 paid is a correction, and it puts one line into the change
    // log; the new records before it put none.
    database::save_workdone(WorkDone{
        .id = 1, .patient_id = 1, .work_date = QStringLiteral("2026-02-01"), .fees = 500, .paid = 100});
    const auto all_lines = [] {
        return database::with_session([](database::Session& s) { return visit_changes::all_lines(s); });
    };
    const Rows lines_before = all_lines();
    ASSERT_EQ(lines_before.size(), 1u);
    clock.advance(60);
    backup::restore(folder, path, {}, {});

    // No id is given twice: neither the patient's (and its image folder) nor the receipt's.
    EXPECT_EQ(database::save_patient(Patient{.name = QStringLiteral("Someone Else")}), 4);
    EXPECT_EQ(database::save_workdone(WorkDone{.patient_id = 1, .work_date = QStringLiteral("2026-03-01")}),
              5);
    EXPECT_TRUE(photos::patient_images_newest_first(4).isEmpty());
    const QString aside = env.path(QStringLiteral("Set aside 2026-03-01 09-01-00"));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3/xray.jpg"))), pseudo_random(2000, 6));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3.jpg"))), pseudo_random(2000, 8));

    // The correction is still in the log, and one more line says what the restore did.
    const Rows lines = all_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text(QStringLiteral("field")), QStringLiteral("Paid"));
    const Row& restored = lines[1];
    EXPECT_EQ(restored.text(QStringLiteral("changed_at")), QStringLiteral("2026-03-01 09:01:00"));
    EXPECT_EQ(restored.text(QStringLiteral("action")), QStringLiteral("restored"));
    EXPECT_EQ(restored.text(QStringLiteral("visit_date")), QStringLiteral("2026-03-01"));
    // Five images before: the three seeded ones, the X-ray in folder 3 and the photo 3.jpg. The
    // line gives the state that was replaced and then the backup that replaced it.
    EXPECT_EQ(restored.text(QStringLiteral("value_before")),
              QStringLiteral("Patients 3, Visits 4, Images 5"));
    EXPECT_EQ(restored.text(QStringLiteral("value_after")),
              QStringLiteral("Backup of 01-03-2026 09:00: Patients 2, Visits 3, Images 3"));
}

TEST_F(Backup, WritesFromAnotherConnectionGoOnDuringABackup) {
    if (test_server::running_on_server()) GTEST_SKIP() << "the file's copy page by page";
    seed();
    // Enough pages for the copy to take several steps.
    database::with_session([](database::Session& s) {
        // 25,000 rows with 200 characters each make more than 5 MB of notes, enough for progress
        // to be reported while the copy is still under way.
        for (int i = 0; i < 25000; ++i)
            s.write("INSERT INTO workdone (patient_id, work_date, notes) VALUES (1, '2026-01-01', ?)",
                    {QString(200, QLatin1Char('n'))});
    });
    bool wrote = false;
    const auto outcome =
        backup::take(folder, backup::Reason::Manual, {}, [&](const QString& step, qint64 done, qint64 total) {
            // Acts once, and only in the middle of copying the database: at 0 the copy has not
            // begun, and at the total it is over, so a write then would prove nothing.
            if (wrote || !step.startsWith(QStringLiteral("Copying the database")) || done == 0 ||
                done == total)
                return;
            wrote = true;
            // The desk stores a visit while the snapshot is being copied.
            std::thread desk([] {
                database::save_workdone(WorkDone{.patient_id = 2, .work_date = QStringLiteral("2026-03-01")});
            });
            // Joining here holds the backup inside its progress call until the visit is stored, so
            // the write has to go through while the copy is half done.
            desk.join();
        });
    ASSERT_TRUE(wrote);
    // 3 seeded and 25,000 inserted visits: the one stored meanwhile is not in the backup, which
    // shows a single moment, but it is in the live records, where patient 2 now has two.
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
    // A number above the limit is not refused but read as the limit, here 365.
    config::set_value("backup_keep", 500);
    EXPECT_EQ(backup::configured_folder(), folder);
    EXPECT_FALSE(backup::automatic());
    EXPECT_EQ(backup::keep_newest(), 365);
    EXPECT_TRUE(backup::on_data_drive(folder));
}

// Pages of the visits table overwritten with rubbish, as a failing disk leaves them.
void damage_live_database() {
    // The extra rows make the file far longer than the 40 pages counted back from its end below,
    // so the start of the file, with its header, stays whole.
    database::with_session([](database::Session& s) {
        for (int i = 0; i < 3000; ++i)
            s.write("INSERT INTO workdone (patient_id, notes) VALUES (1, ?)",
                    {QString(100, QLatin1Char('x'))});
    });
    QFile f(database::get_db_path());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites 20 pages of 4096 bytes, beginning 40 pages before the end. The last 20 pages stay
    // as they were and the length does not change, so the file still opens and the damage is found
    // by checking its pages.
    f.seek(f.size() - 40 * 4096);
    f.write(QByteArray(20 * 4096, '\x5a'));
}

TEST_F(Backup, ADamagedLiveDatabaseIsRestoredAndItsFilesKeptAsTheyLay) {
    if (test_server::running_on_server()) GTEST_SKIP() << "a damaged database file";
    seed();
    const QString good = take().info.path;
    damage_live_database();
    ASSERT_FALSE(backup::db::quick_check_live().isEmpty());
    // An ordinary backup refuses it, in words about the clinic's database rather than a backup's.
    try {
        take();
        ADD_FAILURE() << "a damaged database was backed up";
    } catch (const backup::BackupError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith(QStringLiteral("The database %1 is damaged (")
                                           .arg(QDir::toNativeSeparators(database::get_db_path()))))
            << e.what();
        EXPECT_EQ(message.indexOf(QStringLiteral("its database")), -1) << e.what();
    }
    clock.advance(60);
    // The restore has to work just when the live database cannot be backed up in the ordinary way.
    // Its file is kept as it lies, under "Before restore", and is listed as damaged with its
    // database not whole.
    EXPECT_EQ(backup::restore(folder, good, {}, {}).counts, (backup::Counts{2, 3, 3}));
    EXPECT_TRUE(backup::db::quick_check_live().isEmpty());
    EXPECT_EQ(database::get_workdone(1).size(), 2u);
    const auto listed = backup::list(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].reason, QStringLiteral("Before restore"));
    EXPECT_EQ(listed[0].state, State::Damaged);
    EXPECT_FALSE(listed[0].database_whole);
    EXPECT_GT(QFileInfo(QDir(listed[0].path).filePath(QStringLiteral("tuskvale.db"))).size(), 40 * 4096);
}

TEST_F(Backup, AClockBehindTheNewestBackupNeitherStopsNorLosesBackups) {
    for (int day : {1, 2, 3}) {
        clock.at = QDateTime(QDate(2026, 3, day), QTime(9, 0));
        take(backup::Reason::Daily, 3);
    }
    const QString newest = backup::list(folder)[0].path;
    // The clock now stands before all three backups, so anything taken from here on sorts as the
    // oldest.
    clock.at = QDateTime(QDate(2026, 2, 15), QTime(9, 0));  // a flat clock battery
    const auto behind = backup::clock_behind(backup::list(folder), backup::now());
    ASSERT_TRUE(behind);
    EXPECT_EQ(backup::clock_warning(*behind),
              QStringLiteral("The computer's clock is behind the newest backup (taken on 03-03-2026 09:00). "
                             "Check the date and time."));
    // A newest backup dated in the future must not count as fresh, or no daily backup would be
    // taken until the clock had caught up with it.
    EXPECT_TRUE(backup::daily_due(backup::list(folder), backup::now()));

    // What an operation takes survives its own retention, however old its date looks.
    const QString manual = take(backup::Reason::Manual, 3).info.path;
    // By date the manual backup is the fourth of four with three to keep, and would be the first
    // to go; the operation that made it spares it.
    EXPECT_TRUE(QFileInfo::exists(manual));
    backup::restore(folder, newest, {.keep = 3}, {});
    std::vector<QString> reasons;
    for (const auto& b : backup::list(folder)) reasons.push_back(b.reason);
    // The restore takes its own backup at the same early time and spares that one. The manual
    // backup is no longer protected and goes, while the three daily ones stay.
    EXPECT_EQ(reasons, (std::vector<QString>{"Daily", "Daily", "Daily", "Before restore"}));
}

TEST_F(Backup, ADamagedSharedImageIsFoundInRotationAndCopiedAfresh) {
    seed();
    const QString a = take().info.path;
    clock.advance(3600);
    // The second backup reads back a seventh of the shared files (one of three, rounded up).
    EXPECT_EQ(take().bytes_reread, 50'000);
    // A bad sector in the copy of an X-ray that both backups share.
    {
        QFile f(QDir(a).filePath(QStringLiteral("photos/1/pano.jpg")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Written through the first backup's path, but the second shares the same file, so one
        // changed byte spoils both.
        f.seek(1000);
        f.putChar('!');
    }
    // Eight days on, no file has been read back within the week: neither backup is "Verified".
    clock.advance(8 * 24 * 3600);
    EXPECT_EQ(states(), (std::vector<State>{State::NotChecked, State::NotChecked}));
    const QString c = take().info.path;
    // The third backup reads the shared files back before relying on them, finds the bad one,
    // copies the X-ray again from the live folder, and marks both older backups.
    EXPECT_EQ(states(), (std::vector<State>{State::Verified, State::Damaged, State::Damaged}));
    EXPECT_EQ(bytes_of(QDir(c).filePath(QStringLiteral("photos/1/pano.jpg"))), pseudo_random(300'000, 1));
    for (const auto& b : backup::list(folder)) EXPECT_TRUE(b.database_whole) << b.path.toStdString();
    // Their databases are whole, so they still count as good backups.
    backup::apply_retention(folder, 2);
    // Three backups with two to keep leave two. Had the damaged ones not counted as good, the
    // retention test above shows that they would take no place.
    EXPECT_EQ(backup::list(folder).size(), 2u);
}

TEST_F(Backup, ARestoreCutShortIsFinishedLaterAndFinishingAgainIsSafe) {
    seed();
    const QString path = take().info.path;
    const auto images = tree(photos_dir());
    EXPECT_NE(env.read_file(QStringLiteral("usb/Backups/README.txt")).indexOf("aside first"), -1);
    // Afterwards: a new patient's X-ray, a lost one and a changed one.
    database::save_patient(Patient{.name = QStringLiteral("Third")});
    write_bytes(photos::folder_for(3) + QStringLiteral("/xray.jpg"), pseudo_random(2000, 6));
    QFile::remove(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")));
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG")), pseudo_random(900, 7));
    clock.advance(60);
    // Killed once `moves` images have moved.
    const auto killed_after = [](int moves) -> backup::Progress {
        // The failure is armed when the images begin to go back, so the writes of the earlier
        // steps are not counted. The write after the given number of moves then fails as if the
        // program had been killed there.
        return [moves](const QString& step, qint64, qint64) {
            if (step == QStringLiteral("Putting back the images\u2026"))
                backup::testing::fail_at_write(moves + 1, true);
        };
    };
    EXPECT_THROW(backup::restore(folder, path, {}, killed_after(2)), backup::RestoreError);
    backup::testing::fail_at_write(0);
    // The time given is that of the backup being restored, 09:00, not that of the restore, which
    // began at 09:01.
    EXPECT_EQ(backup::unfinished_restore(), QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    EXPECT_EQ(database::search_patients().size(), 2u);  // the records went back before the images

    // The finishing is itself killed, before its first move, and must leave enough behind for a
    // further attempt to complete the work.
    EXPECT_THROW(backup::finish_restore(killed_after(0), false), backup::RestoreError);
    backup::testing::fail_at_write(0);
    EXPECT_EQ(backup::finish_restore({}, false).counts, (backup::Counts{2, 3, 3}));
    EXPECT_FALSE(backup::unfinished_restore());
    EXPECT_EQ(tree(photos_dir()), images);
    const QString aside = env.path(QStringLiteral("Set aside 2026-03-01 09-01-00"));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/3/xray.jpg"))), pseudo_random(2000, 6));
    EXPECT_EQ(bytes_of(QDir(aside).filePath(QStringLiteral("photos/2/bitewing.PNG"))), pseudo_random(900, 7));
    const Rows lines =
        database::with_session([](database::Session& s) { return visit_changes::all_lines(s); });
    // One line for three attempts: finishing goes on from where the restore stopped and does not
    // put the records back or log them again.
    ASSERT_EQ(lines.size(), 1u);  // the records went back once
    EXPECT_EQ(lines[0].text(QStringLiteral("action")), QStringLiteral("restored"));

    // A staging folder that no journal names (a restore killed before it wrote one) goes with the next
    // backup.
    QDir().mkpath(env.path(QStringLiteral(".tuskvale-restore-AbC123/images")));
    take();
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral(".tuskvale-restore-AbC123"))));
    // The folder's name starts with a dot, which makes it hidden on Unix, so Hidden has to be
    // asked for or the list would be empty in any case.
    EXPECT_EQ(
        QDir(env.dir()).entryList({QStringLiteral(".tuskvale-restore*")}, QDir::AllEntries | QDir::Hidden),
        QStringList());
}

// Trusting size and time is not enough for a restore. The live file here agrees in both with the
// backup's and differs only in its bytes, so these have to be compared.
TEST_F(Backup, ALiveImageStaysOnlyWhenItsBytesMatchTheBackups) {
    seed();
    const QString path = take().info.path;
    // Same size and time, other bytes: a damaged copy on the live disk.
    write_bytes(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG")), pseudo_random(200'000, 99));
    clock.advance(60);
    backup::restore(folder, path, {}, {});
    EXPECT_EQ(bytes_of(QDir(photos_dir()).filePath(QStringLiteral("2/bitewing.PNG"))),
              pseudo_random(200'000, 2));
    EXPECT_EQ(bytes_of(env.path(QStringLiteral("Set aside 2026-03-01 09-01-00/photos/2/bitewing.PNG"))),
              pseudo_random(200'000, 99));
}

TEST_F(Backup, ImagesGoBackWhereTheProgramLooksNow) {
    seed();
    const QString path = take().info.path;
    const QString xrays = env.path(QStringLiteral("xrays"));
    QDir().mkpath(xrays);
    // The setting moves the X-rays to a new folder, while registration photos stay in the data
    // folder's photos. The restore therefore has to place each image by its kind and not by the
    // path it had when it was backed up.
    config::set_value("photos_dir", xrays.toStdString());
    clock.advance(60);
    backup::restore(folder, path, {}, {});
    EXPECT_EQ(bytes_of(QDir(xrays).filePath(QStringLiteral("1/pano.jpg"))), pseudo_random(300'000, 1));
    EXPECT_EQ(bytes_of(QDir(xrays).filePath(QStringLiteral("2/bitewing.PNG"))), pseudo_random(200'000, 2));
    // The registration photo stayed where it was, untouched.
    EXPECT_EQ(bytes_of(env.path(QStringLiteral("photos/1.jpg"))), pseudo_random(50'000, 3));
    // The photo already matched the backup, so there was no reason to set it aside.
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("Set aside 2026-03-01 09-01-00/photos/1.jpg"))));
}

TEST_F(Backup, FoldersThatWouldHoldEachOtherAreRefused) {
    seed();
    // In each case one of the folders would lie inside the other, or the photos folder would be
    // the data folder itself. A backup would then take in its own copies, or a restore would move
    // the program's own files.
    struct Case {
        const char* name;
        QString photos;  // the photos_dir setting
        QString backups;
        const char* reason;
    };
    const QString data_photos = env.path(QStringLiteral("photos"));
    const std::vector<Case> cases{
        {"backups in the photos folder", QString(), data_photos, "is inside the photos folder"},
        {"backups below the photos folder", QString(), data_photos + QStringLiteral("/backups"),
         "is inside the photos folder"},
        {"photos in the backup folder", env.path(QStringLiteral("usb/Backups/xrays")), folder,
         "holds the photos"},
        {"photos in the data folder itself", env.dir(), folder, "is the data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.photos.isEmpty()) QDir().mkpath(c.photos);
        config::set_value("photos_dir", c.photos.toStdString());
        // Taking a backup and choosing its folder have to refuse alike; otherwise a folder could
        // be chosen in which no backup can be taken.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { backup::take(c.backups, backup::Reason::Manual, {}, {}); },
                 [&] { backup::choose_folder(c.backups); }}) {
            try {
                attempt();
                ADD_FAILURE() << "not refused";
            } catch (const backup::BackupError& e) {
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8(c.reason)), -1) << e.what();
            }
        }
        EXPECT_FALSE(QFileInfo::exists(data_photos + QStringLiteral("/backups")));
    }
    // Whatever the layout, a scan takes nothing of the program's own.
    QDir().mkpath(env.path(QStringLiteral("Set aside 2026-01-01 10-00-00/photos")));
    write_bytes(env.path(QStringLiteral("Set aside 2026-01-01 10-00-00/photos/9.jpg")), "old");
    write_bytes(env.path(QStringLiteral(".tuskvale-restore-x1/images/photos/9.jpg")), "staged");
    write_bytes(env.path(QStringLiteral("backups/README.txt")), "backups");
    write_bytes(env.path(QStringLiteral("7/scan.jpg")), "an X-ray");
    QStringList taken;
    for (const auto& f : backup::live::scan(backup::live::areas(), {backup::default_folder(), folder}))
        taken << f.path;
    // Files of the configured photos folder are listed under "images/", those of the data folder's
    // own photos under "photos/", so the scan tells the two areas apart even when one holds the
    // other.
    EXPECT_EQ(taken, (QStringList{"images/7/scan.jpg", "photos/1.jpg", "photos/1/pano.jpg",
                                  "photos/2/bitewing.PNG"}));
}

TEST_F(Backup, WriteProtectedMediaAreVerifiedAndRestoredFrom) {
    seed();
    const QString path = take().info.path;
    database::save_patient(Patient{.name = QStringLiteral("Later")});
    const auto on_media = tree(folder);
    backup::testing::set_read_only(folder);
    EXPECT_EQ(backup::verify(path, {}), (backup::Counts{2, 3, 3}));
    clock.advance(60);
    EXPECT_EQ(backup::restore(folder, path, {}, {}).counts, (backup::Counts{2, 3, 3}));
    backup::testing::set_read_only(QString());
    // Neither the check nor the restore may have left anything on the medium, not even a note of
    // the result. The backup of the current state goes to the default folder instead.
    EXPECT_EQ(tree(folder), on_media);
    EXPECT_EQ(database::search_patients().size(), 2u);
    const auto kept = backup::list(backup::default_folder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].reason, QStringLiteral("Before restore"));
    EXPECT_EQ(kept[0].counts.patients, 3);
}

TEST_F(Backup, AMissingOrFullDriveIsNamedAndNothingIsMadeElsewhere) {
    seed();
    // Not even the parent folder exists. Making it would put the backups on the computer's own
    // disk while the user believes they are on the drive.
    const QString unplugged = env.path(QStringLiteral("E/Backups"));
    try {
        backup::take(unplugged, backup::Reason::Manual, {}, {});
        ADD_FAILURE() << "backed up to a drive that is not there";
    } catch (const backup::BackupError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("The backup folder %1 cannot be found. Is the backup drive connected?")
                      .arg(QDir::toNativeSeparators(unplugged)));
    }
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("E"))));
    // The default folder is the program's own: it is made.
    EXPECT_EQ(backup::take(backup::default_folder(), backup::Reason::Manual, {}, {}).info.state,
              State::Verified);

    backup::testing::set_available_bytes(0);
    try {
        take();
        ADD_FAILURE() << "backed up to a full drive";
    } catch (const backup::BackupError& e) {
        // The amount missing is told in whole megabytes; the seeded images alone are 550,000
        // bytes.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("The backup drive is full: 1 MB more are needed."));
    }
    backup::testing::set_available_bytes(std::nullopt);
    // The shortage is found before or tidied after the start: no half-made folder may remain on
    // the drive.
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

TEST(BackupSchedule, DailyIsDueWhenTheNewestVerifiedBackupIsOverADayOld) {
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0));
    // The age is given in seconds before `at`; a negative one puts the backup into the future, as
    // a clock that has been set back would.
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
    // The limit itself is not yet due: 86,400 seconds are not over a day, 86,401 are. Damaged and
    // incomplete backups are passed over however recent they are, so one of 25 hours behind them
    // makes a new one due.
    const std::vector<Case> cases{
        {{}, true},
        {{info(State::Verified, 24 * 3600 - 1, now)}, false},
        {{info(State::Verified, 24 * 3600, now)}, false},
        {{info(State::Verified, 24 * 3600 + 1, now)}, true},
        {{info(State::Damaged, 60, now), info(State::Incomplete, 120, now),
          info(State::Verified, 25 * 3600, now)},
         true},
        {{info(State::Damaged, 60, now), info(State::Verified, 3600, now)}, false},
        // The clock is behind the newest backup: it counts for nothing, one taken since does.
        {{info(State::Verified, -24 * 3600, now)}, true},
        {{info(State::Verified, -24 * 3600, now), info(State::Verified, 3600, now)}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(backup::daily_due(cases[i].backups, now), cases[i].due) << "case " << i;
}

TEST(BackupManifest, PathsOutsideTheImageFoldersAreRefused) {
    // The paths come out of a backup's list of contents and must stay below the image folders.
    // Refused are steps upward, absolute paths, empty and "." parts, and backslashes, which
    // Windows reads as separators. A space in a name is allowed.
    for (const char* bad :
         {"../x.jpg", "/etc/passwd", "photos/../../x", "photos//x", "photos/./x", "photos\\x"})
        EXPECT_FALSE(backup::is_safe_relative_path(QString::fromUtf8(bad))) << bad;
    EXPECT_TRUE(backup::is_safe_relative_path(QStringLiteral("photos/12/scan 1.jpg")));
}

}  // namespace

// On a clinic server: the backup is the server's own dump, checked by restoring it.
class ServerBackup : public Backup {
protected:
    void SetUp() override {
        // A skip here also skips the base's SetUp, but the test framework still calls TearDown,
        // which therefore must not depend on anything set up below.
        if (!test_server::running_on_server()) GTEST_SKIP() << "the clinic server's backups";
        Backup::SetUp();
    }
    void TearDown() override {
        backup::server_tools::testing::reset_search_folders();
        Backup::TearDown();
    }

    // The databases on the cluster whose names begin with the live one's.
    static QStringList databases_beside_live() {
        // The names come sorted, and the live name is the beginning of all the others, so it
        // stands first and a test can look for a kept database at index 1.
        const QString live = server::current()->database;
        QStringList out;
        for (const Row& r :
             test_server::admin().query("SELECT datname::text AS name FROM pg_database ORDER BY 1"))
            if (r.text(QStringLiteral("name")).startsWith(live)) out << r.text(QStringLiteral("name"));
        return out;
    }

    // Gives the text of the refusal, or "not refused" if the attempt went through, so a search for
    // the expected words fails with a readable reason.
    static std::string message_of(const std::function<void()>& attempt) {
        try {
            attempt();
        } catch (const backup::BackupError& e) {
            return e.what();
        }
        return "not refused";
    }
};

TEST_F(ServerBackup, TheBackupIsADumpWithItsCountsAndSumsAndOnlyAWholeOneIsRestored) {
    seed();
    const QString path = take().info.path;
    EXPECT_TRUE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("tuskvale.dump"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("tuskvale.db"))));
    EXPECT_FALSE(QFileInfo::exists(database::get_db_path()));  // nothing of the file is used
    const backup::Manifest m = backup::read_manifest(path);
    ASSERT_TRUE(m.server);
    // The sums are kept as text and must agree with the seeded visits: 500 and 900 in fees, 300
    // paid. Together with the rows of each table they let a check compare what came back with what
    // was taken.
    EXPECT_EQ(m.server->fees, QStringLiteral("1400"));
    EXPECT_EQ(m.server->paid, QStringLiteral("300"));
    EXPECT_EQ(m.server->tables.at(QStringLiteral("patients")), 2);
    EXPECT_EQ(m.server->tables.at(QStringLiteral("workdone")), 3);
    const QStringList databases = databases_beside_live();
    EXPECT_EQ(databases.size(), 1) << databases.join(QLatin1Char(' ')).toStdString();  // no scratch left

    // A dump whose bytes match but whose records do not (its list says otherwise) is damaged too.
    const QByteArray manifest = bytes_of(QDir(path).filePath(QStringLiteral("manifest.json")));
    struct Case {
        const char* name;
        QByteArray from, to;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"fees", "\"fees\": \"1400\"", "\"fees\": \"1500\"", "fees 1400 where 1500 were taken"},
        {"rows", "\"patients\": 2", "\"patients\": 3", "2 rows of patients where 3 were taken"},
    };
    const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Keeps")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = manifest;
        // The text to be changed has to be there; otherwise the replacement would do nothing and
        // the case would check an untouched backup.
        ASSERT_NE(changed.indexOf(c.from), -1);
        // Each case starts from the original list of contents, so the changes do not add up. The
        // dump itself is untouched and still matches its checksum.
        write_bytes(QDir(path).filePath(QStringLiteral("manifest.json")), changed.replace(c.from, c.to));
        EXPECT_NE(message_of([&] { backup::verify(path, {}); }).find(c.reason), std::string::npos);
        EXPECT_EQ(backup::list(folder)[0].state, State::Damaged);
        clock.advance(60);
        EXPECT_NE(message_of([&] { backup::restore(folder, path, {}, {}); }).find(c.reason),
                  std::string::npos);
        EXPECT_TRUE(database::get_patient(later));
        // The refused restore leaves the set of databases as it was: no scratch one remains, and
        // the live one was not renamed.
        EXPECT_EQ(databases_beside_live(), databases);
    }
    write_bytes(QDir(path).filePath(QStringLiteral("manifest.json")), manifest);
    EXPECT_EQ(backup::verify(path, {}), (backup::Counts{2, 3, 3}));
    EXPECT_EQ(backup::list(folder)[0].state, State::Verified);
}

TEST_F(ServerBackup, RestoreWaitsForTheOtherDesksAndTheOldDatabaseIsKeptAside) {
    seed();
    const QString path = take().info.path;
    const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Later")});
    // Another desk: a connection of another program.
    PGconn* desk = PQconnectdb(server::conninfo(*server::current()).constData());
    ASSERT_EQ(PQstatus(desk), CONNECTION_OK);
    clock.advance(60);
    const std::string refused = message_of([&] { backup::restore(folder, path, {}, {}); });
    EXPECT_NE(refused.find("1 other desk(s) are using the clinic's records"), std::string::npos) << refused;
    EXPECT_TRUE(database::get_patient(later));
    // The refusal comes before the restore begins, so there is nothing to finish later.
    EXPECT_FALSE(backup::unfinished_restore());
    PQfinish(desk);

    // This program's own kept connections do not hold the restore up: another thread's
    // reconnects by itself afterwards.
    std::promise<void> kept, restored;
    std::size_t seen_after = 0;
    // The two promises fix the order: the thread makes its connection first, then waits with it
    // open until the restore is over, then reads again. `seen_after` needs no lock, as it is read
    // after the join.
    std::thread other([&] {
        database::search_patients();
        kept.set_value();
        restored.get_future().wait();
        seen_after = database::search_patients().size();
    });
    kept.get_future().wait();
    clock.advance(60);
    // If the restore throws, the thread must still be released and joined before the error goes
    // on; destroying a std::thread that can still be joined ends the whole program.
    try {
        backup::restore(folder, path, {}, {});
    } catch (...) {
        restored.set_value();
        other.join();
        throw;
    }
    restored.set_value();
    other.join();
    EXPECT_EQ(seen_after, 2u);
    EXPECT_FALSE(database::get_patient(later));
    EXPECT_EQ(database::search_patients().size(), 2u);
    const QStringList databases = databases_beside_live();
    ASSERT_EQ(databases.size(), 2) << databases.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(databases[1].startsWith(server::current()->database + QStringLiteral("_before_restore_")));
}

TEST_F(ServerBackup, AServerCutOffDuringTheCheckMarksNothingDamagedAndLeftoversGoAtTheNextBackup) {
    seed();
    const QString path = take().info.path;
#ifndef Q_OS_WIN
    // A pg_restore whose connection the server ends, with libpq's own words.
    QTemporaryDir bin;
    const QString psql = backup::server_tools::find(QStringLiteral("psql"));
    ASSERT_FALSE(psql.isEmpty());
    // The search will be limited to this one folder, so the real pg_dump has to be found there
    // beside the pg_restore that fails.
    ASSERT_TRUE(QFile::link(backup::server_tools::find(QStringLiteral("pg_dump")),
                            QDir(bin.path()).filePath(QStringLiteral("pg_dump"))));
    const QString cut = QDir(bin.path()).filePath(QStringLiteral("pg_restore"));
    // The script ignores what it is called with and runs psql, which asks the server to end psql's
    // own session. The check thus sees a real loss of connection and not an invented message.
    write_bytes(cut, ("#!/bin/sh\nexec '" + psql.toUtf8() +
                      "' -X -q -c 'SELECT pg_terminate_backend(pg_backend_pid())'\n"));
    QFile::setPermissions(cut, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    backup::server_tools::testing::set_search_folders({bin.path()});
    const std::string not_checked = "The backup could not be checked: the clinic server";
    // rfind with position 0 looks only at the start, so this asks whether the message begins with
    // these words.
    EXPECT_EQ(message_of([&] { backup::verify(path, {}); }).rfind(not_checked, 0), 0u);
    clock.advance(60);
    EXPECT_EQ(message_of([&] { backup::restore(folder, path, {}, {}); }).rfind(not_checked, 0), 0u);
    // Losing the server says nothing about the backup's own bytes, so its state must stay as it
    // was.
    EXPECT_EQ(states(), std::vector<State>{State::Verified});
    EXPECT_EQ(database::search_patients().size(), 2u);
    EXPECT_FALSE(backup::unfinished_restore());
    backup::server_tools::testing::reset_search_folders();
#endif

    // A check cut short by the desk's own end leaves its scratch database; another desk's check at
    // work holds its lock. The next backup drops the first only.
    const QString live = server::current()->database;
    const QString left = live + QStringLiteral("_check_000000001");
    const QString at_work = live + QStringLiteral("_check_000000002");
    const QString restoring = live + QStringLiteral("_restoring_000000003");
    for (const QString& name : {left, at_work, restoring})
        test_server::admin().exec("CREATE DATABASE " + name.toUtf8() + " OWNER tuskvale");
    pg::Connection other_desk(server::conninfo(*server::current()));
    // An advisory lock belongs to the session that took it, so `other_desk` has to stay open until
    // the backup has run. Its key includes the name of the scratch database, so it covers that one
    // alone.
    other_desk.query("SELECT pg_advisory_lock(7305002, hashtext($1))", {at_work});
    clock.advance(60);
    take();
    // The check and the restore that nobody holds are gone; the locked one stays, and the test
    // drops it itself.
    EXPECT_EQ(databases_beside_live(), (QStringList{live, at_work}));
    test_server::drop_database(at_work);
}

TEST_F(ServerBackup, ARestoreCutShortBetweenItsRenamesIsFinishedThroughTheMaintenanceDatabase) {
    seed();
    const QString path = take().info.path;
    const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Later")});
    clock.advance(60);
    // At this point the live database has already been renamed aside and the restored one does not
    // yet bear its name, so no database has the live name.
    backup::server_db::testing::kill_between_renames(true);
    EXPECT_THROW(backup::restore(folder, path, {}, {}), backup::BackupError);
    backup::server_db::testing::kill_between_renames(false);
    ASSERT_TRUE(backup::unfinished_restore());
    // No live database is left: at start that is said as such, and no password brings it back.
    try {
        database::init_db();
        ADD_FAILURE() << "the live database is there";
    } catch (const pg::Error& e) {
        EXPECT_FALSE(e.lost());
        EXPECT_FALSE(pg::password_refused(e)) << e.what();
        // 3D000 is PostgreSQL's code for a database that does not exist. Taking the error for a
        // lost connection or a wrong password would lead to retries or questions that cannot help.
        EXPECT_EQ(e.sqlstate(), "3D000") << e.what();
    }

    // With no live database to connect to, the finishing has to work from what the restore noted
    // down. It completes the renaming, and the old records are again kept beside the live ones.
    const backup::RestoreOutcome done = backup::finish_restore({}, true);
    EXPECT_FALSE(backup::unfinished_restore());
    EXPECT_EQ(database::search_patients().size(), 2u);
    EXPECT_FALSE(database::get_patient(later));
    EXPECT_TRUE(done.records_restored);
    const QStringList databases = databases_beside_live();
    ASSERT_EQ(databases.size(), 2) << databases.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(databases[1].startsWith(server::current()->database + QStringLiteral("_before_restore_")));
}

TEST_F(ServerBackup, MissingProgramsAreNamedWithWhatProvidesThemAndMarkNothingDamaged) {
    seed();
    const QString path = take().info.path;
    backup::server_tools::testing::set_search_folders({});
    EXPECT_TRUE(backup::server_tools::find(QStringLiteral("pg_dump")).isEmpty());
#ifdef Q_OS_WIN
    const char* provider = "the PostgreSQL installer from postgresql.org (Command Line Tools)";
#else
    const char* provider = "\"postgresql-client\" (on Debian or Ubuntu: apt install postgresql-client-15)";
#endif
    // Taking, checking and restoring all need the server's programs. Each has to say what is
    // missing and where it comes from, without blaming the backup.
    for (const auto& attempt :
         std::vector<std::function<void()>>{[&] { take(); }, [&] { backup::verify(path, {}); },
                                            [&] { backup::restore(folder, path, {}, {}); }}) {
        const std::string message = message_of(attempt);
        EXPECT_NE(message.find("was not found"), std::string::npos) << message;
        EXPECT_NE(message.find(provider), std::string::npos) << message;
    }
    // The failed attempt to take a backup left no folder behind, and the restore made no "Before
    // restore" one.
    EXPECT_EQ(backup::list(folder).size(), 1u);
    EXPECT_EQ(backup::list(folder)[0].state, State::Verified);
    EXPECT_EQ(database::search_patients().size(), 2u);

#ifndef Q_OS_WIN
    // A folder that holds the program is searched.
    QTemporaryDir bin;
    write_bytes(QDir(bin.path()).filePath(QStringLiteral("pg_dump")), "#!/bin/sh\n");
    QFile::setPermissions(QDir(bin.path()).filePath(QStringLiteral("pg_dump")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    backup::server_tools::testing::set_search_folders({bin.path()});
    EXPECT_EQ(backup::server_tools::find(QStringLiteral("pg_dump")),
              QDir(bin.path()).filePath(QStringLiteral("pg_dump")));
#endif
}

TEST_F(ServerBackup, ABackupGoesBackOnlyIntoTheKindOfStoreThatTookIt) {
    seed();
    const QString from_server = take().info.path;
    // Remembers the server's settings, because the next line switches the program to the database
    // file and the test has to come back later.
    const auto on_server = server::current();
    server::use(std::nullopt);
    database::init_db();
    clock.advance(60);
    const QString from_file = take().info.path;
    EXPECT_NE(message_of([&] { backup::verify(from_server, {}); }).find("records of a clinic server"),
              std::string::npos);
    server::use(on_server);
    // The file database was new and empty, hence no patients or visits. The three images lie in
    // the photos folder, which both kinds of store use.
    EXPECT_EQ(backup::verify(from_file, {}), (backup::Counts{0, 0, 3}));  // a file's copy reads anywhere
    clock.advance(60);
    EXPECT_NE(
        message_of([&] { backup::restore(folder, from_file, {}, {}); }).find("records of a database file"),
        std::string::npos);
    EXPECT_EQ(database::search_patients().size(), 2u);
    // A backup of the other kind is refused for where it belongs and not for its condition, so
    // neither may be marked as damaged.
    for (const auto& b : backup::list(folder)) EXPECT_EQ(b.state, State::Verified) << b.path.toStdString();
}
