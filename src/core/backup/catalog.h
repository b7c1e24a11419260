#pragma once
// What a backup folder holds, for the backup code itself: the dated names of
// the backups, what their manifests say, and the removal of what is no longer
// wanted.

#include "core/backup/backup.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace backup::catalog {

extern const QString incomplete_suffix;

// A backup folder's name: "{yyyy-MM-dd HH-mm-ss} {reason}", perhaps with
// " (incomplete)" while it is written or " (deleting)" while it is removed.
struct Named {
    QDateTime taken;
    QString reason;
    bool incomplete = false;
    bool deleting = false;
};
std::optional<Named> parse_name(const QString& name);

// Writes README.txt when it is missing or differs.
void write_readme(const QString& folder);

// Removes a backup folder: renamed first, so a removal cut short never leaves a listed half.
void remove_backup(const QString& path);

// Removes what interrupted backups and removals left behind.
void clean_leftovers(const QString& folder);

// A name for a backup taken at `taken` that no folder in `folder` has.
QString free_name(const QString& folder, QDateTime taken, const QString& reason);

}  // namespace backup::catalog
