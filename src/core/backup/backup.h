#pragma once
// Backups of the clinic's data: the database (through the engine's online
// copy), the patients' image folders and the registration photos, each backup
// a dated folder that becomes listed only once written, flushed and verified.
// Images unchanged since the previous backup are hard links to its copies,
// re-read in rotation so that a bad copy is found within days. Verification,
// retention, restore and the settings live here; every operation may take
// long and runs off the GUI thread.

#include "core/backup/files.h"
#include "core/backup/manifest.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace backup {

namespace crypto {
class Secret;
}

enum class Reason { Manual, Daily, BeforeImport, BeforeRestore };
// NotChecked: whole when last read, but some file of it has not been read
// back within the last `check_days`.
enum class State { Verified, NotChecked, Damaged, Incomplete };

QString reason_text(Reason reason);  // "Manual", "Daily", "Before import", "Before restore"
QString state_text(State state);     // "Verified", "Not checked", "Damaged", "Incomplete"

// Every file of a verified backup has had its bytes read back within this many days.
constexpr int check_days = 7;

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
    QString problem;  // why it is damaged or not checked
    Counts counts;
    qint64 size = 0;
    // Its database copy is sound, whatever became of its images: it can be restored.
    bool database_whole = false;
    bool encrypted = false;  // its files are sealed: opened with the passphrase or the recovery key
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

// Refuses (BackupError with a plain reason) a backup folder that would take in
// the backups or the database themselves: one that is, or lies inside, a
// photos folder or holds one, or any folder while the photos folder is (or
// holds) the data folder.
void check_layout(const QString& folder);

// A folder the user has just chosen for the backups: checked, and created when missing.
void choose_folder(const QString& folder);

// The backups in `folder`, newest first. Incomplete ones are those left by a
// backup that never finished (and is not running now).
std::vector<Info> list(const QString& folder);

struct Options {
    int keep = default_keep;
    QStringList protect;  // backup folders that retention must not delete
    // No connection is open on the live database (start-up): one too damaged
    // to open may be replaced whole.
    bool live_closed = false;
};

struct Outcome {
    Info info;
    qint64 bytes_copied = 0;  // bytes written into the backup folder
    qint64 files_linked = 0;  // images taken over from the previous backup
    qint64 bytes_reread = 0;  // bytes of taken-over files read back in rotation
};

// Takes a backup into `folder` (created only when it is the default folder),
// verifies it, lists it and applies retention. Throws BackupError; earlier
// backups stay as they were.
Outcome take(const QString& folder, Reason reason, const Options& options, const Progress& progress,
             Cancel cancel = nullptr);

// Re-reads and re-hashes everything of a backup. Throws BackupError saying
// what is damaged; a damaged backup is marked so and lists as "Damaged".
// An encrypted backup needs its folder's data key (opened with the passphrase
// or the recovery key): without it KeyNeeded, with another WrongKey, and
// nothing is marked.
Counts verify(const QString& backup_path, const Progress& progress, Cancel cancel = nullptr,
              const crypto::Secret* key = nullptr);

struct RestoreOutcome {
    Counts counts;               // what the backup holds
    QStringList missing_images;  // images of the backup that could not be put back
    int settings_filled = 0;     // settings taken from the backup's copy
    bool records_restored = false;
};

// Verifies the backup's database, takes a "Before restore" backup (into
// `folder` when it can be written, else the default folder), then puts the
// database and every intact image back. Live images the backup does not hold,
// or holds otherwise, go to "Set aside {date time}" in the data folder. Throws
// RestoreError once the records are back but the images are not all.
// An encrypted backup needs the data key, as for verify(); everything it holds is
// decrypted into the staging folder, never beside the live files.
RestoreOutcome restore(const QString& folder, const QString& backup_path, const Options& options,
                       const Progress& progress, const crypto::Secret* key = nullptr);

// A restore failed after it had put the records back: what the desk shows must be reloaded.
class RestoreError : public BackupError {
public:
    using BackupError::BackupError;
};

// The outcome box's text: "Restore complete.", the counts, the images that
// could not be restored and the settings filled in.
QString restore_summary(const RestoreOutcome& outcome);

// "Patients: N", "Visits: N", "Images: N" on three lines.
QString count_lines(const Counts& counts);

// When a restore did not finish (the program was stopped in it): the time the
// backup it restores was taken.
std::optional<QDateTime> unfinished_restore();

// Finishes that restore; safe to run again when it is itself cut short.
RestoreOutcome finish_restore(const Progress& progress, bool live_closed);

// Whether a daily backup is due at `now`: no verified backup was taken in the
// 24 hours before it (one dated after `now`, when the clock is behind, does not count).
bool daily_due(const std::vector<Info>& backups, const QDateTime& now);

// Whether records or images changed after the newest whole backup in `folder`
// (with no backup: whether there is anything to back up). On a clinic server
// any desk's write is told by its write token, whatever counts and sums it moves.
bool work_not_backed_up(const QString& folder);

// The time of the newest backup when it is dated after `now` (the clock is behind).
std::optional<QDateTime> clock_behind(const std::vector<Info>& backups, const QDateTime& now);
// What to say of it.
QString clock_warning(const QDateTime& newest);

// Keeps the newest `keep` backups whose database is whole, the newest of them
// whatever `keep` says, and every folder of `protect`; damaged ones older than
// the oldest kept good one go too.
void apply_retention(const QString& folder, int keep, const QStringList& protect = {});

// Names inside a backup and the data folder.
inline constexpr const char* manifest_name = "manifest.json";
inline constexpr const char* snapshot_name = "tuskvale.db";
inline constexpr const char* dump_name = "tuskvale.dump";  // a clinic server's records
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
