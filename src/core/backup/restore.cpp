// Putting a backup back: everything that goes back is read from the backup
// into a staging folder beside the data, checked as it is read, and the
// current records are backed up, before the journal is written and the
// restore's last steps (core/backup/journal.h) change anything.

#include "core/backup/backup.h"
#include "core/backup/catalog.h"
#include "core/backup/checks.h"
#include "core/backup/encryption.h"
#include "core/backup/folders.h"
#include "core/backup/journal.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/backup/server_tools.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/database.h"
#include "core/store/server.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace backup {
namespace {

class Restoring {
public:
    Restoring(const QString& folder, const QString& backup_path, const Options& options,
              const Progress& progress, const crypto::Secret* key)
        : folder_(folder),
          backup_path_(QFileInfo(backup_path).absoluteFilePath()),
          options_(options),
          progress_(progress),
          opener_(key) {}

    RestoreOutcome run() {
        if (const auto superseded = journal::read()) journal::close(*superseded);
        journal::clean_staging();
        check_server();
        read_backup();
        // A missing or wrong key stops the restore before anything is staged or changed.
        if (m_.encrypted()) reader().key(m_.database);
        // The new database is this desk's until it is the live one, or dropped.
        if (!j_.server_database.isEmpty()) claim_.emplace(j_.server_database);
        const journal::Staging staging;
        j_.staging = staging.path();
        try {
            stage_database();
            stage_settings();
            stage_images();
            files::write_file(j_.manifest(), manifest_to_json(m_));
            back_up_current();
            journal::write(j_);
        } catch (...) {
            if (!testing::crash_requested()) {
                files::remove_tree(j_.staging);
                drop_new_database();
            }
            throw;
        }
        return journal::finish(j_, progress_, options_.live_closed);
    }

private:
    checks::Reader reader() { return checks::Reader{backup_path_, m_, &opener_}; }

    void report(const QString& step) const {
        if (progress_) progress_(step, 0, 0);
    }

    // On a clinic server: the programs are there and no other desk works on the records.
    void check_server() const {
        if (!server::active()) return;
        const QString missing = server_tools::missing_tools();
        if (!missing.isEmpty()) throw BackupError(missing);
        const QString busy = server_db::other_desks();
        if (!busy.isEmpty()) throw server_db::Busy(busy);
    }

    void drop_new_database() const {
        if (j_.server_database.isEmpty()) return;
        try {
            server_db::drop(j_.server_database);
        } catch (const std::exception&) {
            // Its name says what it was; nothing of the live records depends on it.
        }
    }

    BackupError damaged(const QString& reason, bool database_whole) const {
        catalog::mark_damaged(backup_path_, reason, database_whole);
        return BackupError(checks::damaged_message(backup_path_, reason));
    }

    void read_backup() {
        try {
            m_ = read_manifest(backup_path_);
        } catch (const BackupError& e) {
            throw damaged(QString::fromUtf8(e.what()), false);
        }
        const QDateTime at = now();
        j_.backup_path = backup_path_;
        j_.taken = m_.taken.toLocalTime();
        // The stamp tells later whether the records went back: no earlier restore may share it.
        for (QDateTime stamp = at;; stamp = stamp.addSecs(1)) {
            j_.stamp = stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!journal::logged_in_live(j_.stamp)) break;
        }
        j_.set_aside =
            QDir(database::get_data_dir())
                .filePath(QStringLiteral("Set aside ") + at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
        j_.counts = {m_.patients, m_.visits, m_.images()};
        if (m_.server && server::active())
            j_.server_database = server_db::new_name(QStringLiteral("restoring"));
        for (const FileEntry& f : m_.files)
            if (f.path.startsWith(QLatin1String("images/"))) j_.images_area = true;
        total_ = m_.total_size();
    }

    void count(qint64 bytes) {
        done_ += bytes;
        if (progress_) progress_(QStringLiteral("Verifying the backup\u2026"), done_, total_);
    }

    // Nothing changes until the backup's database has proved whole.
    void stage_database() {
        try {
            checks::database(
                reader(), j_.database(), nullptr, [this](qint64 n) { count(n); }, j_.server_database);
        } catch (const WriteError&) {
            throw;  // the staging copy failed: not the backup's fault
        } catch (const encryption::KeyNeeded&) {
            throw;
        } catch (const crypto::WrongKey&) {
            throw;
        } catch (const BackupError& e) {
            throw damaged(QString::fromUtf8(e.what()), false);
        }
    }

    void stage_settings() {
        const QString problem =
            checks::settings(reader(), j_.settings(), nullptr, [this](qint64 n) { count(n); });
        if (!problem.isEmpty()) problems_ << problem;
    }

    // A live image whose bytes match the backup's stays; the others are read from the backup.
    void stage_images() {
        const std::vector<live::Area> areas = live::areas();
        for (const FileEntry& e : m_.files) {
            const QString target = QDir::cleanPath(live::target_for(areas, j_.images_area, e.path));
            const QFileInfo live(target);
            if (live.isFile() && live.size() == e.size && live_matches(target, e.sha256)) {
                j_.keep << target;
                continue;
            }
            const QString problem =
                checks::image(reader(), e, j_.image(e.path), nullptr, [this](qint64 n) { count(n); });
            if (problem.isEmpty()) continue;
            j_.missing << e.path;
            problems_ << problem;
        }
        if (!problems_.isEmpty())
            catalog::mark_damaged(backup_path_, problems_.join(QStringLiteral("; ")), true);
    }

    // Whether a live image holds the backup's bytes; one that cannot be read does not.
    bool live_matches(const QString& path, const QByteArray& sha256) {
        try {
            return files::hash_file(path, nullptr, [this](qint64 n) { count(n); }) == sha256;
        } catch (const BackupError&) {
            return false;
        }
    }

    void back_up_current() {
        report(QStringLiteral("Backing up the current records\u2026"));
        Options before = options_;
        before.protect << backup_path_;
        try {
            take_locked(folders::for_restore_backup(folder_), Reason::BeforeRestore, before, progress_,
                        nullptr);
        } catch (const BackupError& e) {
            throw BackupError(
                QStringLiteral("Nothing was restored: the backup of the current records failed.\n%1")
                    .arg(QString::fromUtf8(e.what())));
        }
    }

    const QString folder_;
    const QString backup_path_;
    const Options options_;
    const Progress progress_;
    encryption::Opener opener_;
    Manifest m_;
    journal::Journal j_;
    std::optional<server_db::Claim> claim_;
    QStringList problems_;
    qint64 done_ = 0, total_ = 0;
};

}  // namespace

RestoreOutcome restore(const QString& folder, const QString& backup_path, const Options& options,
                       const Progress& progress, const crypto::Secret* key) {
    staff::require(staff::Operation::restore_backup);
    live::Lock lock(
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        nullptr);
    RestoreOutcome out = Restoring(folder, backup_path, options, progress, key).run();
    if (key) encryption::adopt_folder_keys(QFileInfo(backup_path).absolutePath(), *key);
    change_people::record_event(QStringLiteral("Restored a backup"));
    return out;
}

std::optional<QDateTime> unfinished_restore() {
    const auto j = journal::read();
    if (!j) return std::nullopt;
    return j->taken;
}

RestoreOutcome finish_restore(const Progress& progress, bool live_closed) {
    live::Lock lock(
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        nullptr);
    const auto j = journal::read();
    if (!j) return {};
    return journal::finish(*j, progress, live_closed);
}

}  // namespace backup
