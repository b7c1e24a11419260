#pragma once
// The database engine's side of the backups, for the SQLite file: a
// consistent snapshot of the live database taken from one read transaction
// while the desk keeps working (the online backup API), the checks of a copy
// (quick_check), the raw files of a database too damaged to copy, the ids the
// engine has given, and putting a copy back so that every connection sees it.
// Everything else of the backups knows no engine.

#include "core/backup/files.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace database {
class Session;
}

namespace backup::db {

struct Counts {
    qint64 patients = 0;
    qint64 visits = 0;
};

// A copy (or the live database) failed the engine's check; what() is the engine's own words.
class Damaged : public BackupError {
public:
    using BackupError::BackupError;
};

// Called with pages copied so far and the database's page count.
using PageProgress = std::function<void(qint64 done, qint64 total)>;

// Copies the live database into the new file `target` (a self-contained file,
// not in write-ahead-log mode) and returns the counts of the copied moment,
// and in `stamp` (when given) live_stamp() of that moment or empty.
// Throws WriteError when `target` cannot be written, BackupError when the
// live database cannot be read.
Counts snapshot_live(const QString& target, Cancel cancel, const PageProgress& progress,
                     QByteArray* stamp = nullptr);

// Checks a database file opened read-only and unchanged, and counts its
// patients and visits. Throws Damaged when the check fails.
Counts check_copy(const QString& path);

// The live database's own files as they lie on the disk (the database and,
// when present, its write-ahead log), for a copy of a database that cannot be
// snapshot: `first` is the file, `second` the log or empty.
std::pair<QString, QString> live_files();

// Replaces the contents of the live database with those of `source` in one
// transaction: a kill at any moment leaves either the old or the new contents.
// A live file that the engine cannot open at all is replaced whole instead
// when `may_replace_file` (only while no connection is open on it: at
// start-up, before any has been), else refused.
void restore_into_live(const QString& source, bool may_replace_file);

// The engine's check of the live database: an empty text when it passes,
// else the engine's first message.
QString quick_check_live();

// Header bytes that change without any change to the data (change counters).
std::vector<std::pair<qint64, qint64>> counter_bytes();

// The largest id each table has ever given (table, id).
using IdMarks = std::vector<std::pair<QString, qint64>>;
IdMarks id_marks(database::Session& s);
// Makes every table of `s` named in `marks` give ids above its mark.
void raise_id_marks(database::Session& s, const IdMarks& marks);

}  // namespace backup::db
