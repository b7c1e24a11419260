// Monthly reports of 1,000, 3,000 and 10,000 visits: the query, the HTML,
// and the time until the browser shows the report laid out and painted, with
// the longest single step the GUI thread spends on it; the same for a plain
// QTextBrowser::setHtml for reference; resizing and printing a long report;
// and opening the whole dialog on a month of 1,000 visits. With "register":
// the dialog on a register of 1,000,000 visits over ten years, where each
// report query scans every visit, opened and each "Generate Report" pressed.
//
// Usage: reports [runs] [dialog|register]   (runs default to 3, medians are
//        printed; "dialog" measures only the dialog, "register" only the register)

#include "core/config.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/support.h"
#include "ui/actions.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"
#include "ui/styles.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Size of the browsers shown outside the dialog. The width decides where text wraps and so how
// much layout work there is, so figures taken at different widths cannot be compared.
constexpr int VIEW_WIDTH = 800;
constexpr int VIEW_HEIGHT = 520;

using bench::median;
using bench::ms;

// Every value is derived from the running number i, so the same arguments give the same rows and
// two runs can be compared. It is called several times on one database, which is why visits take
// their patients from the returned ids instead of counting from 1.
void seed_month(int year, int month, int visits, int patients) {
    const std::vector<qint64> ids = bench::add_patients(patients, [](qint64 i) {
        return Patient{.name = QStringLiteral("Patient %1 Kumar").arg(i),
                       .mobile = QStringLiteral("98450%1").arg(i, 5, 10, QLatin1Char('0'))};
    });
    // The & and the angle brackets are markup characters in HTML, so the composed report has to
    // carry them as text. The empty payment mode below likewise puts visits without a mode into
    // the table.
    const QStringList notes = {"Scaling and polishing", "RCT 36, second sitting", "Extraction 48 & dressing",
                               "Composite filling 11 <mesial>", "Crown preparation, impression taken"};
    const QStringList modes = {"Cash", "UPI", "Card", ""};
    // The day cycles through the month: in January i = 30 gives day 31 and i = 31 starts again at
    // day 1. Taking the real length keeps dates such as 30 February out.
    const int days = QDate(year, month, 1).daysInMonth();
    bench::add_visits(visits, [&](qint64 i) {
        // Fees run from 500 to 10,250; payments are 0 for every third visit and otherwise 500 to
        // 2,400. For i = 41 the fees are 750 and the payment 600. A payment cannot exceed the
        // fees, since i % 20 is at most i % 40 and is multiplied by less.
        return WorkDone{.patient_id = ids[std::size_t(i) % ids.size()],
                        .work_date = QStringLiteral("%1-%2-%3")
                                         .arg(year)
                                         .arg(month, 2, 10, QLatin1Char('0'))
                                         .arg(1 + i % days, 2, 10, QLatin1Char('0')),
                        .work_time = QStringLiteral("%1:%2")
                                         .arg(9 + i % 10, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0')),
                        .notes = notes[i % notes.size()],
                        .fees = 500 + (i % 40) * 250,
                        .paid = i % 3 == 0 ? 0 : 500 + (i % 20) * 100,
                        .payment_mode = modes[i % modes.size()]};
    });
}

// One entry per run and figure, in milliseconds. `plain` stays empty unless bench_month is asked
// for the reference, and its median is then not taken.
struct Figures {
    std::vector<double> query, compose, click, shown, longest, plain;
};

// One "Generate Report": the query and the HTML on the GUI thread, then the
// browser until it shows the report laid out and painted.
void bench_month(int visits, int year, int month, int runs, bool with_plain) {
    Figures f;
    QString html;
    for (int run = 0; run < runs; ++run) {
        QTextBrowser browser;
        browser.resize(VIEW_WIDTH, VIEW_HEIGHT);
        browser.show();
        // Handles the events of showing the empty browser before the timer starts, so that they
        // are not charged to the report.
        QCoreApplication::processEvents();
        bench::GuiSteps gui;
        QElapsedTimer shown;
        // Started before the click, so the "shown" time already contains the query, the composing
        // and the click; the figures overlap and must not be added up.
        shown.start();
        f.click.push_back(gui.step([&] {
            QElapsedTimer t;
            t.start();
            const Rows rows = database::get_monthly_workdone(year, month);
            f.query.push_back(ms(t));
            t.restart();
            // MONTHS is indexed from 0 while `month` counts from 1: March, 3, reads entry 2.
            html = ReportDialog::_render_monthly(year, ReportDialog::MONTHS.at(month - 1), rows,
                                                 QStringLiteral("Dr. Niran Kodali"));
            f.compose.push_back(ms(t));
            report_view::show_html(&browser, html);
        }));
        // The click returns before the report need be ready, so the event loop is turned until it
        // is. The forced repaint afterwards puts the painting inside the measured time instead of
        // leaving it to some later event.
        gui.pump_until([&] { return report_view::is_current(&browser); });
        gui.step([&] { browser.viewport()->repaint(); });
        f.shown.push_back(ms(shown));
        f.longest.push_back(gui.longest());
    }
    if (with_plain) {
        for (int run = 0; run < runs; ++run) {
            QTextBrowser browser;
            browser.resize(VIEW_WIDTH, VIEW_HEIGHT);
            browser.show();
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            // Unlike the steps above, parsing, layout and painting follow each other here without
            // a return to the caller, so the whole time counts as a single step.
            browser.setHtml(html);
            browser.document()
                ->documentLayout()
                ->documentSize();  // the whole table, as the first paint needs
            QCoreApplication::processEvents();
            browser.viewport()->repaint();
            f.plain.push_back(ms(t));
        }
    }
    std::printf(
        "%6d visits: query %5.1f ms, compose %5.1f ms, click %5.1f ms; shown after %7.1f ms, longest GUI "
        "step %5.1f ms",
        visits, median(f.query), median(f.compose), median(f.click), median(f.shown), median(f.longest));
    if (with_plain) std::printf(" | plain setHtml: one step of %7.1f ms", median(f.plain));
    std::printf("\n");
}

// The first layout is waited for before `gui` exists, so the figures hold only the work caused by
// the resize and, after the reset, by scrolling.
void bench_resize(int year, int month) {
    const Rows rows = database::get_monthly_workdone(year, month);
    const QString html = ReportDialog::_render_monthly(year, ReportDialog::MONTHS.at(month - 1), rows, {});
    QTextBrowser browser;
    browser.resize(VIEW_WIDTH, VIEW_HEIGHT);
    browser.show();
    report_view::show_html(&browser, html);
    report_view::wait_until_current(&browser, 120000);
    bench::GuiSteps gui;
    const double settled = [&] {
        QElapsedTimer t;
        t.start();
        // Going from 800 to 640 pixels changes where the text wraps, so the finished layout cannot
        // simply be kept. A change of height alone would not force this.
        gui.step([&] { browser.resize(VIEW_WIDTH - 160, VIEW_HEIGHT); });
        gui.pump_until([&] { return report_view::is_current(&browser); });
        return ms(t);
    }();
    std::printf("  resize of a %zu-visit report: relaid out after %.1f ms, longest GUI step %.1f ms\n",
                rows.size(), settled, gui.longest());
    // Clears the resize steps, so that the longest step printed for scrolling is one of scrolling.
    gui.reset();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) {
        // Multiplies before dividing, as i / 20 alone would be 0 in integers: with a maximum of
        // 10,000 the steps go to 0, 500, 1,000 and on to 9,500. The maximum is read anew each
        // time, in case the document's height changes.
        gui.step(
            [&] { browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum() * i / 20); });
        gui.step([&] { browser.viewport()->repaint(); });
    }
    std::printf("  scrolling it: 20 scroll-and-paint steps in %.1f ms, longest %.1f ms\n", ms(t),
                gui.longest());
}

// Prints from a browser that is neither shown nor waited for, so the print call cannot count on a
// layout finished beforehand.
void bench_print_month(int year, int month, const QString& pdf) {
    const Rows rows = database::get_monthly_workdone(year, month);
    QTextBrowser browser;
    report_view::show_html(&browser,
                           ReportDialog::_render_monthly(year, ReportDialog::MONTHS.at(month - 1), rows, {}));
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    // The printer is handed over with std::move, so `printer` is empty after this line and must
    // not be used again. Only the call itself is timed here, as that is how long the GUI thread is
    // held.
    const double gui = bench::timed([&] { report_view::print(&browser, std::move(printer)); }).ms;
    QElapsedTimer t;
    t.start();
    // The file's size is read only after this wait, since the worker may still be writing before
    // it. As `t` starts when the print call has returned, `gui` is added to get the time from the
    // start: a 5 ms call and 200 ms of waiting print as 205 ms.
    report_view::wait_for_printing(&browser);
    std::printf(
        "  print of a %zu-visit report: GUI step %.1f ms, pages written by the worker after %.1f ms "
        "(%lld bytes)\n",
        rows.size(), gui, ms(t) + gui, QFile(pdf).size());
}

// Same measurement as bench_print_month, but through the dialog's own print path. It waits for the
// worker before returning, so the caller may delete the dialog straight afterwards.
void bench_print(ReportDialog& dialog, const QString& pdf) {
    // Has to come before _print_report: the target file is named in advance because nobody is
    // there to choose one while the step is timed.
    dialogs::testing::queue_print_to_file(pdf);
    const double gui = bench::timed([&] { dialog._print_report(dialog.monthly_browser); }).ms;
    QElapsedTimer t;
    t.start();
    report_view::wait_for_printing(dialog.monthly_browser);
    std::printf(
        "  print of the monthly report: GUI step %.1f ms, pages written by the worker after %.1f ms (%lld "
        "bytes)\n",
        gui, ms(t) + gui, QFile(pdf).size());
}

// Opens the dialog as the menu does and turns to the monthly tab, at once
// (`wait_ms` 0) or after a while.
void bench_open_dialog(int runs, int wait_ms, const QString& pdf) {
    std::vector<double> opened, longest_steps, monthly_ready;
    for (int run = 0; run < runs; ++run) {
        // One set of steps covers opening, the idle time and the change of tab, so the longest
        // step reported may come from any of them.
        bench::GuiSteps gui;
        QElapsedTimer t;
        t.start();
        ReportDialog* dialog = nullptr;
        const double built = gui.step([&] { dialog = new ReportDialog; });
        const double shown = gui.step([&] { dialog->show(); });
        gui.pump_until([&] { return report_view::is_current(dialog->daily_browser); });
        gui.step([&] { dialog->daily_browser->viewport()->repaint(); });
        opened.push_back(ms(t));
        QElapsedTimer idle;
        idle.start();
        // Turns the event loop instead of sleeping, so that work the dialog has waiting for the
        // GUI thread can go on as it would for a user who pauses. With `wait_ms` 0 the condition
        // holds at once.
        gui.pump_until([&] { return idle.elapsed() >= wait_ms; });
        QElapsedTimer turn;
        // A separate timer, started after the idle time, so that the pause is not counted in how
        // long the monthly report takes to appear.
        turn.start();
        gui.step([&] { dialog->findChild<QTabWidget*>()->setCurrentIndex(1); });
        gui.pump_until([&] { return report_view::is_current(dialog->monthly_browser); });
        gui.step([&] { dialog->monthly_browser->viewport()->repaint(); });
        monthly_ready.push_back(ms(turn));
        longest_steps.push_back(gui.longest());
        if (run == 0) std::printf("  (first run: constructor %.1f ms, show %.1f ms)\n", built, shown);
        // Printing is done once, on the last run and after its figures are stored, so it cannot
        // affect them. An empty `pdf` means no printing.
        if (run == runs - 1 && !pdf.isEmpty()) bench_print(*dialog, pdf);
        delete dialog;
        QCoreApplication::processEvents();
    }
    // The string behind qPrintable is a temporary that lives until this printf call ends. Keeping
    // the pointer in a variable before the call would leave it pointing at freed text.
    std::printf(
        "dialog on a month of 1,000 visits, monthly tab opened %s: open with the daily report painted "
        "%.1f ms; monthly report painted %.1f ms after the tab was opened; longest GUI step %.1f ms\n",
        wait_ms == 0 ? "at once" : qPrintable(QStringLiteral("after %1 ms").arg(wait_ms)), median(opened),
        median(monthly_ready), median(longest_steps));
}

// Ten years of a busy clinic: `visits` visits spread evenly over the 3,652
// days that end today, among `patients` patients.
void seed_register(int visits, int patients) {
    bench::add_patients(patients, [](qint64 i) {
        return Patient{.name = QStringLiteral("Patient %1 Rao").arg(i),
                       .mobile = QStringLiteral("98%1").arg(i, 8, 10, QLatin1Char('0'))};
    });
    // 3,651 days back plus today makes the 3,652 days. The register moves with the calendar, so
    // the dialog's current day and month have visits whenever this is run.
    const QDate first = QDate::currentDate().addDays(-3651);
    // Scaling i by 3652 / visits spreads the dates in rising order: of 1,000,000 visits, i = 273
    // still falls on the first day, i = 274 on the second and i = 999,999 on today. The product
    // exceeds 32 bits, so i has to stay a qint64.
    bench::add_visits(visits, [&](qint64 i) {
        return WorkDone{.patient_id = 1 + i % patients,
                        .work_date = first.addDays(i * 3652 / visits).toString(QStringLiteral("yyyy-MM-dd")),
                        .work_time = QStringLiteral("%1:%2")
                                         .arg(9 + i % 10, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0')),
                        .notes = i % 2 ? QStringLiteral("Scaling and polishing")
                                       : QStringLiteral("RCT 36, second sitting"),
                        .fees = 500 + (i % 40) * 250,
                        .paid = i % 3 == 0 ? 0 : 500 + (i % 20) * 100,
                        .payment_mode = i % 2 ? QStringLiteral("Cash") : QStringLiteral("UPI")};
    });
}

// Looks only below the browser's parent widget, so that the button found belongs to the same tab
// as the browser. The text must equal the button's label exactly; otherwise the result is null,
// and generate_on uses it directly.
QPushButton* generate_button(QTextBrowser* browser) {
    for (QPushButton* b : browser->parentWidget()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Generate Report")) return b;
    return nullptr;
}

// Presses the browser's "Generate Report" after `choose` and pumps until the
// report is painted; returns the time until then. Its steps are timed in `gui`.
double generate_on(bench::GuiSteps& gui, QTextBrowser* browser, const std::function<void()>& choose) {
    QElapsedTimer t;
    t.start();
    // Setting the inputs and clicking form one step, so anything the dialog does in response to a
    // changed date or month is timed together with the click.
    gui.step([&] {
        choose();
        generate_button(browser)->click();
    });
    // Counts on is_current being false from the click until the new report is in place; if it
    // still held for the old report, the wait would end at once.
    gui.pump_until([&] { return report_view::is_current(browser); });
    gui.step([&] { browser->viewport()->repaint(); });
    return ms(t);
}

// Needs `runs` of at least 1 for the medians and maxima. The folder is set before the
// configuration and the database are touched, so that both belong to the temporary folder, which
// is removed on return.
void bench_register(int runs) {
    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    config::set_value("doctor_name", "Dr. Niran Kodali");
    database::init_db();
    QElapsedTimer seeding;
    seeding.start();
    seed_register(1000000, 20000);
    std::printf("register of 1,000,000 visits over ten years seeded in %lld ms\n", seeding.elapsed());

    const QDate today = QDate::currentDate();
    std::vector<double> daily_query, monthly_query;
    // Times the two queries without the dialog, as a yardstick for the GUI steps further down. The
    // row counts are printed once, since they are the same in each run.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const std::size_t day =
            database::get_daily_workdone(today.toString(QStringLiteral("yyyy-MM-dd"))).size();
        daily_query.push_back(ms(t));
        t.restart();
        const std::size_t month = database::get_monthly_workdone(today.year(), today.month()).size();
        monthly_query.push_back(ms(t));
        if (run == 0) std::printf("  today %zu visits, this month %zu visits\n", day, month);
    }
    std::printf("  the queries alone (what the GUI thread ran before): daily %.1f ms, monthly %.1f ms\n",
                median(daily_query), median(monthly_query));

    std::vector<double> built, shown, pumped, opened, open_longest, daily_shown, daily_longest, monthly_shown,
        monthly_longest, open_cpu, daily_cpu, monthly_cpu;
    for (int run = 0; run < runs; ++run) {
        // Kept apart so that the constructor and show can be told from the event-loop turns that
        // follow. The longest step of the whole opening is the larger of the two: 12 ms in `open`
        // and 7 ms in `turns` give 12 ms.
        bench::GuiSteps open, turns;
        QElapsedTimer t;
        t.start();
        ReportDialog* dialog = nullptr;
        built.push_back(open.step([&] { dialog = new ReportDialog; }));
        shown.push_back(open.step([&] { dialog->show(); }));
        const auto both_ready = [&] {
            return report_view::is_current(dialog->daily_browser) &&
                   report_view::is_current(dialog->monthly_browser);
        };
        // Waits for the monthly report too, although its tab has not been opened yet, so its
        // preparation falls into the opening and does not disturb the daily measurement below.
        turns.pump_until(both_ready);
        turns.step([&] { dialog->daily_browser->viewport()->repaint(); });
        pumped.push_back(turns.longest());
        opened.push_back(ms(t));
        open_longest.push_back(std::max(open.longest(), turns.longest()));
        open_cpu.push_back(std::max(open.longest_cpu(), turns.longest_cpu()));

        bench::GuiSteps daily;
        // A week back is a different day from the one the dialog opened on, so the report has to
        // be made from other rows.
        daily_shown.push_back(generate_on(daily, dialog->daily_browser,
                                          [&] { dialog->daily_date->setDate(today.addDays(-7)); }));
        daily_longest.push_back(daily.longest());
        daily_cpu.push_back(daily.longest_cpu());

        // Turning to the tab and any new layout this brings are finished before the `monthly`
        // steps begin, so they are not charged to "Generate Report".
        dialog->findChild<QTabWidget*>()->setCurrentIndex(1);
        report_view::wait_until_current(dialog->monthly_browser, 120000);
        // Month and year both come from this one date, so the turn of the year works out: from
        // January 2026 it gives combo index 11 and year 2025.
        const QDate last_month = today.addMonths(-1);
        bench::GuiSteps monthly;
        monthly_shown.push_back(generate_on(monthly, dialog->monthly_browser, [&] {
            dialog->month_combo->setCurrentIndex(last_month.month() - 1);
            dialog->year_spin->setValue(last_month.year());
        }));
        monthly_longest.push_back(monthly.longest());
        monthly_cpu.push_back(monthly.longest_cpu());
        delete dialog;
        // Lets background jobs end before the next run is timed and, after the last run, before
        // the temporary folder with the database goes away.
        report_view::wait_for_jobs();
        QCoreApplication::processEvents();
    }
    // The largest value over the runs, shown beside the median because one slow step can be felt
    // even when the typical one is short. It dereferences the result, so the list must not be
    // empty.
    const auto most = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("  opening: constructor %.1f ms, show %.1f ms, then event-loop turns of at most %.1f ms\n",
                median(built), median(shown), median(pumped));
    // Wall clock time includes moments when the GUI thread was ready but other threads had the
    // processor; processor time leaves those out. A large gap between them points to a busy
    // machine and not to work in the step.
    std::printf(
        "  longest GUI step, wall clock median (max of runs) | GUI thread's processor time median (max):\n");
    std::printf("  open (both reports ready after %.1f ms): %.1f (%.1f) | %.1f (%.1f) ms\n", median(opened),
                median(open_longest), most(open_longest), median(open_cpu), most(open_cpu));
    std::printf("  Generate daily (painted after %.1f ms): %.1f (%.1f) | %.1f (%.1f) ms\n",
                median(daily_shown), median(daily_longest), most(daily_longest), median(daily_cpu),
                most(daily_cpu));
    std::printf("  Generate monthly (painted after %.1f ms): %.1f (%.1f) | %.1f (%.1f) ms\n",
                median(monthly_shown), median(monthly_longest), most(monthly_longest), median(monthly_cpu),
                most(monthly_cpu));
    config::_reset_for_tests();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which reads it to choose the platform
    // plugin. A value already in the environment is kept, so the benchmark can also run on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(STYLESHEET);
    // atoi gives 0 for text that is not a number, and the lower bound turns this into one run, as
    // the benchmarks need at least one value for their medians.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    dialogs::testing::enable();
    if (argc > 2 && QByteArray(argv[2]) == "register") {
        bench_register(runs);
        std::printf("peak memory %.1f MiB\n", bench::peak_mib());
        paths::set_executable_dir_for_tests(QString());
        return 0;
    }

    QTemporaryDir dir;
    paths::set_executable_dir_for_tests(dir.path());
    config::_reset_for_tests();
    config::set_value("doctor_name", "Dr. Niran Kodali");
    database::init_db();

    const QDate today = QDate::currentDate();
    QElapsedTimer seeding;
    seeding.start();
    // Each size has a month of its own, so a monthly query returns exactly that many visits while
    // the others stay in the table. The current month is filled as well because that is what the
    // dialog opens on.
    seed_month(2020, 1, 1000, 400);
    seed_month(2020, 2, 3000, 800);
    seed_month(2020, 3, 10000, 1500);
    seed_month(today.year(), today.month(), 1000, 400);
    std::printf("seeded in %lld ms; %d runs each, medians; browser %dx%d; %d cores\n", seeding.elapsed(),
                runs, VIEW_WIDTH, VIEW_HEIGHT, QThread::idealThreadCount());

    const bool dialog_only = argc > 2 && QByteArray(argv[2]) == "dialog";
    if (!dialog_only) {
        bench_month(1000, 2020, 1, runs, true);
        bench_month(3000, 2020, 2, runs, true);
        bench_month(10000, 2020, 3, runs, true);
        bench_resize(2020, 3);
        bench_print_month(2020, 3, dir.filePath(QStringLiteral("long.pdf")));
    }
    // The first call turns to the monthly tab while its report may still be in preparation, the
    // second after a pause of 1.5 seconds. Only the second prints.
    bench_open_dialog(runs, 0, QString());
    bench_open_dialog(runs, 1500, dir.filePath(QStringLiteral("month.pdf")));

    std::printf("peak memory %.1f MiB\n", bench::peak_mib());
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
