// A save whose COMMIT went unanswered while the clinic server stayed out of
// reach: its token is asked about once the server answers again (in the same
// run, or at the next start when the program was closed meanwhile), and the
// desk hears once which it was. On the server only.

#include "core/paths.h"
#include "core/store/database.h"
#include "core/store/server.h"
#include "core/store/transfer.h"
#include "core/store/unconfirmed_writes.h"
#include "core/store/write_token.h"
#include "support/installation.h"
#include "support/relay.h"
#include "support/wait.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using write_token::testing::Cut;

QString name_on(const server::Settings& settings, qint64 patient) {
    database::Session s(settings);  // a connection of its own, past the relay
    return s.query_one("SELECT name FROM patients WHERE id = ?", {patient})->text("name");
}

bool kept_in_file() {
    return QDir(paths::executable_dir()).exists(QStringLiteral("tuskvale_unconfirmed_writes.json"));
}

}  // namespace

class UnconfirmedWrites : public InstallationTest {};

TEST_F(UnconfirmedWrites, ALostCommitIsLookedUpOnceTheServerAnswersAgainAndTheDeskIsToldOnce) {
    if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)";
    const server::Settings live = *server::current();
    test_relay::Relay relay(test_server::port());
    server::Settings via = live;
    via.port = relay.port();
    via.password = test_server::cluster_file("password");
    ASSERT_EQ(server::trust(via, transfer::probe(via).certificate), QString());
    server::use(via);
    unconfirmed_writes::testing::set_retry_ms(300);
    int confirmed = 0, not_saved = 0;
    write_token::set_confirmed_handler([&] { ++confirmed; });
    write_token::set_not_saved_handler([&] { ++not_saved; });

    const struct {
        const char* what;
        Cut cut;
        bool restart;  // the program is closed and started again while the server is away
        bool stored;
    } cases[] = {
        {"the COMMIT reached the server", Cut::AfterCommit, false, true},
        {"the COMMIT never reached it", Cut::BeforeCommit, false, false},
        {"stored, the program closed with the question open", Cut::AfterCommit, true, true},
        {"not stored, the program closed with the question open", Cut::BeforeCommit, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        confirmed = not_saved = 0;
        relay.set_mode(test_relay::Mode::Pass);
        const qint64 p = database::save_patient(Patient{.name = QStringLiteral("Asha")});
        // The connection is cut as the COMMIT goes (once the server has stored it, when it
        // reaches it), and the server is out of reach from then on.
        write_token::testing::set_after_cut([&] {
            if (c.stored) wait_until([&] { return name_on(live, p) == "Ravi"; }, 10000);
            relay.set_mode(test_relay::Mode::Silent);
        });
        write_token::testing::set_cut(c.cut);
        try {
            database::with_session([&](database::Session& s) {
                s.write("UPDATE patients SET name = 'Ravi' WHERE id = ?", {p});
            });
            ADD_FAILURE() << "no failure";
        } catch (const pg::Error& e) {
            EXPECT_STREQ(
                e.what(),
                "The clinic server cannot be reached. Tuskvale will tell you whether your last change "
                "was saved once it answers.");
        }
        write_token::testing::set_cut(Cut::No);
        write_token::testing::set_after_cut({});
        EXPECT_TRUE(kept_in_file());

        if (c.restart) {
            unconfirmed_writes::testing::forget();
        } else {
            // It is asked about again while the server stays away, and nothing is said.
            const int unanswered = unconfirmed_writes::testing::unanswered();
            ASSERT_EVENTUALLY(unconfirmed_writes::testing::unanswered() > unanswered);
        }
        EXPECT_EQ(confirmed + not_saved, 0);

        relay.set_mode(test_relay::Mode::Pass);
        if (c.restart) unconfirmed_writes::ask_about_kept();
        EXPECT_EVENTUALLY(confirmed + not_saved == 1);
        EXPECT_EQ(confirmed, c.stored ? 1 : 0);
        EXPECT_EQ(name_on(live, p), c.stored ? "Ravi" : "Asha");
        // Once: a later connection, and a later start, ask nothing more.
        database::save_patient(Patient{.name = QStringLiteral("Meera")});
        unconfirmed_writes::ask_about_kept();
        QTest::qWait(1000);
        EXPECT_EQ(confirmed + not_saved, 1);
        EXPECT_FALSE(kept_in_file());
    }
    write_token::set_confirmed_handler({});
    write_token::set_not_saved_handler({});
    unconfirmed_writes::testing::forget();
    server::use(live);
}
