// Typing a name into the search box of a large register: the time from one
// keystroke to the refilled list (one query and the refill), and with the
// repaint that follows.
//
//   QT_QPA_PLATFORM=offscreen build/bench/typing [patients]

#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/screens/search_screen.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The lengths are deduced and the draws use size(), so names can be added freely. "Sunita" here
// and "Rao" among the surnames must stay, or the full typed name finds nobody. With 40 × 30 pairs,
// 100,000 patients hold about 83 of each full name.
constexpr std::array first_names{
    "Aarav",  "Anita",   "Arjun", "Asha",    "Deepa",  "Devika", "Farhan", "Gita",   "Harish", "Indira",
    "Jaya",   "Kavya",   "Kiran", "Lakshmi", "Manoj",  "Meena",  "Mohan",  "Nalini", "Naveen", "Neha",
    "Pooja",  "Prakash", "Priya", "Rahul",   "Rajesh", "Ramesh", "Rekha",  "Rohit",  "Sanjay", "Sarita",
    "Shanti", "Suresh",  "Sunil", "Sunita",  "Tara",   "Uma",    "Usha",   "Vijay",  "Vikram", "Zoya"};
constexpr std::array surnames{"Agarwal", "Bhat",   "Chopra", "Das",      "Desai",  "Gupta", "Iyer",  "Jain",
                              "Joshi",   "Kapoor", "Khan",   "Kulkarni", "Kumar",  "Menon", "Mehta", "Mishra",
                              "Nair",    "Naidu",  "Pandey", "Patel",    "Pillai", "Rao",   "Reddy", "Saxena",
                              "Shah",    "Sharma", "Shetty", "Singh",    "Sinha",  "Verma"};

// The name typed, one key at a time; the first keys match most of the register.
const QString typed = QStringLiteral("Sunita Rao");

void build_register(int patients) {
    // The fixed seed repeats the register from run to run, though uniform_int_distribution may map
    // the same draws differently in another standard library.
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> visits_of(0, 6);
    std::vector<WorkDone> visits;
    // The callback also collects each patient's visits, from none to six, about three on average.
    // They go in afterwards in a transaction of their own, when their patients exist.
    bench::add_patients(patients, [&](qint64 i) {
        // Visits are tied to this number before the insert has happened, so it must equal the id
        // the table will assign, which holds for a fresh table numbered from 1.
        const qint64 id = i + 1;
        const QString name =
            QStringLiteral("%1 %2").arg(QLatin1String(first_names[random() % first_names.size()]),
                                        QLatin1String(surnames[random() % surnames.size()]));
        // Nine padded digits after the 9 always make ten: a draw of 1234 gives 9000001234.
        const QString mobile = QStringLiteral("9%1").arg(random() % 1000000000u, 9, 10, QLatin1Char('0'));
        // Counts down, so three visits fall on 4, 3 and 2 February; six reach back from the 7th.
        for (int v = visits_of(random); v > 0; --v)
            visits.push_back(
                WorkDone{.patient_id = id,
                         .work_date = QStringLiteral("2024-02-%1").arg(1 + v, 2, 10, QLatin1Char('0')),
                         .work_time = QStringLiteral("10:30"),
                         .notes = QStringLiteral("Scaling and polishing"),
                         .fees = 500,
                         .paid = 500,
                         .payment_mode = QStringLiteral("Cash")});
        // Every field follows from the id and stays a valid date. Id 7 gets number 0007, birth
        // date 1957-08-17, created date 2023-08-08 and no medical history; ids divisible by 3 have
        // one.
        return Patient{
            .opd_no = QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0')),
            .name = name,
            .dob = QStringLiteral("19%1-0%2-1%3").arg(50 + id % 50).arg(1 + id % 9).arg(id % 10),
            .sex = id % 2 ? QStringLiteral("Female") : QStringLiteral("Male"),
            .mobile = mobile,
            .address = QStringLiteral("House %1, Temple Road, Ward %2, Kozhikode").arg(id).arg(id % 40),
            .medical_history = id % 3 ? QString() : QStringLiteral("Diabetic; allergic to penicillin"),
            .created_date = QStringLiteral("2023-%1-%2")
                                .arg(1 + id % 12, 2, 10, QLatin1Char('0'))
                                .arg(1 + id % 28, 2, 10, QLatin1Char('0'))};
    });
    bench::add_visits(static_cast<qint64>(visits.size()), [&](qint64 i) { return visits[std::size_t(i)]; });
}

struct Figures {
    double median = 0;
    double worst = 0;
};

// Averages the two middle values of an even count, which matters with four samples per key: 8, 10,
// 12 and 30 give a median of 11 and a worst of 30. Needs at least one sample, since back() on an
// empty vector is undefined.
Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.back()};
}

double elapsed_ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    // Text that is not a number reads as 0 and is raised to 1, so the register is never empty.
    const int patients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    constexpr int rounds = 5;

    QTemporaryDir folder;
    // Set before init_db, so the database calls that follow run against the temporary folder.
    paths::set_executable_dir_for_tests(folder.path());
    database::init_db();
    QElapsedTimer timer;
    timer.start();
    build_register(patients);
    std::printf("register: %d patients built in %.0f ms\n", patients, elapsed_ms(timer));

    {
        // The session lives only in this block and is gone before typing starts. The plan is
        // printed for the reader and not checked.
        database::Session s;
        for (const Row& step :
             s.query("EXPLAIN QUERY PLAN SELECT p.id, COUNT(w.id) FROM patients p"
                     " LEFT JOIN workdone w ON w.patient_id = p.id WHERE (p.name LIKE ? OR p.mobile LIKE ?)"
                     " GROUP BY p.id ORDER BY p.id DESC LIMIT 300",
                     {QStringLiteral("%a%"), QStringLiteral("%a%")}))
            std::printf("plan: %s\n", qPrintable(step.text(QStringLiteral("detail"))));
    }

    SearchScreen screen;
    screen.resize(1100, 720);
    // A hidden widget gets no paint events, so the screen is shown, and the events run once to
    // keep the first layout and paint out of the timings.
    screen.show();
    QApplication::processEvents();

    std::vector<double> refill;
    std::vector<double> with_paint;
    std::vector<std::vector<double>> per_key(static_cast<std::size_t>(typed.size()));
    std::vector<std::vector<double>> query_per_key(static_cast<std::size_t>(typed.size()));
    std::vector<int> rows_per_key(static_cast<std::size_t>(typed.size()));
    for (int round = 0; round < rounds; ++round) {
        // Starts each round from an empty box, so the first key is a real change; setText with
        // unchanged text emits no textChanged. The events this causes are handled before the timer
        // restarts.
        screen.search_input->clear();
        QApplication::processEvents();
        for (int k = 1; k <= typed.size(); ++k) {
            timer.restart();
            screen.search_input->setText(typed.left(k));  // one keystroke: one textChanged
            // The timer runs on through both readings, so the second includes the first: 6 ms of
            // refill and 3 ms of painting are recorded as 6 and 9.
            const double t_refill = elapsed_ms(timer);
            QApplication::processEvents();
            const double t_paint = elapsed_ms(timer);
            if (round == 0) continue;  // the first round warms the file cache
            refill.push_back(t_refill);
            with_paint.push_back(t_paint);
            per_key[static_cast<std::size_t>(k - 1)].push_back(t_refill);
            rows_per_key[static_cast<std::size_t>(k - 1)] = screen.table->rowCount();
        }
        // The query alone, for the same prefixes: what the refill adds is the difference.
        if (round == 0) continue;
        // Runs as a loop of its own so that no extra query comes between two keystrokes. The
        // returned rows are destroyed before the clock is read, so freeing them counts as well.
        for (int k = 1; k <= typed.size(); ++k) {
            timer.restart();
            database::search_patients(typed.left(k));
            query_per_key[static_cast<std::size_t>(k - 1)].push_back(elapsed_ms(timer));
        }
    }

    std::printf("\n%-14s %6s %16s %14s\n", "typed", "rows", "keystroke (ms)", "query alone");
    for (int k = 1; k <= typed.size(); ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        std::printf("%-14s %6d %16.2f %14.2f\n",
                    qPrintable(QLatin1Char('"') + typed.left(k) + QLatin1Char('"')), rows_per_key[i],
                    figures(per_key[i]).median, figures(query_per_key[i]).median);
    }
    // Pools all ten keys over the four counted rounds, 40 samples, whereas the table above takes a
    // median for each key.
    const Figures a = figures(refill);
    const Figures b = figures(with_paint);
    std::printf("(medians over %d rounds)\n", rounds - 1);
    std::printf("\nper keystroke, query + list refill: median %.2f ms, worst %.2f ms (%zu keystrokes)\n",
                a.median, a.worst, refill.size());
    std::printf("per keystroke, with the repaint:    median %.2f ms, worst %.2f ms\n", b.median, b.worst);
    // Judged on the refill without the repaint. A worst of exactly 50 ms still passes, a median of
    // exactly 20 does not, and the exit status is 0 either way.
    std::printf("goal: median under 20 ms, never above 50 ms: %s\n",
                a.median < 20 && a.worst <= 50 ? "met" : "MISSED");
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
