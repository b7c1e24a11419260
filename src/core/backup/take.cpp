// Taking a backup: one run as a sequence of named steps, from the folder's
// checks to retention.

#include "core/backup/backup.h"
#include "core/backup/catalog.h"
#include "core/backup/crypto.h"
#include "core/backup/database.h"
#include "core/backup/database_state.h"
#include "core/backup/encryption.h"
#include "core/backup/folders.h"
#include "core/backup/journal.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/config.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/database.h"
#include "core/store/server.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <map>

namespace backup {
namespace {

// The folder's paths use "/" inside the program; this form is for messages the user reads.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A live image and what this backup does with it.
struct Planned {
    live::File file;
    // Points into the file list of the manifest behind lender_, so it stays good only while
    // catalog_ is left alone.
    const FileEntry* lent = nullptr;  // the previous backup's copy, when it may be shared
    bool reread = false;              // shared, and read back now in rotation
};

class Taking {
public:
    Taking(const QString& folder, Reason reason, const Options& options, const Progress& progress,
           Cancel cancel)
        : folder_(folder), reason_(reason), options_(options), progress_(progress), cancel_(cancel) {}

    // The first two steps stand outside the try because partial_ exists only once start() has
    // succeeded. From there until seal() renames it, a failure of any kind removes the partial
    // folder. Retention comes after the try, so old backups are touched only once the new one has
    // its final name.
    Outcome run() {
        prepare_folder();
        start();
        try {
            snapshot_database();
            plan_images();
            // Must follow the snapshot and the image plan, which settle what has to be written,
            // and come before the first file goes into partial_.
            check_room();
            store_database();
            store_settings();
            store_images();
            seal();
        } catch (const WriteError&) {
            // Asked before discard(): removing the partial folder frees its space again, and the
            // shortage could no longer be measured.
            const QString full = full_drive();
            discard();
            // Only a shortage that can be shown replaces the error; otherwise the original
            // WriteError goes on unchanged.
            if (!full.isEmpty()) throw BackupError(full);
            throw;
        } catch (...) {
            discard();
            throw;
        }
        retain();
        return outcome();
    }

private:
    void report(const QString& step, qint64 done = 0, qint64 total = 0) const {
        if (progress_) progress_(step, done, total);
    }

    // The moment fixed by start(), not the clock. Every file hashed in one run therefore gets the
    // same hashed_ms, and start() must have run before this is used.
    qint64 now_ms() const { return m_.taken.toMSecsSinceEpoch(); }

    // The folder exists and suits; what earlier runs left is gone; the previous backup is known.
    void prepare_folder() {
        check_layout(folder_);
        folders::ensure(folder_);
        catalog::clean_leftovers(folder_);
        journal::clean_staging();
        catalog_ = catalog::read(folder_);
        if (encryption::on()) {
            keys_ = encryption::sealing_keys(folder_);
            m_.key_id = encryption::key_id(*keys_);
        }
        catalog::write_readme(folder_, encrypted_names());
        lender_ = catalog_.lender();
        // Files are shared only with a backup sealed to the same key, or with a plain one by a plain one.
        if (lender_ && lender_->manifest->key_id != m_.key_id) lender_ = nullptr;
    }

    QStringList encrypted_names() const {
        QStringList names;
        for (const catalog::Listed& b : catalog_.backups)
            if (b.info.encrypted) names << QDir(b.info.path).dirName();
        std::sort(names.begin(), names.end());
        return names;
    }

    // The file key of the backup that wrote a shared file goes with it into this manifest.
    void take_key_of(const FileEntry& lent) {
        if (!lent.sealed()) return;
        const QString origin = catalog::Catalog::origin(*lender_, lent);
        const auto it = lender_->manifest->file_keys.find(origin);
        if (it == lender_->manifest->file_keys.end())
            throw BackupError(QStringLiteral("The previous backup's key of %1 is missing.").arg(lent.path));
        m_.file_keys[origin] = it->second;
    }

    void start() {
        m_.taken = now();
        m_.reason = reason_text(reason_);
        m_.data_folder = database::get_data_dir();
        m_.photos_root = database::get_photos_dir();
        name_ = catalog::free_name(folder_, m_.taken, m_.reason);
        final_path_ = QDir(folder_).filePath(name_);
        partial_ = catalog::incomplete(final_path_);
        if (keys_) {
            file_key_ = crypto::new_file_key(*keys_);
            m_.file_keys[name_] = file_key_->sealed;
        }
        if (!QDir().mkpath(partial_))
            throw WriteError(QStringLiteral("Cannot create the folder %1.").arg(native(partial_)));
    }

    // A snapshot beside the program's temporary files, checked unless it equals the previous backup's.
    void snapshot_database() {
        if (!scratch_.isValid())
            throw BackupError(
                QStringLiteral("Cannot create a temporary folder: %1").arg(scratch_.errorString()));
        if (server::active()) return dump_server();
        if (link_unchanged_database()) return;
        snapshot_ = scratch_.filePath(QString::fromLatin1(snapshot_name));
        const QString live_path = native(database::get_db_path());
        try {
            report(QStringLiteral("Copying the database\u2026"));
            const db::Counts live = db::snapshot_live(
                snapshot_, cancel_,
                [&](qint64 done, qint64 total) {
                    report(QStringLiteral("Copying the database\u2026"), done, total);
                },
                &m_.database_stamp);
            m_.patients = live.patients;
            m_.visits = live.visits;
            report(QStringLiteral("Checking the database copy\u2026"));
            const Manifest* previous = lender_ ? &*lender_->manifest : nullptr;
            // One read of the snapshot tells it from the previous backup's, whose copy is not read.
            m_.database_content = files::content_hash(snapshot_, db::counter_bytes(), cancel_);
            const bool same_counts =
                previous && previous->patients == live.patients && previous->visits == live.visits;
            if (same_counts && !previous->database_content.isEmpty())
                reuse_database_ = previous->database_content == m_.database_content;
            else if (same_counts && !previous->database.sealed())
                reuse_database_ =
                    files::same_bytes(snapshot_, lent_path(snapshot_name), db::counter_bytes(), cancel_);
            if (reuse_database_) return;
            const db::Counts checked = db::check_copy(snapshot_);
            if (checked.patients != live.patients || checked.visits != live.visits)
                throw BackupError(QStringLiteral("The database copy does not hold the records it should."));
        } catch (const Cancelled&) {
            throw;
        } catch (const WriteError&) {
            throw;
        } catch (const db::Damaged& e) {
            copy_as_it_lies(QStringLiteral("The database %1 is damaged (%2).").arg(live_path, e.what()),
                            e.what());
        } catch (const std::exception& e) {
            copy_as_it_lies(QStringLiteral("The database %1 cannot be copied: %2").arg(live_path, e.what()),
                            e.what());
        }
    }

    // The previous backup's copy, shared unread, while the live database's stamp still names its
    // snapshot's moment (and the copy was read back lately enough); false when it is to be snapshot.
    bool link_unchanged_database() {
        if (!lender_) return false;
        const Manifest& previous = *lender_->manifest;
        const qint64 due = now_ms() - qint64(check_days - 1) * 24 * 60 * 60 * 1000;
        if (previous.database_stamp.isEmpty() || previous.server || previous.database_log ||
            catalog_.last_hashed(*lender_, previous.database) < due ||
            QFileInfo(lent_path(snapshot_name)).size() != previous.database.stored_size() ||
            db::live_stamp() != previous.database_stamp ||
            !files::hard_link(lent_path(snapshot_name), QDir(partial_).filePath(database_name_)))
            return false;
        take_key_of(previous.database);
        m_.database = previous.database;
        m_.database.origin = catalog::Catalog::origin(*lender_, previous.database);
        m_.database.hashed_ms = catalog_.last_hashed(*lender_, previous.database);
        m_.database_content = previous.database_content;
        m_.database_stamp = previous.database_stamp;
        m_.patients = previous.patients;
        m_.visits = previous.visits;
        reuse_database_ = database_linked_ = true;
        return true;
    }

    // The clinic server's dump, restored on trial into a scratch database before it counts.
    void dump_server() {
        database_name_ = QString::fromLatin1(dump_name);
        snapshot_ = scratch_.filePath(database_name_);
        report(QStringLiteral("Copying the database\u2026"));
        const ServerRecord record = server_db::dump_live(snapshot_, cancel_);
        const auto rows = [&](const char* table) {
            const auto it = record.tables.find(QString::fromLatin1(table));
            return it == record.tables.end() ? 0 : it->second;
        };
        m_.patients = rows("patients");
        m_.visits = rows("workdone");
        m_.server = record;
        report(QStringLiteral("Checking the database copy\u2026"));
        // What checks and restores cut short left on the server goes first; this
        // desk's unfinished restore keeps its database.
        QStringList keep;
        try {
            if (const auto unfinished = journal::read()) keep << unfinished->server_database;
        } catch (const std::exception&) {
            // A journal that cannot be read finishes nothing.
        }
        server_db::drop_leftovers(keep);
        try {
            server_db::trial_restore(snapshot_, record, cancel_);
        } catch (const db::Damaged& e) {
            throw BackupError(QStringLiteral("The database copy cannot be restored: %1").arg(e.what()));
        }
    }

    // Only the backup before a restore keeps a database that fails its check: as it lies, marked damaged.
    void copy_as_it_lies(const QString& message, const char* problem) {
        if (reason_ != Reason::BeforeRestore) throw BackupError(message);
        raw_problem_ = QString::fromUtf8(problem);
        reuse_database_ = false;
        m_.database_stamp.clear();
        m_.patients = m_.visits = 0;
    }

    // Which images are shared with the previous backup, and which of those are read back now.
    void plan_images() {
        std::map<QString, const FileEntry*> lent;
        if (lender_)
            for (const FileEntry& f : lender_->manifest->files) lent[f.path] = &f;
        std::vector<std::size_t> shared;
        for (live::File& f : live::scan(live::areas(), {folder_, default_folder(), configured_folder()})) {
            Planned p{std::move(f)};
            const auto it = lent.find(p.file.path);
            if (it != lent.end() && it->second->size == p.file.size &&
                it->second->modified_ms == p.file.modified_ms &&
                QFileInfo(lent_path(p.file.path)).size() == it->second->stored_size()) {
                p.lent = it->second;
                shared.push_back(plan_.size());
            } else {
                to_write_ += p.file.size;
            }
            plan_.push_back(std::move(p));
        }
        // A seventh of the shared files each time, the longest unread first, and every one
        // unread for almost the whole period: each is read back within `check_days`.
        const auto last = [&](std::size_t i) { return catalog_.last_hashed(*lender_, *plan_[i].lent); };
        std::stable_sort(shared.begin(), shared.end(),
                         [&](std::size_t a, std::size_t b) { return last(a) < last(b); });
        const std::size_t quota = (shared.size() + check_days - 1) / check_days;
        const qint64 due = now_ms() - qint64(check_days - 1) * 24 * 60 * 60 * 1000;
        for (std::size_t n = 0; n < shared.size(); ++n)
            plan_[shared[n]].reread = n < quota || last(shared[n]) < due;
    }

    void check_room() {
        // Three cases: the raw live files with their log, a new snapshot, or nothing when the
        // previous copy is reused.
        if (!raw_problem_.isEmpty()) {
            const auto [file, log] = db::live_files();
            to_write_ += QFileInfo(file).size() + (log.isEmpty() ? 0 : QFileInfo(log).size());
        } else if (!reuse_database_) {
            to_write_ += QFileInfo(snapshot_).size();
        }
        // A settings file that does not exist has size 0 here, which agrees with store_settings()
        // skipping it.
        to_write_ += QFileInfo(config::_config_path()).size() + 64 * 1024;  // and the manifest
        folders::check_room(folder_, to_write_);
    }

    void store_database() {
        const QString target = QDir(partial_).filePath(database_name_);
        if (!raw_problem_.isEmpty()) {
            const auto [file, log] = db::live_files();
            m_.database = copy(file, target, snapshot_name, {});
            if (!log.isEmpty())
                m_.database_log =
                    copy(log, target + QStringLiteral("-wal"), QStringLiteral("tuskvale.db-wal"), {});
            const QString marker = QDir(partial_).filePath(QString::fromLatin1(damaged_name));
            files::write_file(
                marker,
                catalog::damaged_text(QStringLiteral("the clinic's database was already damaged when it was "
                                                     "copied before a restore (%1); this folder keeps its "
                                                     "files as they were")
                                          .arg(raw_problem_),
                                      false));
            written_ << marker;
            return;
        }
        if (database_linked_) return;
        if (reuse_database_ && files::hard_link(lent_path(snapshot_name), target)) {
            take_key_of(lender_->manifest->database);
            m_.database = lender_->manifest->database;
            m_.database.origin = catalog::Catalog::origin(*lender_, lender_->manifest->database);
            m_.database.hashed_ms = now_ms();  // its bytes were just compared with the snapshot's
            return;
        }
        m_.database = copy(snapshot_, target, database_name_, {});
    }

    void store_settings() {
        const QString config_path = config::_config_path();
        // Without a settings file m_.config stays empty, which checks::settings() accepts as no
        // problem.
        if (!QFileInfo(config_path).isFile()) return;
        const QString name = QStringLiteral("tuskvale_config.json");
        m_.config = copy(config_path, QDir(partial_).filePath(name), name, {});
    }

    void store_images() {
        qint64 total = 0, done = 0;
        for (const Planned& p : plan_) total += p.file.size;
        // Moves the progress on while a file is copied; a shared image adds its whole size at once
        // below. The sum for both kinds runs towards the same total.
        const ByteCounter counter = [&](qint64 bytes) { done += bytes; };
        for (std::size_t n = 0; n < plan_.size(); ++n) {
            // Linking takes no cancel flag, so a long row of shared images would otherwise not
            // notice a cancel.
            files::check(cancel_);
            report(QStringLiteral("Copying images (%1 of %2)\u2026").arg(n + 1).arg(plan_.size()), done,
                   total);
            const Planned& p = plan_[n];
            const QString target = QDir(partial_).filePath(p.file.path);
            // Done before either way of storing the image: a hard link needs its target's folder
            // just as a copy does.
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                throw WriteError(QStringLiteral("Cannot create the folder %1.")
                                     .arg(native(QFileInfo(target).absolutePath())));
            // Nothing returned means that the image is copied from the live file below. After a
            // first failed link the remaining images go straight there.
            const std::optional<FileEntry> shared = p.lent && links_work_ ? share(p, target) : std::nullopt;
            if (shared) {
                done += p.file.size;
                m_.files.push_back(*shared);
                continue;
            }
            FileEntry e = copy(p.file.absolute, target, p.file.path,
                               QDateTime::fromMSecsSinceEpoch(p.file.modified_ms), counter);
            // The time seen by the scan, not one read after copying. The next backup compares it
            // with the live file, so an image whose time moved on during this run is copied again
            // then.
            e.modified_ms = p.file.modified_ms;
            m_.files.push_back(std::move(e));
        }
    }

    // Takes the previous backup's copy over (read back first when its turn has come), or nothing.
    std::optional<FileEntry> share(const Planned& p, const QString& target) {
        const QString source = lent_path(p.file.path);
        if (p.reread) {
            outcome_.bytes_reread += p.file.size;
            if (!reads_back(source, p.lent->stored_sha256())) {
                mark_shared_copy_damaged(p);
                to_write_ += p.file.size;
                return std::nullopt;  // copied afresh from the live file
            }
        }
        if (!files::hard_link(source, target)) {
            links_work_ = false;  // a file system without hard links: plain copies from here on
            to_write_ += p.file.size;
            return std::nullopt;
        }
        ++outcome_.files_linked;
        take_key_of(*p.lent);
        FileEntry e = *p.lent;
        e.origin = catalog::Catalog::origin(*lender_, *p.lent);
        e.hashed_ms = p.reread ? now_ms() : catalog_.last_hashed(*lender_, *p.lent);
        return e;
    }

    // Whether a shared copy still holds its bytes; one that cannot be read does not.
    bool reads_back(const QString& path, const QByteArray& sha256) const {
        // A false result marks backups as damaged, so a cancel has to leave by its own handler
        // instead of passing for an unreadable file.
        try {
            return files::hash_file(path, cancel_, {}) == sha256;
        } catch (const Cancelled&) {
            throw;
        } catch (const BackupError&) {
            return false;
        }
    }

    // The bytes on the disk no longer match: every backup that shares them is damaged in that image.
    void mark_shared_copy_damaged(const Planned& p) {
        // Path and key must both agree. A backup that lists the same path under another key holds
        // other bytes and is left unmarked.
        const QString key = catalog::Catalog::key(*lender_, *p.lent);
        const QString reason = QStringLiteral("the image %1 does not match its checksum").arg(p.file.path);
        for (const catalog::Listed& b : catalog_.backups) {
            // A listed backup without a readable manifest has no entries to compare.
            if (!b.manifest) continue;
            for (const FileEntry& f : b.manifest->files)
                if (f.path == p.file.path && catalog::Catalog::key(b, f) == key)
                    catalog::mark_damaged(b.info.path, reason, true);
        }
    }

    FileEntry copy(const QString& source, const QString& target, const QString& path,
                   const QDateTime& modified, const ByteCounter& counter = {}) {
        FileEntry e;
        e.path = path;
        if (file_key_) {
            // The manifest records what was sealed, before and after.
            const crypto::Sealed sealed = crypto::seal_file(source, target, file_key_->key, cancel_, counter);
            e.sha256 = sealed.plain_sha256;
            e.size = sealed.plain_size;
            e.sealed_sha256 = sealed.sealed_sha256;
            e.sealed_size = sealed.sealed_size;
            files::set_modified(target, modified);
        } else {
            e.sha256 = files::copy_hashed(source, target, modified, cancel_, counter);
            // A file that changed while it was copied: the manifest records what was copied.
            e.size = QFileInfo(target).size();
        }
        e.origin = name_;
        e.hashed_ms = now_ms();
        written_bytes_ += e.stored_size();
        outcome_.bytes_copied += e.stored_size();
        written_ << target;
        return e;
    }

    // Everything on the disk before the manifest says it is there; then the folder takes its name.
    void seal() {
        report(QStringLiteral("Verifying the backup\u2026"));
        for (const FileEntry& f : m_.files)
            if (QFileInfo(QDir(partial_).filePath(f.path)).size() != f.stored_size())
                throw BackupError(QStringLiteral("The copy of %1 in the backup is not whole.").arg(f.path));
        files::flush_to_disk(partial_, written_);
        files::write_file(QDir(partial_).filePath(QString::fromLatin1(manifest_name)), manifest_to_json(m_));
        const Manifest reread = read_manifest(partial_);
        if (reread.images() != m_.images() || reread.database.sha256 != m_.database.sha256)
            throw BackupError(QStringLiteral("The backup's list of contents did not read back as written."));
        files::count_write(final_path_);
        if (!QDir().rename(partial_, final_path_))
            throw WriteError(
                QStringLiteral("Cannot complete the backup folder %1.").arg(native(final_path_)));
        files::flush_to_disk(folder_, {});
        if (m_.encrypted()) catalog::write_readme(folder_, encrypted_names() << name_);
    }

    // A full drive is named as such, with what it lacks.
    QString full_drive() const {
        // Example: 500 MB expected, 200 MB written and 250 MB free leave 50 MB missing. A negative
        // figure for the free space means that it is not known; the second test then gives no
        // message, since subtracting it would invent a shortage.
        const qint64 missing = to_write_ - written_bytes_ - files::available_bytes(folder_);
        return missing > 0 && files::available_bytes(folder_) >= 0 ? folders::full_message(missing)
                                                                   : QString();
    }

    void discard() {
        // A test that plays a crash needs the partial folder left behind; the next run's
        // prepare_folder() clears such leftovers.
        if (!testing::crash_requested()) files::remove_tree(partial_);
    }

    void retain() {
        report(QStringLiteral("Removing old backups\u2026"));
        try {
            // The new backup's path joins the protected ones, so that retention does not choose
            // it, however few are to be kept.
            apply_retention(folder_, options_.keep, options_.protect + QStringList{final_path_});
        } catch (const BackupError&) {
            // The new backup is whole; an old one that would not go is tried again next time.
        }
    }

    Outcome outcome() {
        outcome_.info.path = final_path_;
        outcome_.info.taken = m_.taken;
        outcome_.info.reason = m_.reason;
        outcome_.info.database_whole = raw_problem_.isEmpty();
        outcome_.info.state = outcome_.info.database_whole ? State::Verified : State::Damaged;
        outcome_.info.problem = raw_problem_;
        outcome_.info.encrypted = m_.encrypted();
        outcome_.info.counts = {m_.patients, m_.visits, m_.images()};
        outcome_.info.size = m_.total_size();
        return outcome_;
    }

    // Needs lender_. Its callers get here only with a previous manifest or a lent entry in hand.
    QString lent_path(const QString& path) const { return QDir(lender_->info.path).filePath(path); }
    QString lent_path(const char* name) const { return lent_path(QString::fromLatin1(name)); }

    const QString folder_;
    const Reason reason_;
    const Options options_;
    const Progress progress_;
    const Cancel cancel_;

    catalog::Catalog catalog_;
    const catalog::Listed* lender_ = nullptr;  // the backup whose unchanged files are shared
    Manifest m_;
    QString name_, final_path_, partial_;
    QTemporaryDir scratch_;
    QString snapshot_;
    QString database_name_ = QString::fromLatin1(snapshot_name);  // its name in the backup
    bool reuse_database_ = false;
    bool database_linked_ = false;         // shared unread: the live database's stamp is the previous one's
    std::optional<crypto::KeyFile> keys_;  // when backups are encrypted
    std::optional<crypto::FileKey> file_key_;  // seals what this backup writes
    QString raw_problem_;                      // why the live database is copied as it lies
    std::vector<Planned> plan_;
    bool links_work_ = true;
    qint64 to_write_ = 0;  // bytes this backup expects to write
    qint64 written_bytes_ = 0;
    QStringList written_;
    Outcome outcome_;
};

}  // namespace

Outcome take(const QString& folder, Reason reason, const Options& options, const Progress& progress,
             Cancel cancel) {
    // The program's own backups (daily, before an import or a restore) are no one's choice.
    if (reason == Reason::Manual) staff::require(staff::Operation::take_backup);
    Outcome out;
    {
        live::Lock lock(
            [&](const QString& text) {
                if (progress) progress(text, 0, 0);
            },
            cancel);
        out = take_locked(folder, reason, options, progress, cancel);
    }
    change_people::record_event(QStringLiteral("Took a backup"));
    return out;
}

// Takes no lock itself: the caller must already hold live::Lock, as take() does.
Outcome take_locked(const QString& folder, Reason reason, const Options& options, const Progress& progress,
                    Cancel cancel) {
    return Taking(folder, reason, options, progress, cancel).run();
}

}  // namespace backup
