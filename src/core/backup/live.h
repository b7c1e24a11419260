#pragma once
// The live data a backup covers, as the backup code sees it: the image areas
// (the data folder's "photos", and a photos root configured elsewhere), the
// files in them, and the lock that lets one backup operation run at a time.

#include "core/backup/files.h"

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>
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
// Links are not followed; `skip` (a backup folder placed inside) is left out.
std::vector<File> scan(const std::vector<Area>& areas, const QString& skip);

// The absolute live path of a backup path ("photos/12/x.jpg"), or empty when its area is unknown.
QString absolute_for(const std::vector<Area>& areas, const QString& path);

// Holds the right to work on backups: one operation at a time in this
// program, and in `folder` one program at a time.
class Lock {
public:
    Lock(const QString& folder, const std::function<void(const QString&)>& waiting, Cancel cancel);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::unique_lock<std::mutex> in_process_;
    std::unique_ptr<QLockFile> file_;
};

}  // namespace backup::live
