#pragma once
// A restore's journal, for the backup code itself: written in the data folder
// before the records are touched, it names everything the restore's last
// steps need (all of it copied into a staging folder beside the data), so
// that a restore cut short by a kill is finished at the next start, and
// finishing again is safe.

#include "core/backup/backup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace backup::journal {

struct Journal {
    QString backup_path;
    QDateTime taken;           // when the backup was taken
    QString staging;           // the folder holding what goes back
    QString stamp;             // when the restore began: its change-log line's time
    QString set_aside;         // where live images that give way go
    Counts counts;             // the backup's
    bool images_area = false;  // the backup kept the patients' folders in "images"
    QStringList missing;       // the backup's images that could not be staged
    QStringList keep;          // live images (clean absolute paths) that match the backup's
    QString server_database;   // on a clinic server: the new database the backup was restored into

    // What the staging folder holds.
    QString database() const;  // the backup's database (a clinic server's dump), prepared to go back
    QString settings() const;  // the backup's copy of the settings, when whole
    QString manifest() const;  // the backup's manifest
    QString image(const QString& backup_path) const;
};

// Whether the live records hold the change-log line of the restore that began at `stamp`.
bool logged_in_live(const QString& stamp);

// A new staging folder in the data folder, spared by clean_staging() while
// this lives (its restore has not written its journal yet); throws WriteError.
class Staging {
public:
    Staging();
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Removes staging folders that no journal names and no restore is filling
// (left by a restore that was killed before it wrote its journal).
void clean_staging();

void write(const Journal& journal);
std::optional<Journal> read();
// Removes the journal and its staging folder: the restore is over.
void close(const Journal& journal);

// The restore's last steps, each safe to repeat: the records (unless this
// restore already put them back), the settings, the images; then the journal
// is closed. Throws RestoreError once the records are back.
RestoreOutcome finish(const Journal& journal, const Progress& progress, bool live_closed);

}  // namespace backup::journal
