#pragma once
// Where the records are kept: the SQLite file in the data folder (the default)
// or a clinic server running PostgreSQL. The server's host, port, database and
// user live in the configuration file under `db_server`, written only when
// saved; the password never goes there: libpq reads it from its password file
// (PGPASSFILE) or the program asks for it at start and keeps it in memory.
// The choice made at start holds until the program ends.

#include <QString>
#include <optional>

namespace server {

struct Settings {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;  // never stored in the configuration file
    bool operator==(const Settings&) const = default;
};

// The saved server settings, or nothing for the file (no `db_server` object,
// or one without a host or a database).
std::optional<Settings> saved();
// Saves the settings (without the password) as `db_server`; nothing clears
// the file choice but `forget()`.
void save(const Settings& settings);
// Removes `db_server`: the records are kept in the file from the next start.
void forget();

// The server this run keeps its records on, or nothing for the file.
std::optional<Settings> current();
// Chooses at start: the saved settings, or the file. A password asked at
// start goes with it.
void choose_at_start();
void use(const std::optional<Settings>& settings);
bool active();

// How the status line names the server: "PostgreSQL {database} on {host}:{port}".
QString describe(const Settings& settings);

// libpq's connection string for the settings; `sslmode` is "prefer" unless given.
QByteArray conninfo(const Settings& settings, const char* sslmode = "prefer");

// libpq's password file for this user (PGPASSFILE when set, else its default
// place), and a line added or replaced there for the settings' server, the
// file created with owner-only permissions. Returns an empty text or the reason.
QString password_file();
QString remember_password(const Settings& settings);

}  // namespace server
