#pragma once
// Backups of the clinic's data: the database (through SQLite's online backup
// API), the patients' image folders and the registration photos, each backup a
// dated folder that becomes listed only once written, flushed and verified.
// Images unchanged since the previous backup are hard links to its copies.
// Verification, retention, restore and the settings live here; every operation
// may take long and runs off the GUI thread.

#include "core/backup/files.h"
#include "core/backup/manifest.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace backup {

enum class Reason { Manual, Daily, BeforeImport, BeforeRestore };
enum class State { Verified, Damaged, Incomplete };

QString reason_text(Reason reason);  // "Manual", "Daily", "Before import", "Before restore"
QString state_text(State state);     // "Verified", "Damaged", "Incomplete"

struct Counts {
    qint64 patients = 0;
    qint64 visits = 0;
    qint64 images = 0;
    bool operator==(const Counts&) const = default;
};

// One backup found in a backup folder.
struct Info {
    QString path;  // its folder
    QDateTime taken;
    QString reason;
    State state = State::Incomplete;
    QString problem;  // why it is damaged
    Counts counts;
    qint64 size = 0;
};

// Called with the step in words and how far it has come (total 0: unknown).
using Progress = std::function<void(const QString& step, qint64 done, qint64 total)>;

// The settings, with their defaults when absent.
QString default_folder();  // "backups" in the data folder
QString configured_folder();
bool automatic();
int keep_newest();  // 1 to 365
constexpr int default_keep = 30;

// Whether `folder` (or its nearest existing parent) is on the drive that holds the data folder.
bool on_data_drive(const QString& folder);

// The backups in `folder`, newest first. Incomplete ones are those left by a
// backup that never finished (and is not running now).
std::vector<Info> list(const QString& folder);

struct Options {
    int keep = default_keep;
    QString protect;  // a backup folder that retention must not delete
};

struct Outcome {
    Info info;
    qint64 bytes_copied = 0;  // bytes written into the backup folder
    qint64 files_linked = 0;  // images taken over from the previous backup
};

// Takes a backup into `folder` (created when missing), verifies it, lists it
// and applies retention. Throws BackupError; earlier backups stay as they were.
Outcome take(const QString& folder, Reason reason, const Options& options, const Progress& progress,
             Cancel cancel = nullptr);

// Re-reads and re-hashes everything of a backup. Throws BackupError saying
// what is damaged; a damaged backup is marked so and lists as "Damaged".
Counts verify(const QString& backup_path, const Progress& progress, Cancel cancel = nullptr);

// Verifies the backup, takes a "Before restore" backup into `folder`, then puts
// the database and the images back. Live images the backup does not hold go
// to "Set aside {date time}" in the data folder.
Counts restore(const QString& folder, const QString& backup_path, const Options& options,
               const Progress& progress);

// Whether a daily backup is due at `now`: no verified backup, or the newest is over 24 hours old.
bool daily_due(const std::vector<Info>& backups, const QDateTime& now);

// Keeps the newest `keep` good backups (and `protect`), never the newest good
// one deleted; damaged ones older than the oldest kept good one go too.
void apply_retention(const QString& folder, int keep, const QString& protect = QString());

// Names inside a backup and the data folder.
inline constexpr const char* manifest_name = "manifest.json";
inline constexpr const char* snapshot_name = "tuskvale.db";
inline constexpr const char* damaged_name = "DAMAGED.txt";

// The DD-MM-YYYY HH:MM form of a backup's time.
QString display_time(const QDateTime& taken);

// The clock of backup names and manifests.
QDateTime now();

// take() for a caller that already holds the backup lock (live::Lock).
Outcome take_locked(const QString& folder, Reason reason, const Options& options, const Progress& progress,
                    Cancel cancel);

namespace testing {
// Replaces the clock of backup names and manifests (null restores it).
void set_clock(std::function<QDateTime()> clock);
}  // namespace testing

}  // namespace backup
