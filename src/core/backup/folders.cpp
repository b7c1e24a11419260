/*
 * Checks where backups may be written and throws BackupError with a message for the user when a
 * folder will not do. choose_folder tests a new folder's position against the data folder and the
 * live image areas before creating it, while ensure and check_room test a folder that is about to
 * be written to. Nesting is judged on canonical paths through live::canonical and live::inside, so
 * links and dot segments do not hide it.
 */
#include "core/backup/folders.h"

#include "core/backup/backup.h"
#include "core/backup/files.h"
#include "core/backup/live.h"
#include "core/store/database.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace backup {
namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Two folders are the same when each lies inside the other. Going through live::inside applies the
// platform's case rule, which a plain comparison would miss.
bool same_folder(const QString& a, const QString& b) {
    const QString ca = live::canonical(a), cb = live::canonical(b);
    return live::inside(ca, cb) && live::inside(cb, ca);
}

}  // namespace

void check_layout(const QString& folder) {
    const QString data = live::canonical(database::get_data_dir());
    const QString root = live::canonical(database::get_photos_dir());
    // inside() also holds for equal paths, so a photos folder that is the data folder itself is
    // refused. One below the data folder passes.
    if (live::inside(data, root))
        throw BackupError(
            QStringLiteral("The photos folder %1 is the data folder or holds it, so a backup would "
                           "copy the database among the images. Choose a photos folder of its "
                           "own with File \u203a Setup / Change Folders\u2026")
                .arg(native(root)));
    const QString target = live::canonical(folder);
    for (const live::Area& area : live::areas()) {
        const QString photos = live::canonical(area.root);
        if (live::inside(target, photos))
            throw BackupError(QStringLiteral("The backup folder %1 is inside the photos folder %2, so every "
                                             "backup would copy the backups before it. Choose a folder "
                                             "outside it.")
                                  .arg(native(target), native(photos)));
        if (live::inside(photos, target))
            throw BackupError(
                QStringLiteral("The backup folder %1 holds the photos folder %2, so the images "
                               "would be left out of the backups. Choose a folder that does not "
                               "hold it.")
                    .arg(native(target), native(photos)));
    }
}

void choose_folder(const QString& folder) {
    // Runs before mkpath, so a refused folder is not left behind on disk.
    check_layout(folder);
    if (!QDir().mkpath(folder))
        throw BackupError(QStringLiteral("Cannot create the backup folder %1.").arg(native(folder)));
}

namespace folders {

void ensure(const QString& folder) {
    if (QFileInfo(folder).isDir()) return;
    if (!same_folder(folder, default_folder()))
        throw BackupError(
            QStringLiteral("The backup folder %1 cannot be found. Is the backup drive connected?")
                .arg(native(folder)));
    if (!QDir().mkpath(folder))
        throw BackupError(QStringLiteral("Cannot create the backup folder %1.").arg(native(folder)));
}

QString for_restore_backup(const QString& folder) {
    // Unlike ensure, this makes nothing and does not throw by itself; the default folder is
    // returned without a check that it exists.
    if (QFileInfo(folder).isDir() && files::writable(folder)) return folder;
    return default_folder();
}

QString full_message(qint64 missing_bytes) {
    constexpr qint64 mb = 1024 * 1024;
    // Rounds up to whole megabytes: 1 missing byte gives 1, and 1048577 bytes give 2. The lower
    // bound keeps the message from asking for 0 MB.
    const qint64 n = std::max<qint64>(1, (missing_bytes + mb - 1) / mb);
    return QStringLiteral("The backup drive is full: %1 MB more are needed.").arg(n);
}

void check_room(const QString& folder, qint64 needed) {
    const qint64 available = files::available_bytes(folder);
    // A negative figure is not treated as a shortage, so the check passes in that case.
    if (available >= 0 && available < needed) throw BackupError(full_message(needed - available));
}

}  // namespace folders
}  // namespace backup
