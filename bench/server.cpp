// The clinic server: the store's operations on a local PostgreSQL server
// beside the same statement sent bare through libpq and beside the file;
// moving the records there; and two desks (two processes) making mixed
// changes at once, counting errors and lost updates.
//
//   TUSKVALE_TEST_SERVER=<cluster folder> server [patients] [visits] [ops per desk]
//        defaults: 100000 1000000 10000 (scripts/test-server start <folder> makes one)
//   server desk <database> <ops> <seed> <visits>    one desk of the two (run by the above)
//   TUSKVALE_TEST_SERVER=<cluster folder> server desks [ops per desk] [shared patients]
//        two desks at one moment making a desk's mixed changes (bench/support/two_desks.h)
//        over shared patients; defaults 10000 200. Also run at the end of the whole run.
//   server mixed-desk <database> <desk> <ops> <seed>   one of those two desks (run by the above)

#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/dialect.h"
#include "core/store/pg.h"
#include "core/store/transfer.h"
#include "support/support.h"
#include "support/two_desks.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// The port is read from a text file named port inside the cluster folder; if that file can't be
// opened, the port keeps the default from server::Settings. The caller's database name is the only
// part that differs between calls within one run.
server::Settings settings_for(const QString& database) {
    server::Settings s;
    // The cluster's socket, as its administrator (the port is the one it chose at start).
    s.host = qEnvironmentVariable("TUSKVALE_TEST_SERVER");
    QFile port(QDir(s.host).filePath(QStringLiteral("port")));
    if (port.open(QIODevice::ReadOnly)) s.port = port.readAll().trimmed().toInt();
    s.database = database;
    s.user = QStringLiteral("postgres");
    return s;
}

// One desk: `ops` operations drawn at random — searches, registrations, new
// visits, and corrections of the first `shared` visits by one rupee of
// payment over what the desk was shown. Prints "errors refused corrected".
int run_desk(const QString& database, int ops, int seed, qint64 shared) {
    // Sends the database:: calls below to the server. The choice belongs to this process, so each
    // desk process makes it for itself.
    server::use(settings_for(database));
    // The seed fixes the sequence of draws, and different seeds give the two desks different
    // sequences.
    std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
    int errors = 0, refused = 0, corrected = 0;
    for (int i = 0; i < ops; ++i) {
        // The try sits inside the loop, so a failed operation adds one to errors and the desk goes
        // on to its next operation.
        try {
            // Ten equally likely values set the mix: 0 to 2 search, 3 and 4 register a patient, 5
            // and 6 add a visit, 7 to 9 correct one.
            const int kind = static_cast<int>(rng() % 10);
            if (kind < 3) {
                database::search_patients(QStringLiteral("ra"));
            } else if (kind < 5) {
                database::save_patient(Patient{.name = bench::patient_name(rng, i)});
            } else if (kind < 7) {
                database::save_workdone(WorkDone{.patient_id = 1 + qint64(rng() % 1000),
                                                 .work_date = QStringLiteral("2026-12-16"),
                                                 .fees = 500});
            } else {
                // With shared at 50, remainders 0 to 49 become visits 1 to 50. The narrow range
                // makes the desks meet on the same visits; shared must be at least 1.
                const qint64 visit = 1 + qint64(rng() % shared);
                // Visits are listed by patient, so the owner of the drawn visit is looked up
                // first. The result is used without a check, so the visit must exist.
                const qint64 patient = database::with_session([&](database::Session& s) {
                    return s.query_one("SELECT patient_id FROM workdone WHERE id = ?", {visit})
                        ->integer("patient_id");
                });
                Row shown;
                for (const Row& v : database::get_workdone(patient))
                    if (v.integer(QStringLiteral("id")) == visit) shown = v;
                // The new amount rests on the row read above, and that row goes along as shown. If
                // two desks both read 500 and both wrote 501, one rupee would vanish; VisitChanged
                // reports such a clash, which counts as refused and not as an error.
                try {
                    database::correct_workdone(
                        visit, {.paid = shown.integer(QStringLiteral("paid")) + 1, .shown = shown});
                    // Reached only when the correction did not throw, so the count can be held
                    // against the rise in the paid total.
                    ++corrected;
                } catch (const database::VisitChanged&) {
                    ++refused;
                }
            }
        } catch (const std::exception& e) {
            ++errors;
            std::fprintf(stderr, "desk error: %s\n", e.what());
        }
    }
    // The parent process splits this line at the spaces, so order and separators must match its
    // reading. Error texts go to stderr to keep stdout to these three figures.
    std::printf("%d %d %d\n", errors, refused, corrected);
    return 0;
}

// Two desks making a desk's mixed changes at one moment, on a database of their own.
int mixed_desks(int ops, int patients) {
    // Base 36 yields only digits and lower-case letters, so the name can stand unquoted in the
    // CREATE and DROP statements, where PostgreSQL takes no bound parameter.
    const QString name = QStringLiteral("bench_%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    const server::Settings admin = settings_for(QStringLiteral("postgres"));
    pg::Connection(server::conninfo(admin, "disable")).exec("CREATE DATABASE " + name.toUtf8());
    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    // Each desk is this same executable started again. The list must keep the order in which main
    // reads the mixed-desk arguments: database, desk, ops, seed. A desk numbered 2 gets seed
    // 15838.
    const int faults = bench::two_desks(
        settings_for(name), QCoreApplication::applicationFilePath(),
        [&](int desk) {
            return QStringList{QStringLiteral("mixed-desk"), name, QString::number(desk),
                               QString::number(ops), QString::number(desk * 7919)};
        },
        ops, patients);
    // A database can't be dropped from a connection to itself, hence the administrative one. FORCE
    // ends sessions still open on it, which would otherwise make the drop fail.
    pg::Connection(server::conninfo(admin, "disable"))
        .exec("DROP DATABASE " + name.toUtf8() + " WITH (FORCE)");
    paths::set_executable_dir_for_tests(QString());
    return faults == 0 ? 0 : 1;
}

}  // namespace

// Picks a role from the first argument: one of the two kinds of desk process, the shared-patients
// run alone, or the whole benchmark. Desk roles return before any register is built, since they
// work on a database their parent has prepared.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before any role is chosen, because settings_for takes the host from this variable.
    // Desk processes inherit it from their parent.
    if (qEnvironmentVariable("TUSKVALE_TEST_SERVER").isEmpty()) {
        std::fprintf(stderr,
                     "set TUSKVALE_TEST_SERVER to a running cluster (scripts/test-server start DIR)\n");
        return 2;
    }
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("desk"))
        return run_desk(args[2], args[3].toInt(), args[4].toInt(), args[5].toLongLong());
    if (args.size() > 5 && args[1] == QLatin1String("mixed-desk"))
        return bench::two_desks_desk(settings_for(args[2]), args[3].toInt(), args[4].toInt(),
                                     args[5].toInt());
    if (args.size() > 1 && args[1] == QLatin1String("desks"))
        return mixed_desks(args.size() > 2 ? args[2].toInt() : 10000,
                           args.size() > 3 ? args[3].toInt() : 200);

    const qint64 patients = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 visits = argc > 2 ? std::atoll(argv[2]) : 1000000;
    const int ops = argc > 3 ? std::atoi(argv[3]) : 10000;

    QTemporaryDir dir;
    // Comes before init_db, so that the register is built under the temporary folder.
    paths::set_executable_dir_for_tests(dir.path());
    database::init_db();
    QElapsedTimer t;
    t.start();
    bench::build_register(patients, visits);
    std::printf("register: %lld patients, %lld visits, built in the file in %.1f s\n", patients, visits,
                t.elapsed() / 1000.0);

    const QString name = QStringLiteral("bench_%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    const server::Settings admin = settings_for(QStringLiteral("postgres"));
    pg::Connection(server::conninfo(admin, "disable")).exec("CREATE DATABASE " + name.toUtf8());
    const server::Settings on_server = settings_for(name);
    t.restart();
    // The file is still needed after the move: the timings below run each operation on it for the
    // file column.
    transfer::file_to_server(database::get_db_path(), on_server);
    const double moved_s = t.elapsed() / 1000.0;
    std::printf("Move Records to Server: %.1f s (%.0f rows/s)\n", moved_s, (patients + visits) / moved_s);
    // Gives the planner fresh statistics after the bulk load, so the timed statements don't run on
    // plans chosen without them.
    pg::Connection(server::conninfo(on_server, "disable")).exec("VACUUM ANALYZE");

    // Stays open to the end of main and does not pass through server::use, so it reaches the
    // server whichever store is selected. It serves both the bare timings and the paid totals.
    pg::Connection bare(server::conninfo(on_server, "disable"));
    // Turns ra into %ra%. Empty text becomes %%, which matches every value that is not NULL.
    const auto like = [](const char* q) {
        return QLatin1Char('%') + QString::fromLatin1(q) + QLatin1Char('%');
    };
    // The LEFT JOIN keeps patients without visits, and COUNT(w.id) gives them 0 because it skips
    // NULL.
    const char* search_sql =
        "SELECT p.id AS id, p.opd_no AS opd_no, p.created_date AS created_date, p.name AS name,"
        " p.sex AS sex, p.mobile AS mobile, COUNT(w.id) AS visits"
        " FROM patients p LEFT JOIN workdone w ON w.patient_id = p.id"
        " WHERE (p.name ILIKE $1 OR p.mobile ILIKE $2) GROUP BY p.id ORDER BY p.id DESC LIMIT 300";
    // The range is half-open: the day itself is included and the next day excluded, so one day is
    // passed as 2021-06-15 and 2021-06-16.
    const char* daily_sql =
        "SELECT w.work_time AS work_time, p.name AS name, w.notes AS notes, w.fees AS fees, w.paid AS paid,"
        " w.payment_mode AS payment_mode FROM workdone w JOIN patients p ON p.id = w.patient_id"
        " WHERE w.work_date >= $1 AND w.work_date < $2 ORDER BY w.work_time, w.id";
    // The first seven characters of 2021-06-15 are 2021-06, which is compared with the month.
    const char* monthly_sql =
        "SELECT w.work_date AS work_date, p.name AS name, w.notes AS notes, w.fees AS fees, w.paid AS paid,"
        " w.payment_mode AS payment_mode FROM workdone w JOIN patients p ON p.id = w.patient_id"
        " WHERE LEFT(w.work_date, 7) = $1 ORDER BY w.work_date, w.work_time, w.id";
    // One row of the table: op goes through the store and is timed on the file and on the server,
    // while bare sends the matching statement directly.
    struct Case {
        const char* label;
        std::function<void()> op;
        std::function<void()> bare;
        int runs;
    };
    const std::vector<Case> cases = {
        {"search_patients('')", [] { database::search_patients(QString()); },
         [&] {
             bare.query(search_sql, {like(""), like("")});
         },
         21},
        {"search_patients('ra')", [] { database::search_patients(QStringLiteral("ra")); },
         [&] {
             bare.query(search_sql, {like("ra"), like("ra")});
         },
         21},
        {"search_patients('qqzz')", [] { database::search_patients(QStringLiteral("qqzz")); },
         [&] {
             bare.query(search_sql, {like("qqzz"), like("qqzz")});
         },
         11},
        {"search_patients('98765')", [] { database::search_patients(QStringLiteral("98765")); },
         [&] {
             bare.query(search_sql, {like("98765"), like("98765")});
         },
         11},
        {"get_daily_workdone", [] { database::get_daily_workdone(QStringLiteral("2021-06-15")); },
         [&] {
             bare.query(daily_sql, {QStringLiteral("2021-06-15"), QStringLiteral("2021-06-16")});
         },
         11},
        {"get_monthly_workdone", [] { database::get_monthly_workdone(2021, 6); },
         [&] { bare.query(monthly_sql, {QStringLiteral("2021-06")}); }, 11},
        {"get_workdone(patient)", [] { database::get_workdone(4242); },
         [&] {
             bare.query("SELECT * FROM workdone WHERE patient_id = $1 ORDER BY work_date, work_time", {4242});
         },
         41},
    };
    std::printf("%-26s %10s %10s %7s %10s %9s\n", "operation", "server", "bare", "ratio", "file", "÷ file");
    for (const Case& c : cases) {
        // An empty setting selects the file and on_server the database, so the same op is timed on
        // both. The switch must precede each measurement.
        server::use(std::nullopt);
        const double file_ms = bench::measure(c.runs, c.op).median_ms;
        server::use(on_server);
        const double op_ms = bench::measure(c.runs, c.op).median_ms;
        const double bare_ms = bench::measure(c.runs, c.bare).median_ms;
        // With 6 ms on the server, 4 ms bare and 3 ms on the file, the ratios are 1.50x and 2.00x.
        std::printf("%-26s %8.2fms %8.2fms %6.2fx %8.2fms %8.2fx\n", c.label, op_ms, bare_ms, op_ms / bare_ms,
                    file_ms, op_ms / file_ms);
    }

    // Two desks at once.
    const qint64 shared = 50;
    // Sums only the visits the desks correct. Visits they add get higher ids and stay out of the
    // total.
    const auto paid_total = [&] {
        return bare.query("SELECT SUM(paid) AS paid FROM workdone WHERE id <= $1", {shared})
            .front()
            .integer(QStringLiteral("paid"));
    };
    const qint64 paid_before = paid_total();
    t.restart();
    std::vector<std::unique_ptr<QProcess>> desks;
    // start() does not wait for the process to end, so both desks work at the same time.
    for (int seed : {1, 2}) {
        auto desk = std::make_unique<QProcess>();
        desk->start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("desk"), name, QString::number(ops), QString::number(seed),
                     QString::number(shared)});
        desks.push_back(std::move(desk));
    }
    int errors = 0, refused = 0, corrected = 0;
    for (auto& desk : desks) {
        // Waits without a time limit. Waiting for one desk after the other does not hold up the
        // second, which is already running.
        desk->waitForFinished(-1);
        const QStringList figures = QString::fromUtf8(desk->readAllStandardOutput()).split(QLatin1Char(' '));
        std::fputs(desk->readAllStandardError().constData(), stderr);
        errors += figures.value(0).toInt();
        refused += figures.value(1).toInt();
        corrected += figures.value(2).toInt();
    }
    // Taken before the closing query so that its time is left out; the start-up of both processes
    // is included.
    const double both_s = t.elapsed() / 1000.0;
    // Each correction adds one rupee, so the total should rise by the number made. With 400
    // corrections and a rise of 398, two updates were lost.
    const qint64 lost = corrected - (paid_total() - paid_before);
    std::printf(
        "two desks, %d ops each: %.1f s, %.0f ops/s; errors %d, lost updates %lld; corrections %d made, %d "
        "refused over another desk's change\n",
        ops, both_s, 2 * ops / both_s, errors, lost, corrected, refused);

    server::use(std::nullopt);
    // The bare connection is still open on this database, so the drop depends on FORCE.
    pg::Connection(server::conninfo(admin, "disable"))
        .exec("DROP DATABASE " + name.toUtf8() + " WITH (FORCE)");
    paths::set_executable_dir_for_tests(QString());
    // The exit code comes from this last run alone; the errors and lost updates counted above are
    // only printed.
    return mixed_desks(ops, 200);
}
