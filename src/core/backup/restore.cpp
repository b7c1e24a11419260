// Verifying a backup whole, and putting one back.

#include "core/backup/backup.h"
#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

namespace backup {
namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString folder_of(const QString& backup_path) {
    return QFileInfo(backup_path).absolutePath();
}

void mark_damaged(const QString& backup_path, const QString& reason) {
    QFile marker(QDir(backup_path).filePath(QString::fromLatin1(damaged_name)));
    // Best effort: a backup on a write-protected drive is still refused, only not marked.
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QStringLiteral("A check on %1 found this backup damaged: %2.\n")
                         .arg(display_time(now()), reason)
                         .toUtf8());
}

// Reads one image of the backup (hashing it, perhaps copying it as it goes) and returns its SHA-256.
using ImageReader =
    std::function<QByteArray(const FileEntry& entry, const QString& path, const ByteCounter& counter)>;

// Re-reads and re-hashes everything of a backup. When `database_copy` is
// given, the snapshot is copied there as it is hashed, and it is that copy
// which is checked: what a restore then puts back is what was verified. The
// same holds for the images that `read_image` copies as it hashes them.
Counts verify_locked(const QString& backup_path, const Progress& progress, Cancel cancel,
                     const QString& database_copy, const ImageReader& read_image = {}) {
    const QDir dir(backup_path);
    try {
        const Manifest m = read_manifest(backup_path);
        const qint64 total = m.total_size();
        qint64 done = 0;
        const auto counter = [&](qint64 n) {
            done += n;
            if (progress) progress(QStringLiteral("Verifying the backup\u2026"), done, total);
        };
        if (progress) progress(QStringLiteral("Verifying the backup\u2026"), 0, total);

        const QString snapshot = dir.filePath(QString::fromLatin1(snapshot_name));
        if (!QFileInfo(snapshot).isFile()) throw BackupError(QStringLiteral("its database copy is missing"));
        if (QFileInfo(snapshot).size() != m.database.size)
            throw BackupError(QStringLiteral("its database copy has the wrong size"));
        const QByteArray hash = database_copy.isEmpty()
                                    ? files::hash_file(snapshot, cancel, counter)
                                    : files::copy_hashed(snapshot, database_copy, {}, cancel, counter);
        if (hash != m.database.sha256)
            throw BackupError(QStringLiteral("its database copy does not match its checksum"));
        const db::Counts counts = db::check_snapshot(database_copy.isEmpty() ? snapshot : database_copy);
        if (counts.patients != m.patients || counts.visits != m.visits)
            throw BackupError(QStringLiteral("its database does not hold the records its list names"));

        if (m.config) {
            const QString path = dir.filePath(m.config->path);
            if (!QFileInfo(path).isFile() || files::hash_file(path, cancel, counter) != m.config->sha256)
                throw BackupError(QStringLiteral("its copy of the settings is missing or changed"));
        }
        for (const FileEntry& f : m.files) {
            const QString path = dir.filePath(f.path);
            const QFileInfo info(path);
            if (!info.isFile()) throw BackupError(QStringLiteral("the image %1 is missing").arg(f.path));
            if (info.size() != f.size)
                throw BackupError(QStringLiteral("the image %1 has the wrong size").arg(f.path));
            const QByteArray hash =
                read_image ? read_image(f, path, counter) : files::hash_file(path, cancel, counter);
            if (hash != f.sha256)
                throw BackupError(QStringLiteral("the image %1 does not match its checksum").arg(f.path));
        }
        QFile::remove(dir.filePath(QString::fromLatin1(damaged_name)));
        return {m.patients, m.visits, m.images()};
    } catch (const Cancelled&) {
        throw;
    } catch (const WriteError&) {
        throw;  // the scratch copy failed: not the backup's fault
    } catch (const BackupError& e) {
        const QString reason = QString::fromUtf8(e.what());
        mark_damaged(backup_path, reason);
        throw BackupError(QStringLiteral("The backup \"%1\" is damaged: %2.").arg(dir.dirName(), reason));
    }
}

}  // namespace

Counts verify(const QString& backup_path, const Progress& progress, Cancel cancel) {
    live::Lock lock(
        folder_of(backup_path),
        [&](const QString& text) {
            if (progress) progress(text, 0, 0);
        },
        cancel);
    return verify_locked(backup_path, progress, cancel, QString());
}

Counts restore(const QString& folder, const QString& backup_path, const Options& options,
               const Progress& progress) {
    const auto report = [&](const QString& step, qint64 done = 0, qint64 total = 0) {
        if (progress) progress(step, done, total);
    };
    live::Lock lock(
        folder, [&](const QString& text) { report(text); }, nullptr);

    // Nothing changes until the backup has proved whole. Its database goes to a
    // temporary file and the images that must be put back to a staging folder
    // beside the data, each copied as it is hashed: one pass reads everything,
    // and what goes back is exactly what was verified.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw BackupError(QStringLiteral("Cannot create a temporary folder: %1").arg(scratch.errorString()));
    const QString data_dir = database::get_data_dir();
    QTemporaryDir staging(QDir(data_dir).filePath(QStringLiteral(".tuskvale-restore-XXXXXX")));
    if (!staging.isValid())
        throw BackupError(
            QStringLiteral("Cannot create a folder in %1: %2").arg(native(data_dir), staging.errorString()));
    const QString database_copy = scratch.filePath(QString::fromLatin1(snapshot_name));

    const std::vector<live::Area> areas = live::areas();
    std::map<QString, live::File> live_files;
    for (live::File& f : live::scan(areas, folder)) live_files[f.path] = std::move(f);
    const auto unchanged = [&](const FileEntry& e) {
        const auto it = live_files.find(e.path);
        return it != live_files.end() && it->second.size == e.size && it->second.modified_ms == e.modified_ms;
    };
    const Counts counts = verify_locked(
        backup_path, progress, nullptr, database_copy,
        [&](const FileEntry& e, const QString& path, const ByteCounter& counter) {
            if (unchanged(e)) return files::hash_file(path, nullptr, counter);
            const QString staged = staging.filePath(e.path);
            if (!QDir().mkpath(QFileInfo(staged).absolutePath()))
                throw WriteError(QStringLiteral("Cannot create a folder in %1.").arg(native(staging.path())));
            return files::copy_hashed(path, staged, QDateTime::fromMSecsSinceEpoch(e.modified_ms), nullptr,
                                      counter);
        });
    const Manifest m = read_manifest(backup_path);

    report(QStringLiteral("Backing up the current records\u2026"));
    Options before = options;
    before.protect = QFileInfo(backup_path).absoluteFilePath();
    try {
        take_locked(folder, Reason::BeforeRestore, before, progress, nullptr);
    } catch (const BackupError& e) {
        throw BackupError(
            QStringLiteral("Nothing was restored: the backup of the current records failed.\n%1")
                .arg(QString::fromUtf8(e.what())));
    }

    report(QStringLiteral("Restoring the database\u2026"));
    db::restore_into_live(database_copy);
    database::init_db();  // tables that a backup of an earlier version lacks

    // What the backup does not hold, or holds otherwise, is set aside; then the staged images go into place.
    report(QStringLiteral("Putting back the images\u2026"));
    try {
        std::map<QString, const FileEntry*> wanted;
        for (const FileEntry& f : m.files) wanted[f.path] = &f;
        const QString set_aside = QDir(data_dir).filePath(
            QStringLiteral("Set aside ") + now().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
        for (const auto& [path, f] : live_files) {
            const auto it = wanted.find(path);
            if (it != wanted.end() && unchanged(*it->second)) continue;
            files::move_file(f.absolute, QDir(set_aside).filePath(path));
        }
        for (const FileEntry& f : m.files) {
            if (unchanged(f)) continue;
            const QString target = live::absolute_for(areas, f.path);
            if (target.isEmpty()) continue;
            files::move_file(staging.filePath(f.path), target);
        }
    } catch (const BackupError& e) {
        throw BackupError(QStringLiteral("The records were restored, but putting back the images failed: %1\n"
                                         "Restore the same backup again to finish.")
                              .arg(QString::fromUtf8(e.what())));
    }
    return counts;
}

}  // namespace backup
