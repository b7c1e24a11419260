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
    // "Allow an unencrypted connection (not recommended)": saved only when ticked.
    bool allow_unencrypted = false;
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

// libpq's connection string for the settings, with the TLS mode tls_mode()
// gives (or `sslmode` when given, as for a Unix socket). Without `sslmode`
// it throws check_may_connect()'s refusal first.
QByteArray conninfo(const Settings& settings, const char* sslmode = nullptr);

// TLS: every connection to the server (the program's, pg_dump's and
// pg_restore's, the change feed's) verifies it against the certificate this
// desk was told to trust ("Trust This Server"), kept in a file beside the
// configuration file (never in it): "verify-full", or "verify-ca" where the
// server is named by an IP address. Without one the desk does not connect
// (check_may_connect) until it is told to trust the server, whose certificate
// it reads first without sending anything (`first_contact`); "prefer" only
// where an unencrypted connection is allowed. A stricter PGSSLMODE in the
// environment is kept (it verifies with libpq's own root certificate).
QString tls_mode(const Settings& settings);
// Whether every connection to the server verifies it (or reaches it through
// a Unix socket of this machine, where TLS has no part).
bool verified(const Settings& settings);
// Throws pg::Error (refused, not lost, `untrusted()`) when a connection would
// not verify the server and an unencrypted one is not allowed: nothing of the
// desk (its password least of all) goes to a server it has not been told to trust.
void check_may_connect(const Settings& settings);
// Whether the error is check_may_connect()'s refusal.
bool untrusted(const std::exception& e);
// Whether the host is an IP address rather than a name.
bool is_address(const QString& host);
// The file of the trusted certificate for the settings' host and port (it may not exist).
QString trusted_certificate_file(const Settings& settings);
// The PEM text of the trusted certificate, or empty.
QByteArray trusted_certificate(const Settings& settings);
// Whether `der` is the trusted certificate for the settings' server.
bool is_trusted(const Settings& settings, const QByteArray& der);
// Trusts the certificate (DER) for the settings' server from now on; an empty text or the reason.
QString trust(const Settings& settings, const QByteArray& der);
// A certificate's SHA-256 fingerprint as OpenSSL prints it ("AB:CD:…").
QString fingerprint(const QByteArray& der);

// libpq's password file for this user (PGPASSFILE when set, else its default
// place), and a line added or replaced there for the settings' server, the
// file created with owner-only permissions. Returns an empty text or the reason.
QString password_file();
QString remember_password(const Settings& settings);

}  // namespace server
