#pragma once
// Runs a test program's cases on the clinic server as well as on the file:
// when TUSKVALE_TEST_SERVER names a running test cluster (scripts/test-server),
// each installation gets a fresh database of its own there and the store uses
// it; without it the file is used as always. Header-only, for tests/core too.

#include "core/store/connection.h"
#include "core/store/pg.h"
#include "core/store/server.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <stdexcept>

namespace test_server {

// The test cluster's folder, or empty when the tests run on the file only.
inline QString folder() {
    return qEnvironmentVariable("TUSKVALE_TEST_SERVER");
}

// A file of the cluster's folder, trimmed ("port", "password").
inline QString cluster_file(const char* name) {
    QFile file(QDir(folder()).filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The port the cluster listens on, chosen when it started.
inline int port() {
    return cluster_file("port").toInt();
}

// The cluster's role for the desks, as README sets it up.
inline server::Settings desk_settings(const QString& database) {
    server::Settings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port();
    s.database = database;
    s.user = QStringLiteral("tuskvale");
    return s;
}

// The desks verify the cluster against its own certificate, the way a clinic
// whose certificates are handed out by its administrator sets libpq up (its
// environment: PGSSLMODE and PGSSLROOTCERT), so that a fresh installation of
// a test is not a desk meeting the server for the first time. A test of that
// first meeting clears it for its length (Untrusted).
inline void trust_cluster() {
    qputenv("PGSSLMODE", "verify-ca");
    qputenv("PGSSLROOTCERT", QFile::encodeName(QDir(folder()).filePath(QStringLiteral("server.crt"))));
}

// While it lives, the cluster is trusted by nothing but the installation's own "Trust This Server".
class Untrusted {
public:
    Untrusted() : mode_(qgetenv("PGSSLMODE")), root_(qgetenv("PGSSLROOTCERT")) {
        qunsetenv("PGSSLMODE");
        qunsetenv("PGSSLROOTCERT");
    }
    ~Untrusted() {
        if (!mode_.isEmpty()) qputenv("PGSSLMODE", mode_);
        if (!root_.isEmpty()) qputenv("PGSSLROOTCERT", root_);
    }
    Untrusted(const Untrusted&) = delete;
    Untrusted& operator=(const Untrusted&) = delete;

private:
    QByteArray mode_, root_;
};

// The role's password put where libpq reads it, by the code the
// "Database Server" dialog saves it with (PGPASSFILE: the cluster's own file
// unless the test named one).
inline void remember_password() {
    trust_cluster();
    if (qEnvironmentVariableIsEmpty("PGPASSFILE"))
        qputenv("PGPASSFILE", QFile::encodeName(QDir(folder()).filePath(QStringLiteral("pgpass.conf"))));
    server::Settings s = desk_settings(QStringLiteral("tuskvale"));
    s.password = cluster_file("password");
    const QString failed = server::remember_password(s);
    if (!failed.isEmpty()) throw std::runtime_error(failed.toStdString());
}

// The desks' settings for a database of the cluster: TCP on 127.0.0.1, TLS,
// the password from libpq's password file.
inline server::Settings settings_for(const QString& database) {
    return desk_settings(database);
}

// The maintenance database through the cluster's socket, as the user
// postgres: for making and dropping databases.
inline pg::Connection admin() {
    server::Settings s;
    s.host = folder();
    s.port = port();
    s.database = QStringLiteral("postgres");
    s.user = QStringLiteral("postgres");
    return pg::Connection(server::conninfo(s, "disable"));
}

// A new empty database on the test cluster, owned by the desks' role; its name.
inline QString create_database() {
    const QString name = QStringLiteral("t_%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    admin().exec("CREATE DATABASE " + name.toUtf8() + " OWNER tuskvale");
    return name;
}

inline void drop_database(const QString& name) {
    admin().exec("DROP DATABASE IF EXISTS " + name.toUtf8() + " WITH (FORCE)");
}

// Drops the database and those the backups made beside it ("{name}_before_restore_…",
// "{name}_check_…"), so that repeated runs do not fill the cluster.
inline void drop_database_and_beside(const QString& name) {
    pg::Connection c = admin();
    for (const Row& r : c.query("SELECT datname::text AS name FROM pg_database WHERE datname = $1 OR "
                                "starts_with(datname, $1 || '_')",
                                {name}))
        c.exec("DROP DATABASE IF EXISTS \"" + r.text(QStringLiteral("name")).toUtf8() + "\" WITH (FORCE)");
}

// While it lives, the store keeps its records in a fresh server database
// (when the tests run on the server).
class Database {
public:
    Database() {
        if (folder().isEmpty()) return;
        remember_password();
        name_ = create_database();
        server::use(settings_for(name_));
    }
    ~Database() {
        if (name_.isEmpty()) return;
        server::use(std::nullopt);
        try {
            drop_database_and_beside(name_);
        } catch (...) {
            // The cluster goes with the test run.
        }
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    bool on_server() const { return !name_.isEmpty(); }
    // Sends a change notice on the database, as another desk's session does.
    static void notify(const QString& database, const QString& payload) {
        pg::Connection(server::conninfo(settings_for(database)))
            .query("SELECT pg_notify('tuskvale_changes', $1)", {payload});
    }
    const QString& name() const { return name_; }

private:
    QString name_;
};

inline bool running_on_server() {
    return !folder().isEmpty();
}

// How a refused statement ends (on the server any refusal undoes the whole
// transaction, as the file's `Transaction` does).
enum class Refusal { Statement, Transaction };

// Makes `event` ("INSERT", "UPDATE" or "DELETE") on `table` fail with
// `message` for the rows that meet `when` (a condition on NEW or OLD; every
// row when empty), on the engine the store runs on: a trigger on the file, a
// trigger and its PL/pgSQL function on the server. `allow` takes it away.
inline void refuse(const QString& table, const QString& event, const QString& message,
                   const QString& when = {}, Refusal refusal = Refusal::Statement) {
    const QString name = QStringLiteral("refuse_") + table;
    database::with_session([&](database::Session& s) {
        if (!s.server()) {
            s.exec_raw(
                QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 %4 BEGIN SELECT RAISE(%5, '%6'); END")
                    .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when,
                         refusal == Refusal::Statement ? QStringLiteral("ABORT") : QStringLiteral("ROLLBACK"),
                         message)
                    .toUtf8()
                    .constData());
            return;
        }
        s.exec_raw(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS"
                                  " $body$ BEGIN RAISE EXCEPTION '%2'; END $body$")
                       .arg(name, message)
                       .toUtf8()
                       .constData());
        s.exec_raw(
            QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW %4 EXECUTE FUNCTION %1()")
                .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when))
                .toUtf8()
                .constData());
    });
}

inline void allow(const QString& table) {
    const QString name = QStringLiteral("refuse_") + table;
    database::with_session([&](database::Session& s) {
        if (!s.server()) {
            s.exec_raw(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name).toUtf8().constData());
            return;
        }
        s.exec_raw(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(name, table).toUtf8().constData());
        s.exec_raw(QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(name).toUtf8().constData());
    });
}

}  // namespace test_server
