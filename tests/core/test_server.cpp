// The clinic server as the records' home: what only the server has (moving
// the records there and back, desks refused over each other's changes, the
// change notices, a connection that goes away), and two desks in two
// processes at once. The cases that need a server are skipped without one.

#include "core/store/change_feed.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/transfer.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

qint64 add_patient(const QString& name) {
    return database::save_patient(Patient{.name = name});
}

qint64 add_visit(qint64 patient, qint64 fees, qint64 paid) {
    return database::save_workdone(WorkDone{
        .patient_id = patient, .work_date = "2026-12-10", .work_time = "10:00", .fees = fees, .paid = paid});
}

Row visit_row(qint64 patient, qint64 visit) {
    for (const Row& v : database::get_workdone(patient))
        if (v.integer(QStringLiteral("id")) == visit) return v;
    return {};
}

qint64 count(const char* table) {
    const QByteArray sql = QByteArray("SELECT COUNT(*) AS n FROM ") + table;
    return database::with_session(
        [&](database::Session& s) { return s.query_one(sql.constData())->integer("n"); });
}

#define NEEDS_SERVER() \
    if (!test_server::running_on_server()) GTEST_SKIP() << "needs the test server (TUSKVALE_TEST_SERVER)"

}  // namespace

class ServerStore : public InstallationTest {};

// Both engines: a correction over values another desk has changed since they
// were shown is refused whole; over the values as they stand it is made.
TEST_F(ServerStore, ACorrectionOverAVisitChangedElsewhereIsRefusedAndWritesNothing) {
    const qint64 p = add_patient("Asha");
    const qint64 v = add_visit(p, 500, 100);
    const Row shown = visit_row(p, v);
    database::correct_workdone(v, {.fees = 900});  // the other desk

    database::VisitCorrection late{.paid = 500, .shown = shown};
    EXPECT_THROW(database::correct_workdone(v, late), database::VisitChanged);
    EXPECT_EQ(visit_row(p, v).integer("fees"), 900);
    EXPECT_EQ(visit_row(p, v).integer("paid"), 100);
    EXPECT_EQ(count("visit_changes"), 1);  // the other desk's line only

    database::correct_workdone(v, {.paid = 500, .shown = visit_row(p, v)});
    EXPECT_EQ(visit_row(p, v).integer("paid"), 500);

    // A visit deleted at the other desk is refused the same way.
    const Row gone = visit_row(p, v);
    database::delete_workdone(v);
    EXPECT_THROW(database::correct_workdone(v, {.fees = 1, .shown = gone}), database::VisitChanged);
}

TEST_F(ServerStore, RecordsMoveToAnEmptyServerAndBackWithTheirIdsAndMoney) {
    NEEDS_SERVER();
    // The records start in a file: this installation's server database is left aside.
    const QString server_db = env.server_name();
    server::use(std::nullopt);
    database::init_db();
    const qint64 p1 = add_patient("Asha");
    const qint64 p2 = add_patient("Ravi");
    database::with_session([&](database::Session& s) { s.write("DELETE FROM patients WHERE id = ?", {p1}); });
    const qint64 v = add_visit(p2, 1500, 700);
    database::correct_workdone(v, {.paid = 800});
    const QString file = database::get_db_path();

    const server::Settings to = test_server::settings_for(server_db);
    qint64 last_done = -1;
    const transfer::Outcome moved =
        transfer::file_to_server(file, to, [&](qint64 done, qint64 total) { last_done = total - done; });
    EXPECT_EQ(moved.patients, 1);
    EXPECT_EQ(moved.visits, 1);
    EXPECT_EQ(last_done, 0);

    server::use(to);
    EXPECT_EQ(database::get_patient(p2)->text("name"), "Ravi");
    EXPECT_EQ(database::get_patient_summary(p2).integer("balance"), 700);
    EXPECT_EQ(count("visit_changes"), 1);
    // New rows continue after the largest id copied, never reusing one.
    EXPECT_GT(add_patient("Meena"), p2);
    // A server that holds records takes no second move, and keeps what it holds.
    EXPECT_THROW(transfer::file_to_server(file, to), std::runtime_error);
    EXPECT_EQ(count("patients"), 2);
    EXPECT_FALSE(transfer::probe(to).empty);
    EXPECT_EQ(transfer::probe(to).patients, 2);

    // And back: the file is replaced by the server's records, the old one kept beside it.
    const transfer::Outcome back = transfer::server_to_file(to, file);
    EXPECT_EQ(back.patients, 2);
    server::use(std::nullopt);
    EXPECT_EQ(database::search_patients().size(), 2u);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath())
                  .entryList({QStringLiteral("tuskvale (before copy from server *).db")})
                  .size(),
              1);
    server::use(to);
}

TEST_F(ServerStore, ALostConnectionIsReplacedOrReportedInPlainWords) {
    NEEDS_SERVER();
    const qint64 p = add_patient("Asha");
    const auto kill_desks = [&] {
        test_server::admin().query(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1"
            " AND application_name = 'Tuskvale'",
            {env.server_name()});
    };
    // The kept connection died while idle: the next operation connects again.
    kill_desks();
    EXPECT_EQ(database::get_patient(p)->text("name"), "Asha");

    // It dies within an operation: the change is not stored, and the desk hears why.
    try {
        database::with_session([&](database::Session& s) {
            s.write("UPDATE patients SET name = 'Ravi' WHERE id = ?", {p});
            kill_desks();
            s.write("UPDATE patients SET mobile = '9' WHERE id = ?", {p});
        });
        ADD_FAILURE() << "no failure";
    } catch (const pg::Error& e) {
        EXPECT_TRUE(e.lost());
        EXPECT_STREQ(e.what(), "The clinic server cannot be reached. Your last change was not saved.");
    }
    EXPECT_EQ(database::get_patient(p)->text("name"), "Asha");
}

TEST_F(ServerStore, OtherDesksChangesAreNoticedAndTheDesksOwnAreNot) {
    NEEDS_SERVER();
    change_feed::Feed feed;
    QSignalSpy changed(&feed, &change_feed::Feed::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.listening(); }, 10000));

    add_patient("Asha");  // this desk's own change
    // Another desk's, as its session sends it.
    test_server::Database::notify(env.server_name(), QStringLiteral("otherdesk|workdone,patients"));
    ASSERT_TRUE(changed.wait(2000));
    EXPECT_EQ(changed.at(0).at(0).toStringList(), (QStringList{"workdone", "patients"}));
    QTest::qWait(400);
    EXPECT_EQ(changed.count(), 1);

    // The listening connection lost and made again: anything may have changed.
    changed.clear();
    test_server::admin().query(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND query LIKE 'LISTEN%'",
        {env.server_name()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 6000));
    EXPECT_EQ(changed.at(0).at(0).toStringList(), QStringList{"*"});
}

// The other desk of the two-desk test: this program again, in a process of
// its own, doing the part its environment names on the database it names.
TEST(SecondDesk, Run) {
    const QString role = qEnvironmentVariable("TUSKVALE_DESK_ROLE");
    if (role.isEmpty()) GTEST_SKIP() << "run by the two-desk test";
    server::use(test_server::settings_for(qEnvironmentVariable("TUSKVALE_DESK_DB")));
    if (role == QLatin1String("register")) {
        for (int i = 0; i < 100; ++i)
            database::save_patient(Patient{.name = QStringLiteral("Second %1").arg(i)});
    } else if (role == QLatin1String("correct")) {
        const qint64 visit = qEnvironmentVariable("TUSKVALE_DESK_VISIT").toLongLong();
        const qint64 patient = database::with_session([&](database::Session& s) {
            return s.query_one("SELECT patient_id FROM workdone WHERE id = ?", {visit})
                ->integer("patient_id");
        });
        database::correct_workdone(visit, {.fees = 777, .shown = visit_row(patient, visit)});
    }
    server::use(std::nullopt);
}

TEST_F(ServerStore, TwoDesksInTwoProcessesNeitherCollideNorLoseAChange) {
    NEEDS_SERVER();
    change_feed::Feed feed;
    QSignalSpy changed(&feed, &change_feed::Feed::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.listening(); }, 10000));
    const auto second_desk = [&](const QString& role, qint64 visit = 0) {
        auto desk = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TUSKVALE_DESK_ROLE"), role);
        environment.insert(QStringLiteral("TUSKVALE_DESK_DB"), env.server_name());
        environment.insert(QStringLiteral("TUSKVALE_DESK_VISIT"), QString::number(visit));
        desk->setProcessEnvironment(environment);
        desk->start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SecondDesk.Run")});
        return desk;
    };

    // Registrations at both desks at once: every one stored, no number twice.
    const auto other = second_desk(QStringLiteral("register"));
    for (int i = 0; i < 100; ++i) add_patient(QStringLiteral("First %1").arg(i));
    ASSERT_TRUE(other->waitForFinished(60000));
    ASSERT_EQ(other->exitCode(), 0) << other->readAll().toStdString();
    EXPECT_EQ(count("patients"), 200);
    const auto distinct = [](const char* column) {
        const QByteArray sql = QByteArray("SELECT COUNT(DISTINCT ") + column + ") AS n FROM patients";
        return database::with_session(
            [&](database::Session& s) { return s.query_one(sql.constData())->integer("n"); });
    };
    EXPECT_EQ(distinct("id"), 200);
    EXPECT_EQ(distinct("opd_no"), 200);
    // This desk heard of the other's registrations within two seconds of the last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 2000));
    EXPECT_TRUE(changed.last().at(0).toStringList().contains("patients"));

    // The same visit corrected at both: the later correction over the old values is refused.
    const qint64 p = add_patient("Asha");
    const qint64 v = add_visit(p, 500, 0);
    const Row shown_here = visit_row(p, v);
    const auto corrector = second_desk(QStringLiteral("correct"), v);
    ASSERT_TRUE(corrector->waitForFinished(60000));
    ASSERT_EQ(corrector->exitCode(), 0) << corrector->readAll().toStdString();
    EXPECT_THROW(database::correct_workdone(v, {.fees = 600, .shown = shown_here}), database::VisitChanged);
    EXPECT_EQ(visit_row(p, v).integer("fees"), 777);
}
