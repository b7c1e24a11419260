/*
 * Lists the live image files, works out where a backup's image goes back to, and lets one backup
 * operation run at a time. scan() walks the folders that areas() names, leaving out the program's
 * own files and nested folders, and gives each file a path that starts with its area's name;
 * target_for() turns such a path back into a place on disk. It relies on the data folder's
 * "photos" being the first area. Path tests go through canonical() first and then inside(), which
 * applies the platform's case rule.
 */
#include "core/backup/live.h"

#include "core/config.h"
#include "core/instance.h"
#include "core/store/database.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

namespace backup::live {
namespace {

// Created on first use and shared by each Lock in the program, which is what makes them exclude
// one another.
std::mutex& operation_mutex() {
    static std::mutex m;
    return m;
}

Qt::CaseSensitivity path_case() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// What the program itself keeps in the data folder and the executable folder.
struct OwnFiles {
    QString data_dir;
    QStringList files;  // canonical paths

    OwnFiles() : data_dir(canonical(database::get_data_dir())) {
        const QString db = canonical(database::get_db_path());
        // The empty suffix is the database itself, and the others are the companion files SQLite
        // keeps beside it. They are added to the resolved path, so a linked database is matched
        // where it really lies.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) files << db + QLatin1String(suffix);
        files << canonical(config::_config_path())
              << canonical(instance::lock_path(database::get_data_dir()));
    }

    bool owns(const QString& file) const {
        for (const QString& own : files)
            if (file.compare(own, path_case()) == 0) return true;
        if (!inside(file, data_dir)) return false;
        // Set-aside, staging, journal and probe names at the top of the data folder.
        const QString first = file.mid(data_dir.size() + 1).section(QLatin1Char('/'), 0, 0);
        // Only the first name below the data folder is tested. With "/data" as that folder,
        // "/data/Set aside x/photos/a.jpg" gives "Set aside x" and is left out, while a folder of
        // that name further down is not.
        return first.startsWith(QLatin1String("Set aside ")) || first.startsWith(QLatin1String(".tuskvale-"));
    }
};

}  // namespace

QString canonical(const QString& path) {
    const QFileInfo info(path);
    // Qt returns an empty text for a path that does not exist. The absolute path is used then,
    // with its links unresolved.
    const QString resolved = info.canonicalFilePath();
    return QDir::cleanPath(resolved.isEmpty() ? info.absoluteFilePath() : resolved);
}

bool inside(const QString& path, const QString& folder) {
    if (path.compare(folder, path_case()) == 0) return true;
    // The closing slash keeps "/data/photos2" from counting as inside "/data/photos". A drive's
    // root already ends in one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, path_case());
}

std::vector<Area> areas() {
    const QString data_photos = QDir(database::get_data_dir()).absoluteFilePath(QStringLiteral("photos"));
    const QString root = QDir(database::get_photos_dir()).absolutePath();
    std::vector<Area> out{{QStringLiteral("photos"), data_photos}};
    // Compared in canonical form, so a root that reaches the data folder's "photos" through a link
    // does not become a second area with the same files.
    if (canonical(root) != canonical(data_photos)) out.push_back({QStringLiteral("images"), root});
    return out;
}

std::vector<File> scan(const std::vector<Area>& areas, const QStringList& skip) {
    const OwnFiles own;
    std::vector<QString> excluded;
    for (const QString& folder : skip)
        if (!folder.isEmpty()) excluded.push_back(canonical(folder));
    for (const Area& area : areas) excluded.push_back(canonical(area.root));

    std::vector<File> files;
    for (const Area& area : areas) {
        if (!QFileInfo(area.root).isDir()) continue;
        const QString root = canonical(area.root);
        QDirIterator it(area.root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString absolute = canonical(info.absoluteFilePath());
            if (own.owns(absolute)) continue;
            // Another area or a backup folder nested inside this one is not this area's.
            bool elsewhere = false;
            // Only folders below this root matter, hence the length test. For the root
            // "/data/photos", "/data/photos/backups" is longer and its files are left out; "/data"
            // is shorter and is ignored, as it would otherwise exclude the whole area.
            for (const QString& other : excluded)
                if (other != root && other.size() > root.size() && inside(absolute, other)) elsewhere = true;
            if (elsewhere) continue;
            File f;
            f.absolute = info.absoluteFilePath();
            f.path = area.name + QLatin1Char('/') + QDir(area.root).relativeFilePath(info.absoluteFilePath());
            f.size = info.size();
            f.modified_ms = info.lastModified().toMSecsSinceEpoch();
            files.push_back(std::move(f));
        }
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return files;
}

QString target_for(const std::vector<Area>& areas, bool backup_has_images_area, const QString& path) {
    const QString area = path.section(QLatin1Char('/'), 0, 0);
    const QString rest = path.section(QLatin1Char('/'), 1);
    if (rest.isEmpty() || areas.empty()) return {};
    const QString data_photos = areas.front().root;
    const QString root = areas.size() > 1 ? areas[1].root : data_photos;
    if (area == QLatin1String("images")) return QDir(root).filePath(rest);
    if (area != QLatin1String("photos")) return {};
    // Without an "images" area, "photos/7/a.jpg" goes to 7/a.jpg under today's photos root and
    // "photos/7.jpg" to the data folder's "photos". With one, both go to the data folder's
    // "photos".
    const bool patient_folder = rest.contains(QLatin1Char('/'));
    return QDir(patient_folder && !backup_has_images_area ? root : data_photos).filePath(rest);
}

// Tries once in silence and calls `waiting` only if another operation holds the lock. It then
// tries again every 100 ms instead of blocking, so that `cancel` is looked at between tries.
Lock::Lock(const std::function<void(const QString&)>& waiting, Cancel cancel)
    : in_process_(operation_mutex(), std::defer_lock) {
    if (in_process_.try_lock()) return;
    if (waiting) waiting(QStringLiteral("Waiting for the backup already under way\u2026"));
    while (!in_process_.try_lock()) {
        files::check(cancel);
        QThread::msleep(100);
    }
}

}  // namespace backup::live
