#pragma once
// What a backup folder holds, for the backup code itself: the dated names of
// the backups, their manifests, when each shared file's bytes last matched,
// the marks of damage, and the removal of what is no longer wanted.

#include "core/backup/backup.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace backup::catalog {

// A backup folder's name: "{yyyy-MM-dd HH-mm-ss} {reason}", perhaps with
// " (incomplete)" while it is written or " (deleting)" while it is removed.
struct Named {
    QDateTime taken;
    QString reason;
    bool incomplete = false;
    bool deleting = false;
};
std::optional<Named> parse_name(const QString& name);
// A name for a backup taken at `taken` that no folder in `folder` has.
QString free_name(const QString& folder, QDateTime taken, const QString& reason);
QString incomplete(const QString& path);  // the name a backup is written under

struct Listed {
    Info info;
    std::optional<Manifest> manifest;  // when it could be read
};

struct Catalog {
    std::vector<Listed> backups;  // newest first
    // The newest time the bytes of each file on the disk matched its
    // checksum, by key(); a file shared by several backups is one entry.
    std::map<QString, qint64> hashed;

    // The key of a backup's file: its path and the backup that wrote it.
    static QString key(const Listed& backup, const FileEntry& entry);
    // The backup (folder name) that wrote the bytes of a backup's file.
    static QString origin(const Listed& backup, const FileEntry& entry);
    // When the bytes of that file last matched, as far as any manifest knows.
    qint64 last_hashed(const Listed& backup, const FileEntry& entry) const;
    // The newest backup whose database is whole and whose files can be shared.
    const Listed* lender() const;
};

// Reads every backup in `folder` (none when it does not exist).
Catalog read(const QString& folder);

// The text of DAMAGED.txt: why, and whether the database is still whole.
QByteArray damaged_text(const QString& reason, bool database_whole);

// Marks a backup damaged (DAMAGED.txt); best effort, as the backup may lie on
// write-protected media. A mark that says the database is damaged stays so.
void mark_damaged(const QString& backup_path, const QString& reason, bool database_whole);

// Records in a backup's manifest that all its files matched just now; best effort.
void record_checked(const QString& backup_path, Manifest manifest);

// Removes a backup folder: renamed first, so a removal cut short never leaves a listed half.
void remove_backup(const QString& path);

// Removes what interrupted backups and removals left behind.
void clean_leftovers(const QString& folder);

// Writes README.txt when it is missing or differs; it names the encrypted backups (folder names).
void write_readme(const QString& folder, const QStringList& encrypted = {});

}  // namespace backup::catalog
