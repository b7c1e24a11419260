// Taking a backup.

#include "core/backup/backup.h"
#include "core/backup/catalog.h"
#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/config.h"
#include "core/store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace backup {
namespace {

using catalog::clean_leftovers;
using catalog::free_name;
using catalog::incomplete_suffix;
using catalog::write_readme;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Throws a step's failure with the backup folder named, as a person reads it.
struct Reporter {
    const Progress& progress;
    void operator()(const QString& step, qint64 done = 0, qint64 total = 0) const {
        if (progress) progress(step, done, total);
    }
};

}  // namespace

Outcome take(const QString& folder, Reason reason, const Options& options, const Progress& progress,
             Cancel cancel) {
    live::Lock lock(
        folder,
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        cancel);
    return take_locked(folder, reason, options, progress, cancel);
}

Outcome take_locked(const QString& folder, Reason reason, const Options& options, const Progress& progress,
                    Cancel cancel) {
    const Reporter report{progress};
    clean_leftovers(folder);
    write_readme(folder);

    // The newest verified backup lends its unchanged files.
    std::optional<Manifest> previous;
    QString previous_path;
    for (const Info& b : list(folder)) {
        if (b.state != State::Verified) continue;
        try {
            previous = read_manifest(b.path);
            previous_path = b.path;
        } catch (const BackupError&) {
        }
        break;
    }

    Manifest m;
    m.taken = now();
    m.reason = reason_text(reason);
    m.data_folder = database::get_data_dir();
    m.photos_root = database::get_photos_dir();
    const QString name = free_name(folder, m.taken, m.reason);
    const QString final_path = QDir(folder).filePath(name);
    const QString partial = final_path + incomplete_suffix;
    if (!QDir().mkpath(partial))
        throw BackupError(QStringLiteral("Cannot create the folder %1.").arg(native(partial)));

    Outcome outcome;
    QStringList written;
    try {
        // The database: a snapshot beside the program's temporary files, checked, then
        // taken over from the previous backup when nothing in it changed.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw BackupError(
                QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()));
        const QString snapshot = scratch.filePath(QString::fromLatin1(snapshot_name));
        report(QStringLiteral("Copying the database\u2026"));
        const db::Counts live_counts = db::snapshot_live(snapshot, cancel, [&](qint64 done, qint64 total) {
            report(QStringLiteral("Copying the database\u2026"), done, total);
        });
        m.patients = live_counts.patients;
        m.visits = live_counts.visits;

        const QString target_db = QDir(partial).filePath(QString::fromLatin1(snapshot_name));
        const QString previous_db =
            previous ? QDir(previous_path).filePath(QString::fromLatin1(snapshot_name)) : QString();
        report(QStringLiteral("Checking the database copy\u2026"));
        bool reused = false;
        if (previous && previous->patients == m.patients && previous->visits == m.visits &&
            files::same_bytes(snapshot, previous_db, db::counter_bytes(), cancel) &&
            files::hard_link(previous_db, target_db)) {
            m.database = previous->database;
            reused = true;
        }
        if (!reused) {
            const db::Counts checked = db::check_snapshot(snapshot);
            if (checked.patients != m.patients || checked.visits != m.visits)
                throw BackupError(QStringLiteral("The database copy does not hold the records it should."));
            m.database.path = QString::fromLatin1(snapshot_name);
            m.database.sha256 = files::copy_hashed(snapshot, target_db, {}, cancel, {});
            m.database.size = QFileInfo(target_db).size();
            outcome.bytes_copied += m.database.size;
            written << target_db;
        }

        const QString config_path = config::_config_path();
        if (QFileInfo(config_path).isFile()) {
            FileEntry c;
            c.path = QStringLiteral("tuskvale_config.json");
            const QString target = QDir(partial).filePath(c.path);
            c.sha256 = files::copy_hashed(config_path, target, {}, cancel, {});
            c.size = QFileInfo(target).size();
            outcome.bytes_copied += c.size;
            written << target;
            m.config = c;
        }

        // The images listed at this moment.
        std::map<QString, const FileEntry*> before;
        if (previous)
            for (const FileEntry& f : previous->files) before[f.path] = &f;
        const std::vector<live::File> images = live::scan(live::areas(), folder);
        qint64 total_bytes = 0;
        for (const live::File& f : images) total_bytes += f.size;
        qint64 done_bytes = 0;
        bool links_work = true;
        int n = 0;
        for (const live::File& f : images) {
            files::check(cancel);
            ++n;
            report(QStringLiteral("Copying images (%1 of %2)\u2026").arg(n).arg(images.size()), done_bytes,
                   total_bytes);
            const QString target = QDir(partial).filePath(f.path);
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                throw BackupError(QStringLiteral("Cannot create the folder %1.")
                                      .arg(native(QFileInfo(target).absolutePath())));
            FileEntry e{f.path, f.size, f.modified_ms, {}};
            const auto it = before.find(f.path);
            if (links_work && it != before.end() && it->second->size == f.size &&
                it->second->modified_ms == f.modified_ms) {
                const QString source = QDir(previous_path).filePath(f.path);
                if (QFileInfo(source).size() == f.size && files::hard_link(source, target)) {
                    e.sha256 = it->second->sha256;
                    ++outcome.files_linked;
                    done_bytes += f.size;
                    m.files.push_back(std::move(e));
                    continue;
                }
                links_work = false;  // a file system without hard links: plain copies from here on
            }
            e.sha256 = files::copy_hashed(f.absolute, target, QDateTime::fromMSecsSinceEpoch(f.modified_ms),
                                          cancel, [&](qint64 bytes) { done_bytes += bytes; });
            // The file changed while it was copied: record what was copied.
            e.size = QFileInfo(target).size();
            outcome.bytes_copied += e.size;
            written << target;
            m.files.push_back(std::move(e));
        }

        // Everything on the disk before the manifest says it is there.
        report(QStringLiteral("Verifying the backup\u2026"));
        for (const FileEntry& f : m.files)
            if (QFileInfo(QDir(partial).filePath(f.path)).size() != f.size)
                throw BackupError(QStringLiteral("The copy of %1 in the backup is not whole.").arg(f.path));
        files::flush_to_disk(partial, written);
        const QString manifest_path = QDir(partial).filePath(QString::fromLatin1(manifest_name));
        files::write_file(manifest_path, manifest_to_json(m));
        const Manifest reread = read_manifest(partial);
        if (reread.images() != m.images() || reread.database.sha256 != m.database.sha256)
            throw BackupError(QStringLiteral("The backup's list of contents did not read back as written."));

        files::count_write(final_path);
        if (!QDir().rename(partial, final_path))
            throw BackupError(
                QStringLiteral("Cannot complete the backup folder %1.").arg(native(final_path)));
        files::flush_to_disk(folder, {});
    } catch (...) {
        if (!testing::crash_requested()) files::remove_tree(partial);
        throw;
    }

    outcome.info.path = final_path;
    outcome.info.taken = m.taken;
    outcome.info.reason = m.reason;
    outcome.info.state = State::Verified;
    outcome.info.counts = {m.patients, m.visits, m.images()};
    outcome.info.size = m.total_size();

    report(QStringLiteral("Removing old backups\u2026"));
    try {
        apply_retention(folder, options.keep, options.protect);
    } catch (const BackupError&) {
        // The new backup is whole; an old one that would not go is tried again next time.
    }
    return outcome;
}

}  // namespace backup
