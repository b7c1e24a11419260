// "Database Server": the menu entry, the connection test, saving the choice
// (the password never in the configuration file), and moving the records to
// an empty server; and the desk on a server: another desk's changes shown,
// an X-ray share that cannot be reached. The cases that need a server are
// skipped without one.

#include "core/config.h"
#include "core/store/change_feed.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "support/other_tls_server.h"
#include "support/relay.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/search_screen.h"
#include "ui/server_dialog.h"
#include "ui/startup.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace {

using dialogs::testing::shown;

class ServerDialogTest : public DbTest {
protected:
    void SetUp() override {
        saved_passfile_ = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", env.path(QStringLiteral("pgpass")).toLocal8Bit());
        if (test_server::running_on_server()) test_server::remember_password();
        DbTest::SetUp();
    }
    void TearDown() override { qputenv("PGPASSFILE", saved_passfile_); }

    // The dialog filled in for a database on the test server, as README tells a desk.
    void fill(ServerDialog& dialog, const QString& database) {
        const server::Settings s = test_server::settings_for(database);
        dialog.f_server->setChecked(true);
        dialog.f_host->setText(s.host);
        dialog.f_port->setValue(s.port);
        dialog.f_database->setText(database);
        dialog.f_user->setText(s.user);
    }

    QByteArray saved_passfile_;

    bool test_connection(ServerDialog& dialog) {
        dialog.btn_test->click();
        return QTest::qWaitFor([&] { return !dialog._is_busy(); }, 20000);
    }
};

#define NEEDS_SERVER() \
    if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)"

}  // namespace

TEST_F(ServerDialogTest, TheFileMenuOffersItAfterBackupAndTheChoiceIsSavedWithoutThePassword) {
    MainWindow window;
    QMenu* file = window.menuBar()->actions().first()->menu();
    QStringList entries;
    for (QAction* a : file->actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries.indexOf("Database Server\u2026"), entries.indexOf("Backup and Restore\u2026") + 1);

    const auto running_on = server::current();
    ServerDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Database Server");
    EXPECT_EQ(dialog.f_port->value(), 5432);
    EXPECT_TRUE(dialog.f_file->isChecked());
    EXPECT_FALSE(dialog.f_host->isEnabled());
    dialog.f_server->setChecked(true);
    EXPECT_FALSE(dialog.btn_save->isEnabled());  // no host or database yet
    dialog.f_host->setText("clinic-server");
    dialog.f_database->setText("tuskvale");
    dialog.f_user->setText("reception");
    dialog.f_password->setText("s3cret:\\pass");
    EXPECT_FALSE(dialog.btn_move->isEnabled());  // not tested yet
    {
        // A line for one database of that server and user (libpq would take it first) gives way.
        QFile before(env.path("pgpass"));
        ASSERT_TRUE(before.open(QIODevice::Append));
        before.write("clinic-server:5432:tuskvale:reception:old\nother-pc:5432:*:reception:kept\n");
    }
    dialog.btn_save->click();

    const std::string saved = env.read_file("tuskvale_config.json");
    EXPECT_NE(saved.find("\"db_server\""), std::string::npos);
    EXPECT_NE(saved.find("clinic-server"), std::string::npos);
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);
    // The password went to libpq's password file, readable by its owner alone.
    QFile pgpass(env.path("pgpass"));
    ASSERT_TRUE(pgpass.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(pgpass.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains("clinic-server:5432:*:reception:s3cret\\:\\\\pass"))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("other-pc:5432:*:reception:kept"));
    EXPECT_FALSE(lines.join('|').contains("old"));
    EXPECT_EQ(pgpass.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(server::saved()->host, "clinic-server");
    EXPECT_EQ(server::current(), running_on);  // from the next start

    // Back to the file: the setting goes from the configuration.
    ServerDialog again;
    EXPECT_TRUE(again.f_server->isChecked());
    EXPECT_EQ(again.f_database->text(), "tuskvale");
    again.f_file->setChecked(true);
    again.btn_save->click();
    EXPECT_EQ(env.read_file("tuskvale_config.json").find("db_server"), std::string::npos);
}

TEST_F(ServerDialogTest, TestConnectionSaysWhatItFoundOrWhyNot) {
    NEEDS_SERVER();
    ServerDialog dialog;
    fill(dialog, QStringLiteral("no_such_database"));
    ASSERT_TRUE(test_connection(dialog));
    EXPECT_TRUE(dialog.lbl_result->text().contains("does not exist"))
        << dialog.lbl_result->text().toStdString();
    EXPECT_FALSE(dialog.btn_move->isEnabled());

    // This installation's own server database holds the register's tables, no rows.
    const QString name = server::current()->database;
    fill(dialog, name);
    ASSERT_TRUE(test_connection(dialog));
    EXPECT_TRUE(dialog.lbl_result->text().startsWith(
        QStringLiteral("Connected to %1: PostgreSQL 15").arg(test_server::settings_for(name).host)))
        << dialog.lbl_result->text().toStdString();
    EXPECT_TRUE(dialog.lbl_result->text().endsWith(", 0 patients."));
}

TEST_F(ServerDialogTest, MoveRecordsCopiesTheFileToAnEmptyServerAndSwitchesAtTheNextStart) {
    NEEDS_SERVER();
    // The desk runs on its file; the test server's database is empty.
    const QString target = server::current()->database;
    server::use(std::nullopt);
    database::init_db();
    const qint64 p = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    database::save_workdone(
        WorkDone{.patient_id = p, .work_date = QStringLiteral("2026-12-01"), .fees = 900});

    int restarts = 0;
    set_restart_for_tests([&] { ++restarts; });
    ServerDialog dialog;
    fill(dialog, target);
    ASSERT_TRUE(test_connection(dialog));
    ASSERT_TRUE(dialog.btn_move->isEnabled()) << dialog.lbl_result->text().toStdString();
    dialogs::testing::queue_button(QMessageBox::Yes);
    dialog.btn_move->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog._is_busy(); }, 60000));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(
        shown().back().text,
        "1 patients and 1 visits were copied.\n\nThe records are on the clinic server. Tuskvale restarts "
        "now to use it.");
    EXPECT_EQ(server::saved()->database, target);
    EXPECT_EQ(restarts, 1);  // no registration after the move can go to the file

    // A second move finds the server no longer empty.
    ServerDialog again;
    fill(again, target);
    ASSERT_TRUE(test_connection(again));
    EXPECT_TRUE(again.lbl_result->text().endsWith(", 1 patients."));
    EXPECT_FALSE(again.btn_move->isEnabled());

    // The way back says first how many other desks are at work on the server (answered No here).
    // Another desk: a connection of another program.
    PGconn* other_desk = PQconnectdb(server::conninfo(test_server::settings_for(target)).constData());
    ASSERT_EQ(PQstatus(other_desk), CONNECTION_OK);
    again.btn_copy->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again._is_busy(); }, 20000));
    EXPECT_TRUE(shown().back().text.startsWith("1 other desk(s) are connected to the clinic server"))
        << shown().back().text.toStdString();
    PQfinish(other_desk);
    EXPECT_EQ(restarts, 1);
    set_restart_for_tests({});
    server::use(test_server::settings_for(target));
}

TEST_F(ServerDialogTest, AnXrayShareThatCannotBeReachedIsNamedInsteadOfAnEmptyGallery) {
    NEEDS_SERVER();
    const QString share = env.path(QStringLiteral("server-pc/xrays"));
    QDir().mkpath(share);
    config::set_value("photos_dir", share.toStdString());
    const qint64 p = database::save_patient(Patient{.name = QStringLiteral("Asha Rao")});
    QDir(share).removeRecursively();  // the server PC is off

    PatientScreen screen;
    screen.load_patient(p);
    const QString expected = QStringLiteral("The X-ray folder %1 cannot be reached. Is the clinic server on?")
                                 .arg(QDir::toNativeSeparators(share));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QLabel* label : screen.findChildren<QLabel*>())
                if (label->text() == expected) return true;
            return false;
        },
        5000));
}

TEST_F(ServerDialogTest, AnotherDesksRegistrationAppearsInTheSearchListWithoutLosingWhatIsTyped) {
    NEEDS_SERVER();
    MainWindow window;
    window.show_search();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.changes->listening(); }, 10000));
    window.search_screen->search_input->setText(QStringLiteral("ra"));
    QTest::qWait(50);
    const auto listed = [&] {
        QStringList names;
        for (int r = 0; r < window.search_screen->table->rowCount(); ++r)
            names << window.search_screen->table->item(r, 2)->text();
        return names;
    };
    EXPECT_TRUE(listed().isEmpty());

    // The other desk registers a patient: its session sends the notice with its own mark.
    const server::Settings settings = *server::current();
    pg::Connection other(server::conninfo(settings));
    other.exec("INSERT INTO patients (opd_no, name) VALUES ('0001', 'Ravi Kumar')");
    test_server::Database::notify(settings.database, QStringLiteral("otherdesk|patients"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"Ravi Kumar"}; }, 2000));
    EXPECT_EQ(window.search_screen->search_input->text(), "ra");
}

TEST_F(ServerDialogTest, AServerThatCannotBeReachedIsTheDocumentedSentenceWithLibpqsWordsUnderDetails) {
    NEEDS_SERVER();
    const auto live = server::current();
    server::Settings away = *live;
    away.port = 1;  // nothing listens there
    server::use(away);
    actions::run_guarded(nullptr, [] { database::search_patients(QStringLiteral("ra")); });
    server::use(live);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().title, "Error");
    EXPECT_EQ(shown().back().text, "The clinic server cannot be reached.");
    EXPECT_TRUE(shown().back().details.contains("Connection refused"))
        << shown().back().details.toStdString();
}

TEST_F(ServerDialogTest, AtStartAPasswordIsAskedForOnlyWhereOneCanHelpAndOnceRefusedItSaysSo) {
    NEEDS_SERVER();
    const auto live = server::current();
    const auto kinds = [] {
        QStringList out;
        for (const auto& s : shown()) out << s.kind;
        return out;
    };
    // No such database: said in plain words, with Retry and Quit (Quit taken), no password prompt.
    server::use(test_server::settings_for(QStringLiteral("no_such_database")));
    dialogs::testing::clear();
    EXPECT_FALSE(startup::open_database());
    ASSERT_EQ(kinds(), QStringList{"critical"});
    EXPECT_TRUE(shown().back().text.startsWith(
        QStringLiteral("The clinic server 127.0.0.1 has no database \"no_such_database\".")))
        << shown().back().text.toStdString();

    // No password in the password file: asked for; a wrong one typed is said to be refused.
    qputenv("PGPASSFILE", env.path(QStringLiteral("empty-pgpass")).toLocal8Bit());
    server::use(live);
    dialogs::testing::clear();
    dialogs::testing::queue_text(QStringLiteral("wrong"));
    EXPECT_FALSE(startup::open_database());
    ASSERT_EQ(kinds(), (QStringList{"text_input", "warning"}));
    EXPECT_TRUE(shown().back().text.contains("refused the password for tuskvale"));
    EXPECT_EQ(shown().back().buttons, (QStringList{"Try Another Password", "Quit"}));
    qputenv("PGPASSFILE", env.path(QStringLiteral("pgpass")).toLocal8Bit());
    server::use(live);
}

TEST_F(ServerDialogTest,
       TestConnectionShowsTheCertificatesFingerprintAndTrustThisServerKeepsItBesideTheSettings) {
    NEEDS_SERVER();
    const test_server::Untrusted untrusted;  // a desk meeting the server for the first time
    ServerDialog dialog;
    const QString name = server::current()->database;
    fill(dialog, name);
    ASSERT_TRUE(test_connection(dialog));
    // Only the certificate was read: nothing was sent, nothing can be moved yet.
    EXPECT_TRUE(dialog.lbl_result->text().startsWith("Not connected yet: nothing was sent to the server."))
        << dialog.lbl_result->text().toStdString();
    EXPECT_FALSE(dialog.btn_copy->isEnabled());
    // The fingerprint the server PC shows for its certificate file.
    QFile pem(QDir(test_server::folder()).filePath("server.crt"));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    QByteArray base64;
    for (const QByteArray& line : pem.readAll().split('\n'))
        if (!line.startsWith("-----")) base64 += line;
    const QString fingerprint = server::fingerprint(QByteArray::fromBase64(base64));
    EXPECT_EQ(
        dialog.lbl_fingerprint->text(),
        QStringLiteral("Server certificate (SHA-256): %1\nCheck that it matches the fingerprint shown on the "
                       "server PC.")
            .arg(fingerprint));
    ASSERT_TRUE(dialog.btn_trust->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.f_unencrypted->text(), "Allow an unencrypted connection (not recommended)");

    dialog.btn_trust->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog._is_busy(); }, 20000));
    const server::Settings settings = dialog._typed();
    EXPECT_TRUE(QFileInfo(server::trusted_certificate_file(settings)).absolutePath() == env.dir());
    EXPECT_EQ(server::tls_mode(settings), "verify-ca");
    EXPECT_EQ(env.read_file("tuskvale_config.json").find("CERTIFICATE"), std::string::npos);
    EXPECT_TRUE(dialog.lbl_fingerprint->text().endsWith("This desk trusts this server."));
    EXPECT_FALSE(dialog.btn_trust->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.lbl_result->text().startsWith("Connected to"))
        << dialog.lbl_result->text().toStdString();
}

// A desk that was never told to trust its server (set up before the check, or
// its settings brought from elsewhere) meets it at start through a relay that
// poses as the server with a certificate of its own: the fingerprint is shown
// and the question asked before anything of the desk is sent; Cancel leaves it
// unconnected (never on the file); Trust makes it verify from then on, so the
// relay's certificate is refused and the server's own is taken.
TEST_F(ServerDialogTest, AtStartAnUntrustedServerIsAskedAboutBeforeAnythingIsSentAndThenVerified) {
    NEEDS_SERVER();
    test_relay::OtherTlsServer other;
    if (!other.ok()) GTEST_SKIP() << "needs openssl";
    const auto live = server::current();
    const test_server::Untrusted untrusted;
    test_relay::Relay relay(test_server::port(), other.port());
    server::Settings via = *live;
    via.port = relay.port();
    server::save(via);
    server::use(via);
    server::Settings typed = via;  // its password in libpq's file, as the dialog keeps it
    typed.password = test_server::cluster_file("password");
    ASSERT_EQ(server::remember_password(typed), QString());
    const auto kinds = [] {
        QStringList out;
        for (const auto& s : shown()) out << s.kind;
        return out;
    };

    // Cancelled, then "Database Server…" (closed without a change), cancelled again and Quit.
    relay.set_mode(test_relay::Mode::OtherServer);
    dialogs::testing::clear();
    int dialogs_opened = 0;
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        dialogs_opened += qobject_cast<ServerDialog*>(&d) != nullptr;
        return int(QDialog::Rejected);
    });
    for (const int answer : {1, 0, 1, 1}) dialogs::testing::queue_choice(answer);
    EXPECT_FALSE(startup::meet_server());
    dialogs::testing::set_dialog_handler({});
    ASSERT_EQ(kinds(), (QStringList{"question", "warning", "question", "warning"}));
    EXPECT_EQ(dialogs_opened, 1);
    EXPECT_TRUE(shown()[0].text.endsWith(
        QStringLiteral("Server certificate (SHA-256): %1\nCheck that it matches the fingerprint shown on the "
                       "server PC.")
            .arg(server::fingerprint(other.certificate()))))
        << shown()[0].text.toStdString();
    EXPECT_EQ(shown()[0].buttons, (QStringList{"Trust This Server", "Cancel"}));
    EXPECT_EQ(shown()[0].default_index, 1) << "Enter does not trust a certificate unread";
    EXPECT_TRUE(shown()[1].text.contains("Tuskvale is not connected")) << shown()[1].text.toStdString();
    EXPECT_EQ(shown()[1].buttons, (QStringList{"Database Server\u2026", "Quit"}));
    EXPECT_EQ(other.received(), QByteArray());  // neither the user's name nor the password
    EXPECT_EQ(server::current(), via);          // still the server, not the file
    EXPECT_FALSE(QFileInfo::exists(server::trusted_certificate_file(via)));

    // The server itself answers: trusted, then verified ("verify-ca" for an address).
    relay.set_mode(test_relay::Mode::Pass);
    dialogs::testing::clear();
    dialogs::testing::queue_choice(0);
    EXPECT_TRUE(startup::meet_server());
    ASSERT_EQ(kinds(), QStringList{"question"});
    EXPECT_EQ(server::tls_mode(via), "verify-ca");

    // From then on nothing is asked, and the relay's certificate is refused in plain words.
    relay.set_mode(test_relay::Mode::OtherServer);
    dialogs::testing::clear();
    EXPECT_TRUE(startup::meet_server());
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(startup::open_database());
    ASSERT_EQ(kinds(), QStringList{"critical"});
    EXPECT_TRUE(
        shown()[0].text.startsWith("The clinic server 127.0.0.1 presented a certificate other than the "
                                   "one this desk trusts"))
        << shown()[0].text.toStdString();
    EXPECT_EQ(other.received(), QByteArray());

    relay.set_mode(test_relay::Mode::Pass);
    dialogs::testing::clear();
    EXPECT_TRUE(startup::open_database());
    EXPECT_TRUE(shown().empty());
    server::forget();
    server::use(live);
}
