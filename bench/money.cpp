// The money at the desk on a large register: the balances due, the day-end
// cash-up and a month of 10,000 change-log lines, each as its query, its
// document, and the longest step the GUI thread takes while it is shown; and
// the time an in-place correction takes with its change-log line and without.
//
// Usage: money [patients] [visits] [runs]   defaults: 100000 1000000 3 (medians)

#include "core/config.h"
#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/support.h"
#include "ui/actions.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"
#include "ui/styles.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

using bench::median;
using bench::ms;

// The time a piece of work took on the wall clock, in ms.
double time_ms(const std::function<void()>& work) {
    // Only the wall time is kept. Where processor time matters too, the callers below use
    // bench::timed directly.
    return bench::timed(work).ms;
}

// Repeats act as weights: Cash and UPI each come up two times in seven, and one visit in seven has
// no mode.
const QStringList MODES = {"Cash", "UPI", "Card", "", "Cheque", "Cash", "UPI"};

// Patients, then visits over the ten years up to today; about one patient in 25 owes.
void populate(qint64 patients, qint64 visits) {
    // The seed is fixed but the dates count back from today, so two runs on different days build
    // the same pattern of visits on shifted dates.
    std::mt19937_64 rng(42);
    const QDate today = QDate::currentDate();
    // The callback's index starts at 0 and the numbers at 1, padded to four digits: the first
    // patient gets 0001, the 12345th gets 12345.
    bench::add_patients(patients, [&](qint64 i) {
        return Patient{.opd_no = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                       .name = QStringLiteral("Patient %1 Rao").arg(i + 1),
                       .sex = QStringLiteral("Female"),
                       .mobile = bench::mobile_number(rng),
                       .created_date = QStringLiteral("2016-01-01")};
    });
    bench::add_visits(visits, [&](qint64) {
        // Fees run from 200 to 2150 in steps of 50, so half of them is always a whole number: 250
        // gives 125. With the default 100,000 patients, at most 4,000 can owe, and a patient in
        // that group leaves about one visit in three half paid.
        const qint64 fees = 200 + qint64(rng() % 40) * 50;
        // Patients are numbered from 1, and there must be at least one, as the count is the
        // divisor here.
        const qint64 patient = 1 + qint64(rng() % patients);
        // From today back to 3649 days ago, so some visits fall on today and give the cash-up
        // something to add up.
        const QString date = dates::to_iso(today.addDays(-qint64(rng() % 3650)));
        const QString hour = QStringLiteral("%1").arg(9 + rng() % 10, 2, 10, QLatin1Char('0'));
        const QString time = hour + QStringLiteral(":%1").arg(rng() % 60, 2, 10, QLatin1Char('0'));
        // One patient in 25 leaves part of some fees unpaid.
        const qint64 paid = patient % 25 == 0 && rng() % 3 == 0 ? fees / 2 : fees;
        return WorkDone{.patient_id = patient,
                        .work_date = date,
                        .work_time = time,
                        .notes = QStringLiteral("Scaling and polishing"),
                        .fees = fees,
                        .paid = paid,
                        .payment_mode = MODES[int(rng() % MODES.size())]};
    });
}

// 10,000 lines over this month so far, as the desk's corrections would write them.
void add_month_of_changes(int lines, qint64 visits) {
    std::mt19937_64 rng(7);
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // Counts both ends: on the 10th of a month this is 9 + 1 = 10 days, and on the 1st it is 1.
    const int days = int(first.daysTo(today)) + 1;
    database::with_session([&](database::Session& s) {
        // Starts the write before the loop, so the lines do not each open one of their own.
        s.begin_write();
        // The patient and the visit date are copied from the visit itself, so a line always agrees
        // with the register. An id that no visit has would insert nothing and raise no error,
        // which is why the visits must be there first.
        SQLite::Statement line(s.db(),
                               "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date,"
                               " action, field, value_before, value_after)"
                               " SELECT ?, id, patient_id, work_date, ?, ?, ?, ? FROM workdone WHERE id = ?");
        const char* fields[] = {"Paid", "Fees", "Date", "Time"};
        for (int i = 0; i < lines; ++i) {
            // Spreads the lines evenly and in order over the days. With 10 days and 10,000 lines,
            // 0 to 999 fall on the first day and 9999 gives 99990 / 10000 = 9, the last day, so no
            // line lies after today.
            const QDate day = first.addDays(qint64(i) * days / lines);
            // Every tenth line is a deletion, 1,000 of the 10,000; the others cycle through the
            // four fields.
            const bool deleted = i % 10 == 0;
            line.bind(1, (dates::to_iso(day) + QStringLiteral(" %1:%2:%3")
                                                   .arg(9 + i % 10, 2, 10, QLatin1Char('0'))
                                                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                                                   .arg(i % 59, 2, 10, QLatin1Char('0')))
                             .toStdString());
            line.bind(2, deleted ? "deleted" : "corrected");
            line.bind(3, deleted ? "" : fields[i % 4]);
            if (deleted) {
                // A deletion names no field and keeps the whole visit as JSON in value_before,
                // while a correction holds just the one old value.
                line.bind(4, R"({"date":"2024-03-05","time":"10:30","notes":"Scaling","fees":500,"paid":300,)"
                             R"("mode":"Cash"})");
                // Binding without a value stores NULL, as a deleted visit has nothing after it.
                line.bind(5);
            } else {
                line.bind(4, "500");
                line.bind(5, "300");
            }
            line.bind(6, int64_t(1 + rng() % visits));
            line.exec();
            // The statement is reused, and it must be reset before it can be bound again. All six
            // parameters are set on each pass, so nothing carries over from the previous line.
            line.reset();
        }
    });
}

// One entry per run, reported as a median. `query` is the time to fetch the data and `compose` the
// time to turn it into text.
struct Timing {
    std::vector<double> query, compose;
};

void bench_core(int runs) {
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    Timing balances, cash, log;
    std::vector<double> cash_cpu;
    std::size_t owing = 0, changes = 0, lines = 0;
    for (int run = 0; run < runs; ++run) {
        // Declared outside the timed work, so the rows are still there for the document below and
        // freeing them is not timed.
        std::vector<accounts::Owing> rows;
        balances.query.push_back(time_ms([&] { rows = accounts::balances_due(); }));
        owing = rows.size();
        balances.compose.push_back(
            time_ms([&] { accounts_html::render_balances(dates::to_dmy(today), rows); }));

        accounts::CashUp up;
        // Both clocks are read here: wall time well above processor time means that the query was
        // waiting, for instance on the disk, rather than computing.
        const bench::Timed cash_time = bench::timed([&] { up = accounts::cash_up(today); });
        cash.query.push_back(cash_time.ms);
        cash_cpu.push_back(cash_time.cpu_ms);
        changes = up.changes.size();
        cash.compose.push_back(time_ms([&] { accounts_html::render_cash_up(dates::to_dmy(today), up); }));

        Rows month;
        log.query.push_back(time_ms([&] { month = visit_changes::lines_between(first, today); }));
        lines = month.size();
        log.compose.push_back(time_ms([&] {
            // The before and after texts are built for each line and dropped, so that their cost
            // is part of the figure.
            for (const Row& line : month) {
                visit_changes::shown_before(line, visit_changes::Amounts::Plain);
                visit_changes::shown_after(line, visit_changes::Amounts::Plain);
            }
            accounts_html::render_change_log(dates::to_dmy(first), dates::to_dmy(today), month);
        }));
    }
    std::printf("balances due: %zu patients; query %.1f ms, document %.1f ms (on a worker)\n", owing,
                median(balances.query), median(balances.compose));
    std::printf(
        "cash-up of today: %zu money changes listed; query %.1f ms (processor time %.1f ms), document %.1f ms"
        " (on a worker)\n",
        changes, median(cash.query), median(cash_cpu), median(cash.compose));
    std::printf(
        "change log of this month: %zu lines; query %.1f ms, texts and printable document %.1f ms"
        " (on a worker)\n",
        lines, median(log.query), median(log.compose));
}

// Opens the Reports dialog, then each money tab: from the tab's opening until its
// report is laid out and painted, and "Generate Report" once more.
// A tab's step figures: painted after, longest wall-clock step, its most processor time.
struct Steps {
    std::vector<double> shown, longest, cpu;
    // Each figure is a median over the runs, so `longest` is the typical worst step and not the
    // worst one ever seen.
    void print(const char* what) const {
        std::printf(
            "%s: painted %.1f ms after; longest GUI step %.1f ms (most processor time in one step %.1f ms)\n",
            what, median(shown), median(longest), median(cpu));
    }
};

// From `start` until the browser shows its new report laid out and painted.
void shown_after(Steps& steps, QTextBrowser* browser, const std::function<void()>& start) {
    // Starts afresh for each call, so the longest step belongs to this tab alone.
    bench::GuiSteps gui;
    QElapsedTimer t;
    t.start();
    // The overall timer is already running, so `shown` includes the wait for the worker, while the
    // steps count only what the GUI thread does itself.
    gui.step(start);
    // Current once the worker's report has replaced the browser's document and is laid out.
    gui.pump_until([&] { return report_view::is_current(browser); });
    // repaint() paints at once, where update() would only queue it, so the painting falls inside a
    // measured step.
    gui.step([&] { browser->viewport()->repaint(); });
    steps.shown.push_back(ms(t));
    steps.longest.push_back(gui.longest());
    steps.cpu.push_back(gui.longest_cpu());
}

// Opens the Reports dialog, then each money tab, from the tab's opening until its
// report is laid out and painted; "Generate Report" once more; scrolling the long list.
void bench_tabs(int runs) {
    Steps cash, balances, regenerate, scroll;
    for (int run = 0; run < runs; ++run) {
        // A new dialog for each run, so each tab is opened for the first time again.
        ReportDialog dialog;
        dialog.resize(1000, 700);
        dialog.show();
        // Lets the report the dialog opens with finish first, so its work does not run into the
        // cash-up's figures. The steps measured here are thrown away.
        bench::GuiSteps().pump_until([&] { return report_view::is_current(dialog.daily_browser); });
        report_view::wait_for_jobs();
        auto* tabs = dialog.findChild<QTabWidget*>();

        shown_after(cash, dialog.cash_up_browser, [&] { tabs->setCurrentIndex(ReportDialog::CASH_UP_TAB); });
        shown_after(balances, dialog.balances_browser,
                    [&] { tabs->setCurrentIndex(ReportDialog::BALANCES_TAB); });
        // The button is found by its visible text on this tab. If the label changes, nothing
        // matches and the click below has no button to act on.
        QPushButton* generate = nullptr;
        for (QPushButton* b : tabs->widget(ReportDialog::BALANCES_TAB)->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Generate Report")) generate = b;
        shown_after(regenerate, dialog.balances_browser, [&] { generate->click(); });

        bench::GuiSteps gui;
        QElapsedTimer t;
        t.start();
        QScrollBar* bar = dialog.balances_browser->verticalScrollBar();
        // 21 positions from top to bottom: with a maximum of 10000 they are 0, 500, 1000 and so on
        // up to 10000. Moving and painting are separate steps, so the longest is one or the other
        // and not their sum.
        for (int i = 0; i <= 20; ++i) {
            gui.step([&] { bar->setValue(bar->maximum() * i / 20); });
            gui.step([&] { dialog.balances_browser->viewport()->repaint(); });
        }
        scroll.shown.push_back(ms(t));
        scroll.longest.push_back(gui.longest());
        scroll.cpu.push_back(gui.longest_cpu());
        // No report job may still be running when the dialog is destroyed at the end of this pass.
        report_view::wait_for_jobs();
    }
    cash.print("Day-End Cash-Up tab opened");
    balances.print("Balances Due tab opened");
    regenerate.print("Balances Due, Generate Report again");
    scroll.print("Balances Due, scrolled through in 21 steps");
}

void bench_change_log(int runs) {
    std::vector<double> shown, longest_steps, cpu_steps;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        bench::GuiSteps gui;
        QElapsedTimer t;
        t.start();
        ChangeLogDialog* dialog = nullptr;
        // Built inside a step, so the constructor counts as time the GUI thread is held up. It
        // lives on the heap so that it can outlast the step.
        gui.step([&] { dialog = new ChangeLogDialog; });
        gui.step([&] { dialog->show(); });
        // The rows arrive after the dialog is shown. This relies on the log not being empty, so
        // add_month_of_changes has to run before.
        gui.pump_until([&] { return dialog->model->rowCount() > 0; });
        gui.step([&] { dialog->table->viewport()->repaint(); });
        // Taken before the scrolling starts, so the time shown covers the opening alone, while the
        // longest step below covers both.
        shown.push_back(ms(t));
        rows = dialog->model->rowCount();
        QScrollBar* bar = dialog->table->verticalScrollBar();
        for (int i = 0; i <= 20; ++i) {
            gui.step([&] { bar->setValue(bar->maximum() * i / 20); });
            gui.step([&] { dialog->table->viewport()->repaint(); });
        }
        longest_steps.push_back(gui.longest());
        cpu_steps.push_back(gui.longest_cpu());
        delete dialog;
        // Waits for jobs the dialog may have left and then delivers pending events, so they do not
        // land in the next run's first step.
        change_log::wait_for_jobs();
        QCoreApplication::processEvents();
    }
    std::printf(
        "Change Log dialog: %d lines shown %.1f ms after it was opened; longest GUI step (opening,"
        " then scrolling in 21 steps) %.1f ms (most processor time in one step %.1f ms)\n",
        rows, median(shown), median(longest_steps), median(cpu_steps));
}

// The same corrections through save_workdone (which logs) and through the bare
// update it made before the log existed, alternating, on visits spread over the register.
void bench_corrections(qint64 visits, int count) {
    std::mt19937_64 rng(11);
    std::vector<double> with_log, without_log, with_cpu, without_cpu;
    for (int i = 0; i < count; ++i) {
        // Any id from 1 to `visits` must exist, because the row found is dereferenced without a
        // test.
        const qint64 id = 1 + qint64(rng() % visits);
        // The visit is read outside the timing, so both ways are charged for the writing only.
        WorkDone w = database::with_session([&](database::Session& s) {
            return WorkDone::from_row(*s.query_one("SELECT * FROM workdone WHERE id=?", {id}));
        });
        const auto logged = [&] {
            // The amount must really change for there to be a correction to log. Both ways raise
            // the same copy: a visit with 500 paid goes to 501 and then 502, so the second write
            // is a real change too.
            w.paid += 1;
            const bench::Timed t = bench::timed([&] { database::save_workdone(w); });
            with_log.push_back(t.ms);
            with_cpu.push_back(t.cpu_ms);
        };
        const auto bare = [&] {
            w.paid += 1;
            const bench::Timed t = bench::timed([&] {
                database::with_session([&](database::Session& s) {
                    // Writes all seven fields, though only the paid amount differs. The date, the
                    // time and the id are optionals and must hold a value here.
                    s.write(
                        "UPDATE workdone SET work_date=?, work_time=?, notes=?, fees=?, paid=?, "
                        "payment_mode=?,"
                        " print_flag=? WHERE id=?",
                        {*w.work_date, *w.work_time, w.notes, w.fees, w.paid, w.payment_mode, w.print_flag,
                         *w.id});
                });
            });
            without_log.push_back(t.ms);
            without_cpu.push_back(t.cpu_ms);
        };
        // Whichever runs first reads the visit's page from disk; take turns.
        if (i % 2 == 0) {
            logged();
            bare();
        } else {
            bare();
            logged();
        }
    }
    // The cost of the log line is the difference of the two medians, not the median of the
    // differences, so one slow write hardly moves it.
    std::printf(
        "a correction (%d each): with its log line median %.3f ms, p95 %.3f ms; without median %.3f ms,"
        " p95 %.3f ms; added by the log line %.3f ms (median)\n",
        count, median(with_log), bench::percentile95(with_log), median(without_log),
        bench::percentile95(without_log), median(with_log) - median(without_log));
    std::printf("  in processor time: with %.3f ms, without %.3f ms (medians); added %.3f ms\n",
                median(with_cpu), median(without_cpu), median(with_cpu) - median(without_cpu));
}

// The balances query when every patient has a visit not paid in full.
void bench_everyone_owes(int runs) {
    database::with_session([](database::Session& s) {
        // Takes 1 off the paid amount of one visit per patient, the one with the lowest id. This
        // changes the register for good, so nothing that needs the original balances may run after
        // it.
        s.write(
            "UPDATE workdone SET paid = paid - 1 WHERE id IN (SELECT MIN(id) FROM workdone GROUP BY "
            "patient_id)");
    });
    std::vector<double> query, compose;
    std::size_t owing = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<accounts::Owing> rows;
        query.push_back(time_ms([&] { rows = accounts::balances_due(); }));
        owing = rows.size();
        // The date is only text for the document and plays no part in the query.
        compose.push_back(
            time_ms([&] { accounts_html::render_balances(QStringLiteral("01-01-2030"), rows); }));
    }
    std::printf(
        "balances due when every patient owes: %zu patients; query %.1f ms, document %.1f ms (on a worker)\n",
        owing, median(query), median(compose));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this must come first.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    // Both counts must be above zero, as the generators above divide by them. atoll gives 0 for
    // text that is not a number.
    const qint64 patients = argc > 1 ? std::atoll(argv[1]) : 100000;
    const qint64 visits = argc > 2 ? std::atoll(argv[2]) : 1000000;
    // At least one run, so that there is a figure to take a median of.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    QTemporaryDir dir;
    // Has to precede the config reset and init_db, so that both work in the temporary folder and
    // not beside the real program.
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    dialogs::testing::enable();
    database::init_db();
    QElapsedTimer t;
    t.start();
    // The visits must be in place before the change log, whose lines are copied from them.
    populate(patients, visits);
    add_month_of_changes(10000, visits);
    std::printf(
        "register: %lld patients, %lld visits, 10000 change-log lines this month; built in %.1f s; %d "
        "cores\n",
        patients, visits, t.elapsed() / 1000.0, QThread::idealThreadCount());

    // The first three only read. The corrections and the last measurement alter paid amounts, so
    // they come afterwards and the earlier figures describe the register as it was built.
    bench_core(runs);
    bench_tabs(runs);
    bench_change_log(runs);
    bench_corrections(visits, 500);
    bench_everyone_owes(runs);

    paths::set_executable_dir_for_tests(QString());
    return 0;
}
