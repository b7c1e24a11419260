// Whether the day's work is in a backup: the records or the images changed
// after the newest whole backup of the folder.

#include "core/backup/backup.h"
#include "core/backup/database.h"
#include "core/backup/live.h"
#include "core/backup/server_database.h"
#include "core/store/database.h"
#include "core/store/server.h"

#include <QFileInfo>

namespace backup {

bool work_not_backed_up(const QString& folder) {
    const QDateTime at = now();
    const Info* newest = nullptr;
    const std::vector<Info> backups = list(folder);
    for (const Info& b : backups)
        if (b.database_whole && (b.state == State::Verified || b.state == State::NotChecked) &&
            b.taken <= at && (!newest || b.taken > newest->taken))
            newest = &b;
    const qint64 since = newest ? newest->taken.toMSecsSinceEpoch() : 0;
    // The records: a server's counts and sums against the backup's; a file written since.
    if (server::active()) {
        if (!newest) return true;
        const Manifest m = read_manifest(newest->path);
        if (!m.server || *m.server != server_db::live_record()) return true;
    } else {
        const auto [file, log] = db::live_files();
        for (const QString& path : {file, log})
            if (!path.isEmpty() && QFileInfo(path).lastModified().toMSecsSinceEpoch() > since) return true;
    }
    const std::vector<live::File> images =
        live::scan(live::areas(), {folder, default_folder(), configured_folder()});
    if (!newest) return !images.empty();
    if (static_cast<qint64>(images.size()) != newest->counts.images) return true;
    for (const live::File& f : images)
        if (f.modified_ms > since) return true;
    return false;
}

}  // namespace backup
