// Encrypted backups: every file sealed, shared files kept sealed, Verify and
// Restore with the passphrase or the recovery key, a wrong one changing
// nothing, a changed passphrase, and damage found in sealed files.

#include "core/backup/backup.h"
#include "core/backup/crypto.h"
#include "core/backup/encryption.h"
#include "core/backup/folders.h"
#include "core/config.h"
#include "core/store/database.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace crypto = backup::crypto;
namespace encryption = backup::encryption;
using backup::State;

// The paths are relative to `root`, so the trees of two installations can be compared and a tree
// can be written out again under another root. Hidden files are not visited and empty folders
// leave no entry.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] = bytes_of(path);
    }
    return out;
}

// Looked up on each call and not stored, so the restore test can ask again while its second
// Installation is in place.
QString photos_dir() {
    return database::get_photos_dir();
}

// The message of what `attempt` throws, and whether it was a WrongKey.
struct Refusal {
    std::string message;
    bool wrong_key = false;
    // Set when an encrypted backup is asked for with no key at all, as opposed to a key that does
    // not fit.
    bool key_needed = false;
};
// The two special types are caught ahead of BackupError, so their flags are set even where they
// are kinds of BackupError. An attempt that throws nothing gives "not refused" with both flags
// false, which fails the callers' checks; any other exception passes through and fails the test.
Refusal refusal(const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const crypto::WrongKey& e) {
        return {e.what(), true, false};
    } catch (const encryption::KeyNeeded& e) {
        return {e.what(), false, true};
    } catch (const backup::BackupError& e) {
        return {e.what()};
    }
    return {"not refused"};
}

// Each test starts with an empty installation, a backup folder and encryption not yet set up.
// seed() adds the records, set_passphrase() saves the keys and turns encryption on, and take()
// makes a backup. The tests advance the clock before each further take or restore, so that the
// backups differ in time and list() can put the newest first.
class EncryptedBackup : public ::testing::Test {
protected:
    static constexpr const char* passphrase = "correct horse battery";

    void SetUp() override {
        crypto::testing::set_fast_derivation(true);
        folder = env.path(QStringLiteral("usb/Backups"));
        QDir().mkpath(folder);
    }
    void TearDown() override { crypto::testing::set_fast_derivation(false); }

    // "Set Passphrase…" as the dialog does it: the keys, and encryption on.
    QString set_passphrase() {
        crypto::NewKeys made = crypto::create_keys(QString::fromLatin1(passphrase));
        // The keys are saved before encryption is turned on, because a backup taken with it on and
        // no passphrase set is refused. They go to the folder's keys.json and to this computer's
        // backup_keys.json.
        encryption::save_clinic_keys(made.keys, folder);
        encryption::set_on(true);
        // The caller has to keep this if it needs it later: the key file holds no readable copy of
        // the recovery key.
        return made.recovery_key;
    }

    // Reads the folder's key file afresh on each call, so after a change of passphrase the old
    // words throw WrongKey here, and a key file put in the folder by a test would be the one
    // opened.
    crypto::Secret key(const QString& typed = QString::fromLatin1(passphrase)) const {
        return crypto::open_with_passphrase(encryption::keys_for_folder(folder), typed);
    }

    // Two patients, one visit and two images, which is the Counts{2, 1, 2} that the tests expect
    // from verify and restore.
    void seed() {
        const qint64 a = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
        database::save_patient(Patient{.name = QStringLiteral("Vikram Iyer")});
        database::save_workdone(
            WorkDone{.patient_id = a, .work_date = QStringLiteral("2026-02-01"), .fees = 500});
        // At 300,000 bytes this image takes more than one sealed chunk of 262144, while the other
        // fits into one.
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1/pano.jpg")), pseudo_random(300'000, 1));
        write_bytes(QDir(photos_dir()).filePath(QStringLiteral("1.jpg")), pseudo_random(50'000, 3));
    }

    backup::Outcome take() { return backup::take(folder, backup::Reason::Manual, {}, {}); }

    Installation env;
    QString folder;
    TestClock clock;
};

TEST_F(EncryptedBackup, EveryFileIsSealedSharedSealedAndOpenedOnlyWithTheKey) {
    seed();
    // Kept from before any backup, to compare with the images restored on the second installation.
    const auto images = tree(photos_dir());
    // A plain backup first: an encrypted one shares nothing with it.
    const backup::Outcome plain = take();
    EXPECT_FALSE(plain.info.encrypted);
    const QString recovery_key = set_passphrase();
    clock.advance(60);
    const backup::Outcome first = take();
    EXPECT_TRUE(first.info.encrypted);
    // The images are the same as in the plain backup, yet none may be linked, or plain files would
    // end up in an encrypted backup.
    EXPECT_EQ(first.files_linked, 0);

    const backup::Manifest m = backup::read_manifest(first.info.path);
    ASSERT_TRUE(m.encrypted());
    ASSERT_TRUE(m.config);
    // The database, the settings and both images. at() throws if the manifest lists fewer than two
    // images.
    for (const backup::FileEntry& f : std::vector{m.database, *m.config, m.files.at(0), m.files.at(1)}) {
        SCOPED_TRACE(f.path.toStdString());
        const QString on_disk = QDir(first.info.path).filePath(f.path);
        EXPECT_TRUE(crypto::is_sealed(on_disk));
        EXPECT_TRUE(f.sealed());
        EXPECT_EQ(QFileInfo(on_disk).size(), f.sealed_size);
        // The manifest holds both hashes: that of the contents and that of the file as it lies on
        // the disk.
        EXPECT_NE(f.sha256, f.sealed_sha256);
    }
    EXPECT_EQ(bytes_of(QDir(first.info.path).filePath(QStringLiteral("photos/1/pano.jpg")))
                  .indexOf(pseudo_random(300'000, 1).left(64)),
              -1);
    const QByteArray readme = bytes_of(QDir(folder).filePath(QStringLiteral("README.txt")));
    // The readme names the encrypted backup and leaves out the plain one in the same folder.
    EXPECT_NE(readme.indexOf(QDir(first.info.path).dirName().toUtf8()), -1);
    EXPECT_EQ(readme.indexOf(QDir(plain.info.path).dirName().toUtf8()), -1);
    const auto listed = backup::list(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].encrypted);
    EXPECT_FALSE(listed[1].encrypted);

    // The next backup shares the sealed images and the unchanged database without the passphrase.
    clock.advance(60);
    const backup::Outcome second = take();
    // These are the two images. A shared database is not in this count; it shows in the manifest,
    // whose origin names the backup that first held it.
    EXPECT_EQ(second.files_linked, 2);
    if (!test_server::running_on_server()) {  // a server's dump is written afresh each time
        EXPECT_EQ(backup::read_manifest(second.info.path).database.origin, QDir(first.info.path).dirName());
    }
    EXPECT_EQ(QFileInfo(QDir(second.info.path).filePath(QStringLiteral("photos/1/pano.jpg"))).size(),
              QFileInfo(QDir(first.info.path).filePath(QStringLiteral("photos/1/pano.jpg"))).size());

    // Without the key nothing is read or marked; with it everything is (the older backup removed).
    const Refusal without = refusal([&] { backup::verify(second.info.path, {}); });
    EXPECT_TRUE(without.key_needed) << without.message;
    // The backup was Verified before, and a verify that could not read it must not change that.
    EXPECT_EQ(backup::list(folder)[0].state, State::Verified);
    // The second backup shares files with this one, so it has to stay complete when the older
    // folder is gone.
    ASSERT_TRUE(QDir(first.info.path).removeRecursively());
    const crypto::Secret data_key = key();
    EXPECT_EQ(backup::verify(second.info.path, {}, nullptr, &data_key), (backup::Counts{2, 1, 2}));

    // On a fresh computer, with nothing but the folder and the recovery key.
    const QString usb =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("tuskvale-usb-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    // Writes separate copies of all that tree() finds, the key file among them, so the new folder
    // depends on nothing in the old one.
    for (const auto& [relative, bytes] : tree(folder)) write_bytes(QDir(usb).filePath(relative), bytes);
    const QString on_usb = QDir(usb).filePath(QFileInfo(second.info.path).fileName());
    {
        // Stands for the fresh computer until the end of this block. The two checks below make
        // sure that it has no records and no keys of its own, so what is restored can only come
        // from the folder.
        Installation fresh;
        ASSERT_TRUE(database::search_patients().empty());
        ASSERT_FALSE(encryption::clinic_keys());
        const Refusal wrong = refusal([&] {
            crypto::open_with_recovery_key(encryption::keys_for_folder(usb),
                                           QStringLiteral("AAAA-BBBB-CCCC"));
        });
        EXPECT_TRUE(wrong.wrong_key);
        EXPECT_EQ(wrong.message, "The passphrase does not open these backups.");
        const crypto::Secret by_recovery =
            crypto::open_with_recovery_key(encryption::keys_for_folder(usb), recovery_key.toLower());
        const auto outcome = backup::restore(usb, on_usb, {}, {}, &by_recovery);
        EXPECT_EQ(outcome.counts, (backup::Counts{2, 1, 2}));
        EXPECT_TRUE(outcome.missing_images.isEmpty());
        EXPECT_EQ(database::search_patients().size(), 2u);
        EXPECT_EQ(tree(photos_dir()), images);
        // The setting came back with the records; the folder's key file seals the next backup.
        EXPECT_TRUE(encryption::on());
        clock.advance(60);
        EXPECT_TRUE(backup::take(usb, backup::Reason::Manual, {}, {}).info.encrypted);
    }
    // This folder was made directly under the system's temporary folder, so the test removes it
    // itself.
    QDir(usb).removeRecursively();
}

TEST_F(EncryptedBackup, AWrongKeyChangesNothingAndAChangedPassphraseKeepsOldBackupsReadable) {
    seed();
    set_passphrase();
    const backup::Outcome first = take();

    // Another clinic's key opens nothing here, and a restore with it changes nothing.
    const crypto::NewKeys other = crypto::create_keys(QStringLiteral("another clinic's words"));
    // Added after the backup, so it tells whether a restore took place: still there after the
    // refused one, gone after the one that succeeds at the end.
    const qint64 later = database::save_patient(Patient{.name = QStringLiteral("Came Later")});
    const Refusal verify_other =
        refusal([&] { backup::verify(first.info.path, {}, nullptr, &other.data_key); });
    EXPECT_TRUE(verify_other.wrong_key) << verify_other.message;
    clock.advance(60);
    const Refusal restore_other =
        refusal([&] { backup::restore(folder, first.info.path, {}, {}, &other.data_key); });
    EXPECT_TRUE(restore_other.wrong_key) << restore_other.message;
    EXPECT_TRUE(database::get_patient(later));
    ASSERT_EQ(backup::list(folder).size(), 1u);  // no "Before restore" backup either
    // A key that does not fit says nothing about the files, so the backup must not be marked as
    // damaged.
    EXPECT_EQ(backup::list(folder)[0].state, State::Verified);
    EXPECT_TRUE(refusal([&] { key(QStringLiteral("correct horse battery!")); }).wrong_key);

    // "Change Passphrase…": the same data key under new words; old and new backups open with them.
    const crypto::Secret data_key = key();
    encryption::save_clinic_keys(crypto::change_passphrase(encryption::keys_for_folder(folder), data_key,
                                                           QStringLiteral("new words here ok")),
                                 folder);
    // key() tries the old words on the key file that has just been replaced.
    EXPECT_TRUE(refusal([&] { key(); }).wrong_key);
    clock.advance(60);
    const backup::Outcome second = take();
    const crypto::Secret changed = key(QStringLiteral("new words here ok"));
    EXPECT_EQ(backup::verify(first.info.path, {}, nullptr, &changed), (backup::Counts{2, 1, 2}));
    // Three patients here, because the one added after the first backup is in the second. Both
    // backups open with the one key that the new words give.
    EXPECT_EQ(backup::verify(second.info.path, {}, nullptr, &changed), (backup::Counts{3, 1, 2}));
    clock.advance(60);
    EXPECT_EQ(backup::restore(folder, first.info.path, {}, {}, &changed).counts, (backup::Counts{2, 1, 2}));
    EXPECT_FALSE(database::get_patient(later));
}

TEST_F(EncryptedBackup, ABitFlippedInASealedFileIsFoundAndNamed) {
    seed();
    set_passphrase();
    const backup::Outcome taken = take();
    const crypto::Secret data_key = key();
    struct Case {
        const char* file;
        const char* reason;
        // Whether the database is still good although the backup as a whole is damaged: true for
        // an image or the settings, false for the database itself.
        bool database_whole;
    };
    const std::vector<Case> cases{
        {"photos/1/pano.jpg", "the image photos/1/pano.jpg cannot be read", true},
        {"tuskvale_config.json", "its copy of the settings is missing or changed", true},
        {test_server::running_on_server() ? "tuskvale.dump" : "tuskvale.db", "does not decrypt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(taken.info.path).filePath(QString::fromLatin1(c.file));
        const QByteArray whole = bytes_of(path);
        QByteArray flipped = whole;
        // One bit in the middle changes and the size stays, so comparing sizes would not find it.
        flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x10);
        QFile::remove(path);  // the backup's files may be links shared with no other
        write_bytes(path, flipped);
        const Refusal r = refusal([&] { backup::verify(taken.info.path, {}, nullptr, &data_key); });
        EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
        const auto listed = backup::list(folder);
        EXPECT_EQ(listed[0].state, State::Damaged);
        EXPECT_EQ(listed[0].database_whole, c.database_whole);
        // Puts the good bytes back and takes away DAMAGED.txt, so the next case starts from a
        // sound backup and the verify after the loop can succeed.
        QFile::remove(path);
        write_bytes(path, whole);
        QFile::remove(QDir(taken.info.path).filePath(QStringLiteral("DAMAGED.txt")));
    }
    EXPECT_EQ(backup::verify(taken.info.path, {}, nullptr, &data_key), (backup::Counts{2, 1, 2}));
}

TEST_F(EncryptedBackup, AKeyFilePlantedInTheFolderIsNeverTakenForTheClinics) {
    seed();
    set_passphrase();
    // Opened before any file is planted, since key() reads whichever key file is in the folder at
    // the time.
    const crypto::Secret data_key = key();
    const backup::Outcome first = take();
    const QString in_folder = QDir(folder).filePath(QStringLiteral("keys.json"));
    const QString kept = QDir(database::get_data_dir()).filePath(QStringLiteral("backup_keys.json"));
    const QByteArray own = bytes_of(in_folder);
    // A well-formed key file that its own passphrase would open. Nothing but belonging to other
    // keys sets it apart, so a check of the format alone would let it through.
    const QByteArray forged =
        crypto::key_file_to_json(crypto::create_keys(QStringLiteral("an intruder's own words")).keys);

    // Where this computer keeps the clinic's keys, then where it keeps none: refused, and nothing taken.
    for (const bool keeps_keys : {true, false}) {
        SCOPED_TRACE(keeps_keys ? "this computer keeps the clinic's keys" : "this computer keeps none");
        if (!keeps_keys) {
            // The first round needs this file and the second needs it gone, so the order of the
            // two values matters.
            ASSERT_TRUE(QFile::remove(kept));
        }
        write_bytes(in_folder, forged);
        clock.advance(60);
        const Refusal r = refusal([&] { take(); });
        // Both rounds are refused for different reasons: with kept keys the planted file does not
        // match them, and without them there is nothing to compare it with.
        EXPECT_NE(r.message.find(keeps_keys ? "that is not this clinic's" : "keeps no key of the clinic's"),
                  std::string::npos)
            << r.message;
        EXPECT_EQ(backup::list(folder).size(), 1u);
        // A verify with the clinic's key does not make the planted file the clinic's either.
        EXPECT_EQ(backup::verify(first.info.path, {}, nullptr, &data_key), (backup::Counts{2, 1, 2}));
        EXPECT_EQ(bytes_of(in_folder), forged);
        // In the second round this computer must still have no key file: the verify succeeded, but
        // the planted file holds a different data key and must not be adopted.
        EXPECT_EQ(QFileInfo::exists(kept), keeps_keys);
    }

    // The folder's own key file, opened by a verify, is the clinic's again; so is one of an older passphrase.
    write_bytes(in_folder, own);
    EXPECT_EQ(backup::verify(first.info.path, {}, nullptr, &data_key), (backup::Counts{2, 1, 2}));
    // The computer's file was removed in the second round, so it is the verify that wrote it
    // again, from the folder's file that fits the data key.
    EXPECT_EQ(bytes_of(kept), own);
    // The same data key under other words, as an older copy of the key file would have it.
    write_bytes(in_folder, crypto::key_file_to_json(crypto::change_passphrase(
                               *encryption::clinic_keys(), data_key, QStringLiteral("words of last year"))));
    clock.advance(60);
    const backup::Outcome next = take();
    // A key file with the same data key is not refused but replaced by the one this computer
    // keeps, so the current passphrase applies again.
    EXPECT_EQ(bytes_of(in_folder), own);
    // The key id stays the same although the folder's file was wrapped under other words in
    // between.
    EXPECT_EQ(backup::read_manifest(next.info.path).key_id, backup::read_manifest(first.info.path).key_id);
    EXPECT_EQ(backup::verify(next.info.path, {}, nullptr, &data_key), (backup::Counts{2, 1, 2}));
}

TEST_F(EncryptedBackup, OnWithoutAPassphraseTakesNoBackup) {
    seed();
    encryption::set_on(true);
    const Refusal r = refusal([&] { take(); });
    EXPECT_NE(r.message.find("no passphrase has been set"), std::string::npos) << r.message;
    // Nothing may be left in the folder, not even a plain backup taken in place of the encrypted
    // one.
    EXPECT_TRUE(backup::list(folder).empty());
}

}  // namespace

namespace {

// Paths with drive letters and one under /home are in the same list, so the answer must come from
// the text of the path. A service's name counts with " - " and more after it, but "OneDriveNotes"
// is a name of its own, so comparing only the beginning would be wrong.
TEST(BackupFolders, CloudSyncedFoldersAreKnownByTheirServicesNames) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"C:/Users/Asha/OneDrive/Backups", true}, {"C:/Users/Asha/OneDrive - Smile Dental/Backups", true},
        {"G:/My Drive/Tuskvale", true},           {"C:/Users/Asha/Google Drive/Tuskvale", true},
        {"/home/asha/Dropbox/clinic", true},      {"C:/Users/Asha/iCloudDrive/Backups", true},
        {"D:/Backups/OneDriveNotes", false},      {"E:/Tuskvale backups", false},
    };
    for (const auto& [path, synced] : cases)
        EXPECT_EQ(backup::folders::cloud_synced(QString::fromLatin1(path)), synced) << path;
}

}  // namespace
