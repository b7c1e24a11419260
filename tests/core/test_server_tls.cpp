// TLS to the clinic server: the mode every connection uses, the first
// contact with a server this desk does not trust yet (its certificate read
// with nothing of the desk sent), and a relay posing as the server refused
// once the server is trusted. The cases that need a server are skipped without one.

#include "core/backup/server_tools.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/first_contact.h"
#include "core/store/pg.h"
#include "core/store/server.h"
#include "core/store/transfer.h"
#include "support/installation.h"
#include "support/other_tls_server.h"
#include "support/relay.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

#define NEEDS_SERVER() \
    if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)"

// The test cluster's own certificate (DER), as the server PC holds it.
QByteArray cluster_certificate() {
    QFile pem(QDir(test_server::folder()).filePath(QStringLiteral("server.crt")));
    if (!pem.open(QIODevice::ReadOnly)) return {};
    QByteArray base64;
    for (const QByteArray& line : pem.readAll().split('\n'))
        if (!line.startsWith("-----")) base64 += line.trimmed();
    return QByteArray::fromBase64(base64);
}

// The refusal a connection gives, or empty when it connected.
std::string refusal_of(const server::Settings& settings) {
    try {
        database::Session fresh(settings);  // a connection of its own
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

class ServerTlsStore : public InstallationTest {};

TEST(ServerTls, EveryConnectionVerifiesTheTrustedCertificateAndAStricterEnvironmentIsKept) {
    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    const test_server::Untrusted untrusted;
    server::Settings named{.host = QStringLiteral("reception-pc"), .port = 5432, .database = "tuskvale"};
    server::Settings address = named;
    address.host = QStringLiteral("192.168.1.10");
    server::Settings plain_allowed = named;
    plain_allowed.allow_unencrypted = true;
    server::Settings socket = named;
    socket.host = QStringLiteral("/run/postgresql");
    const struct {
        const char* what;
        server::Settings settings;
        bool trusted;
        const char* environment;
        const char* mode;  // nullptr: no connection is made
    } cases[] = {
        {"nothing trusted yet: no connection", named, false, "", nullptr},
        {"nothing trusted, by address", address, false, "", nullptr},
        {"a weaker mode asked by the environment does not connect either", named, false, "require", nullptr},
        {"unencrypted allowed", plain_allowed, false, "", "prefer"},
        {"a Unix socket of this machine", socket, false, "", "require"},
        {"a verifying mode asked by the environment (its own root certificate)", named, false, "verify-full",
         "verify-full"},
        {"trusted, by name", named, true, "", "verify-full"},
        {"trusted, by address", address, true, "", "verify-ca"},
        {"a stricter mode asked by the environment", address, true, "verify-full", "verify-full"},
        {"a weaker one is not taken", named, true, "disable", "verify-full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(server::trusted_certificate_file(c.settings));
        if (c.trusted) {
            ASSERT_EQ(server::trust(c.settings, QByteArray("not a real certificate")), QString());
        }
        qputenv("PGSSLMODE", c.environment);
        // Verified: it verifies the server, or reaches it on this machine without the network.
        EXPECT_EQ(server::verified(c.settings),
                  c.settings.host == socket.host || (c.mode && QByteArray(c.mode).startsWith("verify")));
        if (!c.mode) {
            try {
                server::conninfo(c.settings);
                ADD_FAILURE() << "a connection string for a server not trusted";
            } catch (const pg::Error& e) {
                EXPECT_TRUE(server::untrusted(e));
                EXPECT_FALSE(e.lost());  // trying again does not help
                EXPECT_NE(std::string(e.what()).find("Trust This Server"), std::string::npos);
            }
            continue;
        }
        EXPECT_EQ(server::tls_mode(c.settings), QString::fromLatin1(c.mode));
        const QByteArray info = server::conninfo(c.settings);
        EXPECT_TRUE(info.contains(QByteArray(" sslmode=") + c.mode)) << info.toStdString();
        EXPECT_EQ(info.contains("sslrootcert="), c.trusted);
        EXPECT_TRUE(info.contains("tcp_user_timeout=") && info.contains("keepalives=1"));
    }
    qunsetenv("PGSSLMODE");
    EXPECT_TRUE(server::is_trusted(named, "not a real certificate"));
    EXPECT_FALSE(server::is_trusted(named, "another"));
    EXPECT_TRUE(server::trusted_certificate_file(named).startsWith(dir.path()));
    paths::set_executable_dir_for_tests(QString());
}

// A desk that was never told to trust the server, behind a relay that hands
// it to a TLS server of its own: the certificate it reads is the relay's,
// and nothing of the desk (its user, its password) reaches the relay. Once
// the cluster's own certificate is trusted the desk connects verified, and
// the relay's certificate, or no TLS at all, is refused with nothing sent.
TEST_F(ServerTlsStore, AnUntrustedDeskSendsNothingUntilTrustedAndThenRefusesAnotherCertificate) {
    NEEDS_SERVER();
    test_relay::OtherTlsServer other;
    if (!other.ok()) GTEST_SKIP() << "needs openssl";
    database::save_patient(Patient{.name = QStringLiteral("Asha")});
    const test_server::Untrusted untrusted;
    const auto live = server::current();
    test_relay::Relay relay(test_server::port(), other.port());
    server::Settings via = *live;
    via.port = relay.port();
    via.password = test_server::cluster_file("password");  // what a connection would send
    relay.set_mode(test_relay::Mode::OtherServer);

    EXPECT_FALSE(server::verified(via));
    EXPECT_NE(refusal_of(via).find("has not been told to trust"), std::string::npos);
    try {  // the backups' tools alike
        backup::server_tools::run(QStringLiteral("pg_dump"), {QStringLiteral("--schema-only")}, via);
        ADD_FAILURE() << "pg_dump ran";
    } catch (const std::exception& e) {
        EXPECT_TRUE(server::untrusted(e)) << e.what();
    }
    EXPECT_EQ(first_contact::server_certificate(via), other.certificate());
    const transfer::Probe seen = transfer::probe(via);
    EXPECT_EQ(seen.certificate, other.certificate());
    EXPECT_FALSE(seen.trusted);
    EXPECT_FALSE(seen.connected);
    EXPECT_EQ(other.received(), QByteArray());  // no startup message, no password: nothing at all

    // The server itself, through the relay passing bytes on: its certificate is the cluster's.
    relay.set_mode(test_relay::Mode::Pass);
    const QByteArray cluster = first_contact::server_certificate(via);
    ASSERT_EQ(cluster, cluster_certificate());
    ASSERT_EQ(server::trust(via, cluster), QString());
    EXPECT_EQ(server::tls_mode(via), "verify-ca");
    const transfer::Probe trusted = transfer::probe(via);
    EXPECT_TRUE(trusted.trusted && trusted.connected);
    EXPECT_EQ(trusted.patients, 1);
    server::use(via);
    EXPECT_EQ(database::search_patients(QStringLiteral("As")).size(), 1u);

    const struct {
        test_relay::Mode mode;
        const char* said;
    } cases[] = {
        {test_relay::Mode::OtherServer, "certificate verify failed"},
        {test_relay::Mode::RefuseTls, "server does not support SSL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        relay.set_mode(c.mode);
        try {
            database::Session fresh(via);
            ADD_FAILURE() << "connected";
        } catch (const pg::Error& e) {
            EXPECT_FALSE(e.lost()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(other.received(), QByteArray());
    // "Test Connection" through the relay's certificate reads nothing either.
    relay.set_mode(test_relay::Mode::OtherServer);
    const transfer::Probe refused = transfer::probe(via);
    EXPECT_FALSE(refused.trusted || refused.connected);
    // And a server without TLS, where that is not allowed, is said to be one.
    relay.set_mode(test_relay::Mode::RefuseTls);
    QFile::remove(server::trusted_certificate_file(via));
    try {
        transfer::probe(via);
        ADD_FAILURE() << "probed";
    } catch (const pg::Error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), first_contact::without_tls(via));
    }
    EXPECT_EQ(other.received(), QByteArray());
    server::use(live);
}
