#pragma once
// The database side of the backups, through SQLite's online backup API: a
// consistent snapshot of the live database taken from one read transaction
// while the desk keeps working, the checks of a snapshot, and putting a
// snapshot back into the live database so every connection sees it.

#include "core/backup/files.h"

#include <QString>
#include <functional>

namespace backup::db {

struct Counts {
    qint64 patients = 0;
    qint64 visits = 0;
};

// Called with pages copied so far and the database's page count.
using PageProgress = std::function<void(qint64 done, qint64 total)>;

// Copies the live database into the new file `target` (a self-contained file,
// not in write-ahead-log mode) and returns the counts of the copied moment.
Counts snapshot_live(const QString& target, Cancel cancel, const PageProgress& progress);

// Runs PRAGMA quick_check on a database file opened read-only and unchanged,
// and counts its patients and visits. Throws BackupError when it is damaged.
Counts check_snapshot(const QString& path);

// Replaces the contents of the live database with those of `source` in one
// transaction: a kill at any moment leaves either the old or the new contents.
void restore_into_live(const QString& source);

// PRAGMA quick_check on the live database: an empty text when it passes,
// else SQLite's first message.
QString quick_check_live();

// Header bytes that change without any change to the data (change counters).
std::vector<std::pair<qint64, qint64>> counter_bytes();

}  // namespace backup::db
