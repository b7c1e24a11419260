#pragma once
// The clinic server's own backup programs (pg_dump and pg_restore) for the
// backups in server mode: where they are found, what to install when they
// are not, and running one as a child process that reaches the server
// through its environment (the password in PGPASSWORD of the child only).

#include "core/backup/files.h"
#include "core/store/server.h"

#include <QString>
#include <QStringList>

namespace backup::server_tools {

// The folders searched for a program: PATH, then each installed PostgreSQL's
// own folder, newest first (/usr/lib/postgresql/*/bin on Linux,
// C:/Program Files/PostgreSQL/*/bin on Windows).
QStringList search_folders();

// The program's full path, or empty when it is not found.
QString find(const QString& program);

// What to install to get the program, in words for the backup dialog.
QString missing_message(const QString& program);

// Empty when both programs are found, else the message for the first one missing.
QString missing_tools();

// Runs the program with `arguments` (no shell) against `settings`' server and
// waits for it; throws BackupError with the program's own words when it fails
// or cannot be found, Cancelled when `cancel` is set meanwhile.
void run(const QString& program, const QStringList& arguments, const server::Settings& settings,
         Cancel cancel = nullptr);

namespace testing {
// Replaces the folders searched (an empty list finds nothing); `reset` restores the usual ones.
void set_search_folders(const QStringList& folders);
void reset_search_folders();
}  // namespace testing

}  // namespace backup::server_tools
