#pragma once
// The folders the backups write to, for the backup code itself: a backup
// folder that must exist (or may be made), whether one can be written, and
// the message of a drive without room.

#include <QString>

namespace backup::folders {

// Makes sure `folder` can take a backup: the default folder is made when
// missing, any other must exist (a drive that is not connected must not turn
// into a folder on the system disk). Throws BackupError.
void ensure(const QString& folder);

// The folder a "Before restore" backup goes to: `folder` when it can be
// written, else the default folder.
QString for_restore_backup(const QString& folder);

// "The backup drive is full: {N} MB more are needed."
QString full_message(qint64 missing_bytes);

// Throws BackupError with full_message() when `folder`'s drive has fewer than `needed` bytes free.
void check_room(const QString& folder, qint64 needed);

// Whether copies written to `folder` leave the clinic's computer: it lies
// inside a folder that OneDrive, Google Drive, Dropbox or iCloud keep in sync
// (by the names those give their folders), or on a removable drive.
bool cloud_synced(const QString& folder);
bool removable(const QString& folder);
bool leaves_clinic(const QString& folder);

}  // namespace backup::folders
