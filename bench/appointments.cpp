// The appointment book on a large register: a day of 200 appointments on
// eight chairs and 100 tokens, shown and moved to the next day, with the
// longest step the GUI thread takes; the recall list of a month either side
// of today; a visit that finishes the day's appointment and a registration
// that links booked people; and the plan of every statement of the book.
//
// Usage: appointments [patients] [appointments] [runs]   defaults: 100000 200000 5 (medians)

#include "core/appointments/appointments.h"

#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/photos/registration.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/recall_dialog.h"
#include "ui/styles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// The shared timings: on a busy machine a step's wall-clock time also counts
// the time other programs held the processor, so its processor time is kept too.
using bench::median;
using bench::ms;
using bench::thread_cpu_ms;

// The two maxima are kept independently, so wall and cpu may come from different steps. A Step
// used for a single call simply holds that call's times.
struct Step {
    double wall = 0;
    double cpu = 0;
};

// Times one step of the GUI thread and keeps the longest in `longest`.
double timed(const std::function<void()>& step, Step* longest = nullptr) {
    QElapsedTimer t;
    t.start();
    const double cpu = thread_cpu_ms();
    step();
    const double took = ms(t);
    // Without a Step just the wall-clock time is returned. With one, its maxima can only grow, so
    // a caller that wants the figures of a single step must pass a fresh or cleared Step.
    if (longest) {
        longest->wall = std::max(longest->wall, took);
        longest->cpu = std::max(longest->cpu, thread_cpu_ms() - cpu);
    }
    return took;
}

const char* const NAMES[] = {"Asha", "Ravi", "Meena", "Gopal", "Farhan", "Lakshmi", "Suresh", "Priya"};
const char* const REASONS[] = {"Scaling", "Root canal", "Check-up", "Extraction", "Filling", ""};

QString iso(const QDate& d) {
    return dates::to_iso(d);
}

// Turns minutes after midnight into a padded time: 555 gives 555 / 60 = 9 and 555 % 60 = 15, so
// "09:15". The leading zero makes the order of the texts the order of the times.
QString hhmm(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Patients with a visit or three and a recall within a year either side of
// today; appointments over the 500 days either side (one in 20 for a person
// not registered); today and tomorrow each 200 appointments on 8 chairs and
// 100 walk-in tokens.
void populate(qint64 patients, qint64 booked, const QDate& today) {
    // The fixed seed repeats the same draws from run to run, though the dates still move with
    // today.
    std::mt19937_64 rng(42);
    database::with_session([&](database::Session& s) {
        s.begin_write();
        SQLite::Statement p(s.db(),
                            "INSERT INTO patients (opd_no, name, sex, mobile, status, created_date)"
                            " VALUES (?, ?, 'Female', ?, 'Open', '2020-01-01')");
        SQLite::Statement r(
            s.db(), "INSERT INTO recalls (patient_id, due_date, reason, attempts) VALUES (?, ?, ?, 0)");
        SQLite::Statement w(s.db(),
                            "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid)"
                            " VALUES (?, ?, '10:00', 'Scaling', 500, 500)");
        // The recalls and visits use i as the patient's id, which holds when the patients table
        // starts empty.
        for (qint64 i = 1; i <= patients; ++i) {
            // Four is a least width, not a limit: 7 becomes "0007" and 12345 stays "12345".
            p.bind(1, QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')).toStdString());
            p.bind(2, QStringLiteral("%1 %2 Rao").arg(QLatin1String(NAMES[i % 8])).arg(i).toStdString());
            // Registered patients get numbers from 9000000001 up, while the booked people below
            // get numbers from 8000000000 to 8000999998, so the two ranges do not meet.
            p.bind(3, std::to_string(9000000000LL + i));
            p.exec();
            p.reset();
            r.bind(1, int64_t(i));
            // The remainder is made signed before 365 is taken off, as an unsigned difference
            // would wrap round. The result runs from 365 days before today to 365 days after.
            r.bind(2, iso(today.addDays(qint64(rng() % 731) - 365)).toStdString());
            r.bind(3, "Check-up");
            r.exec();
            r.reset();
            // The bound is drawn again at each test. The first visit is certain, the second
            // follows in two cases of three and a third in one of three after that, so about 3, 4
            // and 2 patients in 9 have one, two and three visits.
            for (int v = 0; v < 1 + int(rng() % 3); ++v) {
                w.bind(1, int64_t(i));
                // From 1 to 1500 days ago, so none of these visits falls on today.
                w.bind(2, iso(today.addDays(-qint64(rng() % 1500) - 1)).toStdString());
                w.exec();
                w.reset();
            }
        }
        // The mobile (?3) is ten digits: it is its own key.
        SQLite::Statement a(
            s.db(),
            "INSERT INTO appointments (patient_id, name, mobile, mobile_key, appt_date, start_time, minutes,"
            " chair, reason, note, status, token, arrived_at, walk_in, created_at)"
            " VALUES (?, ?, ?, ?3, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, '2020-01-01 09:00:00')");
        // Binds and inserts one appointment. A plain ? after ?3 takes the next number above the
        // highest used, so the date is parameter 4 and walk_in is 12; the note and the creation
        // time are literals and take no number. Adding a column in the middle shifts the numbers
        // after it.
        const auto add = [&](qint64 patient, const QDate& day, int start, int chair, const char* status,
                             std::optional<int> token, bool walk_in) {
            // Patient 0 stands for a person not registered and is stored as NULL. The NULL must be
            // bound explicitly, because reset() keeps the old bindings and the previous row's
            // patient would be stored again. The start time and the token follow the same rule.
            if (patient > 0)
                a.bind(1, int64_t(patient));
            else
                a.bind(1);
            a.bind(2, QStringLiteral("Booked Person %1").arg(rng() % 100000).toStdString());
            a.bind(3, std::to_string(8000000000LL + qint64(rng() % 999999)));
            a.bind(4, iso(day).toStdString());
            if (walk_in)
                a.bind(5);
            else
                a.bind(5, hhmm(start).toStdString());
            // Booked appointments last 15, 30 or 45 minutes; a walk-in has no length, just as it
            // has no start time.
            a.bind(6, walk_in ? 0 : 15 * (1 + int(rng() % 3)));
            a.bind(7, chair);
            a.bind(8, REASONS[rng() % 6]);
            a.bind(9, status);
            if (token)
                a.bind(10, *token);
            else
                a.bind(10);
            a.bind(11, token ? "10:00" : "");
            a.bind(12, walk_in ? 1 : 0);
            a.exec();
            a.reset();
        };
        // Gives 0, a person not registered, once in 20 draws on average, and otherwise an id from
        // 1 to patients.
        const auto patient = [&] { return rng() % 20 == 0 ? 0 : 1 + qint64(rng() % patients); };
        // Leaves room for the 300 entries that each of the two full days gets below, so the total
        // comes to booked: 200000 makes 199400 here and 600 there.
        for (qint64 i = 0; i < booked - 2 * 300; ++i) {
            QDate day = today.addDays(qint64(rng() % 1001) - 500);
            // Moves a draw of today to two days ahead and one of tomorrow to three days ahead, so
            // both days hold just the entries added for them below.
            if (day == today || day == today.addDays(1)) day = day.addDays(2);
            // There are 48 quarter-hour starts, from 09:00 to 20:45, on chairs 1 to 8. Nothing
            // here prevents two appointments on the same chair and time.
            add(patient(), day, 9 * 60 + 15 * int(rng() % 48), 1 + int(rng() % 8), "Done", std::nullopt,
                false);
        }
        // Tokens start again at 1 on each day: the 40 arrived appointments take 1 to 40 and the
        // 100 walk-ins 41 to 140.
        for (const QDate& day : {today, today.addDays(1)}) {
            int token = 0;
            for (int i = 0; i < 200; ++i) {
                const bool arrived = i < 40;
                // Each chair gets 25 appointments at successive quarter hours, and each chair's
                // run starts 6 slots, or 90 minutes, after the previous chair's. Entry 0 is chair
                // 1 at 09:00, entry 1 is chair 2 at 10:30, and entry 199 is chair 8 at slot (24 +
                // 42) % 48 = 18, or 13:30. As 25 is below 48, no start repeats on a chair.
                add(patient(), day, 9 * 60 + 15 * ((i / 8 + (i % 8) * 6) % 48), 1 + i % 8,
                    arrived ? "Arrived" : "Booked", arrived ? std::optional<int>(++token) : std::nullopt,
                    false);
            }
            // The start of 0 is not stored, since add() binds NULL for a walk-in.
            for (int i = 0; i < 100; ++i) add(patient(), day, 0, 0, "Arrived", ++token, true);
        }
    });
}

void bench_queries(int runs, const QDate& today) {
    std::vector<double> day, due, day_cpu, due_cpu;
    std::size_t entries = 0, rows = 0;
    for (int run = 0; run < runs; ++run) {
        Step most;
        day.push_back(timed([&] { entries = appointments::day(today).size(); }, &most));
        day_cpu.push_back(most.cpu);
        // Cleared because timed() keeps maxima: otherwise the processor time of the day's read
        // could be reported for the recall list.
        most = {};
        due.push_back(
            timed([&] { rows = recalls::due_between(today.addDays(-30), today.addDays(30), today).size(); },
                  &most));
        due_cpu.push_back(most.cpu);
    }
    std::printf("the day's entries: %zu read in %.2f ms (processor time %.2f ms)\n", entries, median(day),
                median(day_cpu));
    std::printf("the recall list of 61 days: %zu patients read in %.1f ms (processor time %.1f ms)\n", rows,
                median(due), median(due_cpu));
}

// The book shown at today, then "▶" to tomorrow and "Today" back: each click
// until the grid is repainted, the longest step of each.
void bench_book(int runs, const QDate& today) {
    std::vector<double> first, next, back, longest, cpu;
    for (int run = 0; run < runs; ++run) {
        // Every run builds a new book. Its construction and first showing are handled before the
        // timing starts, so the first figure is about show_day and what follows from it.
        AppointmentBook book;
        book.resize(1400, 850);
        book.show();
        QCoreApplication::processEvents();
        Step most;
        QPushButton* next_button = nullptr;
        QPushButton* today_button = nullptr;
        // The buttons are found by their captions, so these two texts must stay equal to those in
        // the book for the clicks below to have a target.
        for (QPushButton* b : book.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("\u25b6")) next_button = b;
            if (b->text() == QStringLiteral("Today")) today_button = b;
        }
        // Returns the time of the whole change, while its three parts are timed as separate steps
        // into `most`. The forced repaint puts the painting in the figure, and the last part
        // handles what the change left in the event queue.
        const auto shown = [&](const std::function<void()>& act) {
            QElapsedTimer t;
            t.start();
            timed(act, &most);
            timed([&] { book.repaint(); }, &most);
            timed([] { QCoreApplication::processEvents(); }, &most);
            return ms(t);
        };
        // The order matters: the second call starts from today and the third returns from
        // tomorrow, which the check after them relies on.
        first.push_back(shown([&] { book.show_day(today); }));
        next.push_back(shown([&] { next_button->click(); }));
        back.push_back(shown([&] { today_button->click(); }));
        // A mismatch prints a note but the run's times still count towards the medians.
        if (book.grid->rowCount() == 0 || book.day() != today)
            std::printf("  (the book did not show today)\n");
        longest.push_back(most.wall);
        cpu.push_back(most.cpu);
    }
    std::printf(
        "book of a day (200 appointments and 100 walk-ins, 140 tokens): shown and painted in %.1f ms; next "
        "day %.1f ms;"
        " today again %.1f ms; longest GUI step %.1f ms (most processor time in one step %.1f ms)\n",
        median(first), median(next), median(back), median(longest), median(cpu));
}

void bench_recall_dialog(int runs) {
    std::vector<double> shown, longest, cpu;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        Step most;
        QElapsedTimer t;
        t.start();
        RecallDialog* dialog = nullptr;
        timed([&] { dialog = new RecallDialog; }, &most);
        timed([&] { dialog->show(); }, &most);
        // Turns the event loop until the dialog is no longer busy. A step here can include
        // sleeping until an event comes, which adds to the longest wall-clock step but hardly to
        // the processor time, so the two figures are best read together.
        while (dialog->_busy())
            timed([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }, &most);
        timed([&] { dialog->repaint(); }, &most);
        timed([] { QCoreApplication::processEvents(); }, &most);
        // Taken before the dialog is deleted, so closing it down is not part of the figure.
        shown.push_back(ms(t));
        rows = dialog->model->rowCount();
        longest.push_back(most.wall);
        cpu.push_back(most.cpu);
        delete dialog;
    }
    std::printf(
        "Recall List dialog: %d patients shown and painted %.1f ms after it was opened; longest GUI step"
        " %.1f ms (most processor time in one step %.1f ms)\n",
        rows, median(shown), median(longest), median(cpu));
}

// The writes stay in the database, so each run works on slightly more data than the one before.
void bench_writes(int runs, qint64 patients, const QDate& today) {
    std::vector<double> visit, registration, visit_cpu, registration_cpu;
    std::mt19937_64 rng(7);
    for (int run = 0; run < runs; ++run) {
        const qint64 patient = 1 + qint64(rng() % patients);
        Step most;
        visit.push_back(timed(
            [&] {
                appointments::add_visit(WorkDone{
                    .patient_id = patient, .work_date = iso(today), .work_time = QStringLiteral("10:00")});
            },
            &most));
        visit_cpu.push_back(most.cpu);
        // Starts the maximum again, so the registration's processor time is not hidden behind that
        // of the visit.
        most = {};
        registration.push_back(timed(
            [&] {
                // Name and mobile differ from run to run: run 3 registers "New Person 3" with
                // 9800000003, two fixed digits and the run padded to eight.
                registration::register_patient(
                    Patient{.name = QStringLiteral("New Person %1").arg(run),
                            .mobile = QStringLiteral("98%1").arg(run, 8, 10, QLatin1Char('0'))},
                    std::nullopt);
            },
            &most));
        registration_cpu.push_back(most.cpu);
    }
    std::printf(
        "a visit that finishes the day's appointment %.2f ms (processor time %.2f ms); a registration"
        " that links booked people %.2f ms (processor time %.2f ms)\n",
        median(visit), median(visit_cpu), median(registration), median(registration_cpu));
}

void print_plans() {
    std::vector<const char*> statements = appointments::_statements();
    for (const char* sql : recalls::_statements()) statements.push_back(sql);
    database::with_session([&](database::Session& s) {
        for (const char* sql : statements) {
            std::printf("  %.70s\n", sql);
            // EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it,
            // so statements that write change nothing and their parameters can stay unbound.
            for (const Row& step : s.query((std::string("EXPLAIN QUERY PLAN ") + sql).c_str()))
                std::printf("      %s\n", step.text(QStringLiteral("detail")).toStdString().c_str());
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    const qint64 patients = argc > 1 ? std::atoll(argv[1]) : 100000;
    // At least 1000, so that the 600 entries of today and tomorrow fit within the total.
    const qint64 booked = std::max<qint64>(argc > 2 ? std::atoll(argv[2]) : 200000, 1000);
    // At least one run, as the medians need a sample.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    dialogs::testing::enable();
    // Matches the data, which books chairs 1 to 8.
    config::set_value("chairs", 8);
    database::init_db();
    // Read once and handed to the data and the measurements, so they agree on the day even if
    // midnight passes during the run.
    const QDate today = calendar::today();
    QElapsedTimer t;
    t.start();
    populate(patients, booked, today);
    std::printf("%lld patients with recalls, %lld appointments; made in %.1f s\n",
                static_cast<long long>(patients), static_cast<long long>(booked), ms(t) / 1000);

    bench_queries(runs, today);
    bench_book(runs, today);
    bench_recall_dialog(runs);
    // Runs after the reading measurements because it adds visits and patients, which would change
    // the data they read.
    bench_writes(runs, patients, today);
    std::printf("plans:\n");
    print_plans();
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
