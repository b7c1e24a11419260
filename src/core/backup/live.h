#pragma once
// The live data a backup covers, as the backup code sees it: the image areas
// (the data folder's "photos", and a photos root configured elsewhere), the
// files in them, where a backup's image goes back to, and the lock that lets
// one backup operation run at a time.

#include "core/backup/files.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

namespace backup::live {

// A folder of images and the name its files carry inside a backup.
struct Area {
    QString name;  // "photos" or "images"
    QString root;
};

// "photos": the data folder's photos folder (registration photos, and the
// patients' folders when the photos root is the default one); "images": the
// photos root when it is configured elsewhere.
std::vector<Area> areas();

struct File {
    QString path;  // "{area}/{relative path}"
    QString absolute;
    qint64 size = 0;
    qint64 modified_ms = 0;
};

// Every file under the areas, sorted by path; only reads, creates nothing.
// Links are not followed. Never taken, wherever the areas lie: the database
// and its companion files, the configuration, the program's own lock and
// journal, "Set aside" and staging folders, and `skip` (backup folders).
std::vector<File> scan(const std::vector<Area>& areas, const QStringList& skip);

// Where an image of a backup goes in the folders configured now. A backup
// without an "images" area kept the patients' folders in "photos" beside the
// registration photos: those go to today's photos root, the photos themselves
// to the data folder's "photos". Empty when the path names no known area.
QString target_for(const std::vector<Area>& areas, bool backup_has_images_area, const QString& path);

// The same path, made comparable: absolute, clean, links resolved where they exist.
QString canonical(const QString& path);
// Whether `path` is `folder` or lies inside it (both canonical).
bool inside(const QString& path, const QString& folder);

// Holds the right to work on backups: one operation at a time in this program
// (one program per data folder runs at all). Nothing is written for it, so
// backups on write-protected media can be verified and restored.
class Lock {
public:
    Lock(const std::function<void(const QString&)>& waiting, Cancel cancel);
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::unique_lock<std::mutex> in_process_;
};

}  // namespace backup::live
