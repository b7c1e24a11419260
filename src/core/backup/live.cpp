#include "core/backup/live.h"

#include "core/store/database.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

namespace backup::live {
namespace {

std::mutex& operation_mutex() {
    static std::mutex m;
    return m;
}

QString canonical_or_absolute(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool inside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

std::vector<Area> areas() {
    const QString data_photos = QDir(database::get_data_dir()).absoluteFilePath(QStringLiteral("photos"));
    const QString root = QDir(database::get_photos_dir()).absolutePath();
    std::vector<Area> out{{QStringLiteral("photos"), data_photos}};
    if (canonical_or_absolute(root) != canonical_or_absolute(data_photos))
        out.push_back({QStringLiteral("images"), root});
    return out;
}

std::vector<File> scan(const std::vector<Area>& areas, const QString& skip) {
    std::vector<File> files;
    std::vector<QString> excluded;
    if (!skip.isEmpty()) excluded.push_back(canonical_or_absolute(skip));
    for (const Area& area : areas) excluded.push_back(canonical_or_absolute(area.root));

    for (const Area& area : areas) {
        if (!QFileInfo(area.root).isDir()) continue;
        const QString root = canonical_or_absolute(area.root);
        QDirIterator it(area.root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString absolute = canonical_or_absolute(info.absoluteFilePath());
            // Another area or the backup folder nested inside this one is not this area's.
            bool elsewhere = false;
            for (const QString& other : excluded)
                if (other != root && inside(absolute, other) && other.size() > root.size()) elsewhere = true;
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

QString absolute_for(const std::vector<Area>& areas, const QString& path) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash <= 0) return {};
    const QString name = path.left(slash);
    const QString rest = path.mid(slash + 1);
    for (const Area& area : areas)
        if (area.name == name) return QDir(area.root).filePath(rest);
    // A backup from a machine whose photos root was elsewhere: here they share the one folder.
    if (name == QLatin1String("images") && !areas.empty()) return QDir(areas.front().root).filePath(rest);
    return {};
}

Lock::Lock(const QString& folder, const std::function<void(const QString&)>& waiting, Cancel cancel)
    : in_process_(operation_mutex(), std::defer_lock) {
    if (!in_process_.try_lock()) {
        if (waiting) waiting(QStringLiteral("Waiting for the backup already under way\u2026"));
        while (!in_process_.try_lock()) {
            files::check(cancel);
            QThread::msleep(100);
        }
    }
    if (!QDir().mkpath(folder))
        throw BackupError(
            QStringLiteral("Cannot create the backup folder %1.").arg(QDir::toNativeSeparators(folder)));
    file_ = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".tuskvale-backup.lock")));
    // A lock left by a program that was killed is taken over; another live one is waited for.
    file_->setStaleLockTime(6 * 60 * 60 * 1000);
    bool said = false;
    while (!file_->tryLock(200)) {
        if (file_->error() == QLockFile::PermissionError)
            throw BackupError(QStringLiteral("Cannot write in the backup folder %1: permission denied.")
                                  .arg(QDir::toNativeSeparators(folder)));
        if (!said && waiting)
            waiting(QStringLiteral("Waiting for another program using the backup folder\u2026"));
        said = true;
        files::check(cancel);
    }
}

Lock::~Lock() {
    if (file_) file_->unlock();
}

}  // namespace backup::live
