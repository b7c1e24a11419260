// Data store latency: each operation (own connection, pragmas, transaction
// rule) beside the same statement run bare on one open connection.
//
//   store [patients] [visits]      defaults: 100000 1000000

#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 patients = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 visits = argc > 2 ? std::atoll(argv[2]) : 1000000;
    QTemporaryDir dir;
    // Comes before init_db and the other database calls, so the run works in the temporary folder,
    // which is removed when `dir` goes out of scope.
    paths::set_executable_dir_for_tests(dir.path());
    database::init_db();
    QElapsedTimer t;
    t.start();
    bench::build_register(patients, visits);
    std::printf("register: %lld patients, %lld visits, built in %.1f s\n", patients, visits,
                t.elapsed() / 1000.0);

    // OPEN_READWRITE lacks the create flag, so a wrong path throws here and leaves no empty
    // database behind. A lock is waited on for up to 5000 ms.
    SQLite::Database bare(database::get_db_path().toStdString(), SQLite::OPEN_READWRITE, 5000);
    bare.exec("PRAGMA foreign_keys = ON");
    bare.exec("PRAGMA cache_size=-32000");
    // Prepares the statement anew at each call and reads every row into `rows`, so the bare figure
    // still includes parsing the SQL and converting the rows.
    auto run_bare = [&](const char* sql, const database::Params& params) {
        SQLite::Statement st(bare, sql);
        database::bind_all(st, params);
        Rows rows;
        while (st.executeStep()) rows.push_back(database::read_row(st));
        return rows.size();
    };

    // A patient without visits keeps a row through the LEFT JOIN and counts 0. A change to the
    // store's own query must be repeated here, or the ratio compares two different statements.
    const char* search_sql =
        "SELECT p.id AS id, p.opd_no AS opd_no, p.created_date AS created_date, p.name AS name,"
        " p.sex AS sex, p.mobile AS mobile, COUNT(w.id) AS visits"
        " FROM patients p LEFT JOIN workdone w ON w.patient_id = p.id"
        " WHERE (p.name LIKE ? OR p.mobile LIKE ?) GROUP BY p.id ORDER BY p.id DESC LIMIT 300";
    // DATE() around the column keeps a plain index on work_date from narrowing the search.
    const char* daily_sql =
        "SELECT w.work_time AS work_time, p.name AS name, w.notes AS notes, w.fees AS fees,"
        " w.paid AS paid, w.payment_mode AS payment_mode FROM workdone w JOIN patients p ON p.id = "
        "w.patient_id"
        " WHERE DATE(w.work_date) = DATE(?) ORDER BY w.work_time, w.id";
    const char* monthly_sql =
        "SELECT w.work_date AS work_date, p.name AS name, w.notes AS notes, w.fees AS fees,"
        " w.paid AS paid, w.payment_mode AS payment_mode FROM workdone w JOIN patients p ON p.id = "
        "w.patient_id"
        " WHERE strftime('%Y-%m', w.work_date) = ? ORDER BY w.work_date, w.work_time, w.id";

    // `op` and `bare` must ask the same question. Odd run counts give the median a true middle: 41
    // runs take sorted index 20. With 11 runs the p95 index is 11 * 95 / 100 = 10, the slowest
    // run.
    struct Case {
        const char* label;
        std::function<std::size_t()> op;
        std::function<std::size_t()> bare;
        int runs;
    };
    auto like = [](const char* q) { return QLatin1Char('%') + QString::fromLatin1(q) + QLatin1Char('%'); };
    // The searches differ in how much they match: '' becomes '%%' and fits any name, while 'qqzz'
    // occurs in no generated name or number, so no hit ever fills the LIMIT. '98765' can match a
    // mobile or the number that ends a name.
    const std::vector<Case> cases = {
        {"search_patients('')", [] { return database::search_patients(QString()).size(); },
         [&] {
             return run_bare(search_sql, {like(""), like("")});
         },
         41},
        {"search_patients('ra')", [] { return database::search_patients(QStringLiteral("ra")).size(); },
         [&] {
             return run_bare(search_sql, {like("ra"), like("ra")});
         },
         41},
        {"search_patients('qqzz')", [] { return database::search_patients(QStringLiteral("qqzz")).size(); },
         [&] {
             return run_bare(search_sql, {like("qqzz"), like("qqzz")});
         },
         21},
        {"search_patients('98765')", [] { return database::search_patients(QStringLiteral("98765")).size(); },
         [&] {
             return run_bare(search_sql, {like("98765"), like("98765")});
         },
         21},
        {"get_daily_workdone",
         [] { return database::get_daily_workdone(QStringLiteral("2021-06-15")).size(); },
         [&] { return run_bare(daily_sql, {QStringLiteral("2021-06-15")}); }, 11},
        {"get_monthly_workdone", [] { return database::get_monthly_workdone(2021, 6).size(); },
         [&] { return run_bare(monthly_sql, {QStringLiteral("2021-06")}); }, 11},
    };

    std::printf("%-26s %6s %10s %10s %10s %10s %7s\n", "operation", "rows", "op med", "op p95", "bare med",
                "bare p95", "ratio");
    for (const Case& c : cases) {
        // This extra call supplies the row count, which is taken from the store's side only.
        const std::size_t rows = c.op();
        const bench::Stats op = bench::measure(c.runs, [&] { c.op(); });
        const bench::Stats raw = bench::measure(c.runs, [&] { c.bare(); });
        // A ratio of 1.00 means the store adds nothing: medians of 12 ms and 10 ms print 1.20x.
        std::printf("%-26s %6zu %8.2fms %8.2fms %8.2fms %8.2fms %6.2fx\n", c.label, rows, op.median_ms,
                    op.p95_ms, raw.median_ms, raw.p95_ms, op.median_ms / raw.median_ms);
    }
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
