/*
 * Checks how workdone reports are generated, shown, printed and replaced. Static render functions
 * turn rows into HTML; report_view lays it out on worker threads and the GUI thread puts the
 * result into a text browser. The tests therefore wait for the browser before reading it, for
 * printing before opening a PDF, and for the jobs plus one pass of events before concluding that a
 * late result changed nothing. Tests on the fixture drive the dialog over a database with two
 * visits, while the plain ones give report_view their own HTML. Failures are read from the
 * recorded message boxes.
 */
#include "core/config.h"
#include "core/dates.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/report_rows.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"
#include "ui/styles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <memory>

using report_rows::daily_row;
using report_rows::monthly_row;

namespace {

qint64 add_patient(const QString& name) {
    return database::save_patient(Patient{.name = name});
}

void add_visit(qint64 patient, const QString& date, const QString& time, const QString& notes, qint64 fees,
               qint64 paid, const QString& mode = QStringLiteral("Cash")) {
    database::save_workdone(WorkDone{.patient_id = patient,
                                     .work_date = date,
                                     .work_time = time,
                                     .notes = notes,
                                     .fees = fees,
                                     .paid = paid,
                                     .payment_mode = mode});
}

// Returns -1 for a file that is missing or is not a PDF, so neither can pass for a page count.
// Pages are counted by their type entries: "/Type /Page" followed by a line break counts, while
// "/Type /Pages", the node that groups them, is shut out by [^s]. Latin-1 maps each byte to one
// character, so binary parts of the file cannot upset the decoding.
int pdf_pages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF")) return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(bytes).count(page));
}

// Looks through the whole tree below root. Passing the dialog gives the buttons of its four tabs
// together; passing a browser's parent narrows the search to that report's own tab.
QList<QPushButton*> buttons_named(QWidget* root, const QString& text) {
    QList<QPushButton*> out;
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) out << b;
    return out;
}

// The database file becomes a folder, so every connection fails.
// Leaves a database that every query fails on: a folder where the file was,
// or on the server a database without the visits.
void break_database(const TempEnv& env) {
    if (test_server::running_on_server()) {
        database::with_session([](database::Session& s) { s.exec_raw("DROP TABLE workdone CASCADE"); });
        return;
    }
    const QString db = env.path(QStringLiteral("tuskvale.db"));
    // The write-ahead log and shared memory files belong to the database and go with it. The main
    // file has to be gone before mkpath, which cannot make a folder where a file stands.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(db + suffix);
    // A failed assertion returns from this helper alone; the test that called it carries on.
    ASSERT_TRUE(QDir().mkpath(db));
}

// Stores one visit today and one 40 days ago. No month has more than 31 days, so the older visit
// is never in the current month, and a report for today or this month must show "Scaling" without
// "Old visit". The ampersand in the patient's name has to come through the HTML escaping intact.
class ReportDialogTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        config::set_value("doctor_name", "Dr. Niran Kodali");
        today = QDate::currentDate();
        const qint64 asha = add_patient(QStringLiteral("Asha & Co"));
        add_visit(asha, dates::to_iso(today), QStringLiteral("09:30"), QStringLiteral("Scaling"), 800, 500);
        add_visit(asha, dates::to_iso(today.addDays(-40)), QStringLiteral("10:00"),
                  QStringLiteral("Old visit"), 300, 300);
    }
    // A dialog closed at once leaves its reports to be made; they end before the folder goes.
    void TearDown() override {
        report_view::wait_for_jobs();
        // Finished jobs hand their results back through the event loop, so these are delivered
        // while the database is still there.
        QApplication::processEvents();
        DbTest::TearDown();
    }
    QDate today;
};

}  // namespace

TEST_F(ReportDialogTest, ControlsStartOnTodayAndThisMonth) {
    ReportDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Reports"));
    EXPECT_EQ(d.minimumSize(), QSize(820, 620));
    auto* tabs = d.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Daily WorkDone"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Monthly Workdone"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Day-End Cash-Up"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Balances Due"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(tabs->widget(0)->isAncestorOf(d.daily_browser));
    EXPECT_TRUE(tabs->widget(1)->isAncestorOf(d.monthly_browser));

    EXPECT_EQ(d.daily_date->date(), today);
    EXPECT_EQ(d.daily_date->displayFormat(), QStringLiteral("dd-MM-yyyy"));
    EXPECT_TRUE(d.daily_date->calendarPopup());
    QStringList months;
    for (int i = 0; i < d.month_combo->count(); ++i) months << d.month_combo->itemText(i);
    EXPECT_EQ(months, ReportDialog::MONTHS);
    EXPECT_EQ(ReportDialog::MONTHS.size(), 12);
    EXPECT_EQ(ReportDialog::MONTHS.first(), QStringLiteral("January"));
    // The combo box counts from 0 and QDate from 1: March is month 3 and index 2.
    EXPECT_EQ(d.month_combo->currentIndex(), today.month() - 1);
    EXPECT_EQ(d.year_spin->minimum(), 2000);
    EXPECT_EQ(d.year_spin->maximum(), 2100);
    EXPECT_EQ(d.year_spin->value(), today.year());
    d.year_spin->setValue(2100);
    EXPECT_EQ(d.year_spin->text(), QStringLiteral("2100"));
    // A spin box pulls a value outside its range to the nearest bound, so 1999 ends up as 2000.
    d.year_spin->setValue(1999);
    EXPECT_EQ(d.year_spin->value(), 2000);

    const auto generate = buttons_named(&d, QStringLiteral("Generate Report"));
    ASSERT_EQ(generate.size(), 4);
    for (QPushButton* b : generate) EXPECT_EQ(b->objectName(), QStringLiteral("btn_primary"));
    EXPECT_EQ(buttons_named(&d, QStringLiteral("Print")).size(), 4);
    const auto close = buttons_named(&d, QStringLiteral("Close"));
    ASSERT_EQ(close.size(), 1);
    EXPECT_EQ(close.first()->maximumWidth(), 100);
    close.first()->click();
    // Close counts as accepting the dialog, not as rejecting it.
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(ReportDialogTest, BothReportsAreGeneratedWhenTheDialogIsBuilt) {
    ReportDialog d;
    ASSERT_TRUE(report_view::wait_until_current(d.daily_browser));
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    // The expected HTML comes from the same queries and render functions that the dialog has at
    // hand. This checks which day, month and doctor the dialog passes on, not the wording of the
    // report itself.
    EXPECT_EQ(report_view::html_of(d.daily_browser),
              ReportDialog::_render_daily(dates::to_dmy(today),
                                          database::get_daily_workdone(dates::to_iso(today))));
    EXPECT_EQ(report_view::html_of(d.monthly_browser),
              ReportDialog::_render_monthly(today.year(), ReportDialog::MONTHS.at(today.month() - 1),
                                            database::get_monthly_workdone(today.year(), today.month()),
                                            QStringLiteral("Dr. Niran Kodali")));
    // The plain text is what the user reads, so the name must show a bare ampersand here and not
    // its HTML entity.
    EXPECT_TRUE(d.daily_browser->toPlainText().contains(QStringLiteral("Asha & Co")));
    EXPECT_TRUE(d.monthly_browser->toPlainText().contains(QStringLiteral("Workdone By Dr. Niran Kodali")));
}

TEST_F(ReportDialogTest, OnlyGenerateChangesAReport) {
    ReportDialog d;
    ASSERT_TRUE(report_view::wait_until_current(d.daily_browser));
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    const QString daily = report_view::html_of(d.daily_browser);
    const QString monthly = report_view::html_of(d.monthly_browser);
    const QDate old = today.addDays(-40);
    d.daily_date->setDate(old);
    d.month_combo->setCurrentIndex(old.month() - 1);
    d.year_spin->setValue(old.year());
    config::set_value("doctor_name", "Dr. New");
    // Gives a change handler that had wrongly started a new report the chance to act before the
    // comparison.
    QApplication::processEvents();
    EXPECT_EQ(report_view::html_of(d.daily_browser), daily);
    EXPECT_EQ(report_view::html_of(d.monthly_browser), monthly);

    // Until now the new date, month and doctor's name were merely set. The click is what makes the
    // report read them, so the changed name appears in the monthly heading along with the older
    // visit.
    buttons_named(d.daily_browser->parentWidget(), QStringLiteral("Generate Report"))[0]->click();
    buttons_named(d.monthly_browser->parentWidget(), QStringLiteral("Generate Report"))[0]->click();
    ASSERT_TRUE(report_view::wait_until_current(d.daily_browser));
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    EXPECT_TRUE(report_view::html_of(d.daily_browser).contains(QStringLiteral("Old visit")));
    EXPECT_TRUE(report_view::html_of(d.daily_browser).contains(QStringLiteral("<h3>") + dates::to_dmy(old)));
    const QString regenerated = report_view::html_of(d.monthly_browser);
    EXPECT_TRUE(regenerated.contains(QStringLiteral("Old visit")));
    EXPECT_TRUE(regenerated.contains(QStringLiteral("<b>Workdone By Dr. New</b>")));
    EXPECT_TRUE(d.monthly_browser->toPlainText().contains(QStringLiteral("Old visit")));
}

TEST_F(ReportDialogTest, DatabaseFailureEndsTheOpeningOrTheGeneration) {
    {
        // This dialog lives in a block of its own, so it is gone before another one is constructed
        // on the broken database.
        ReportDialog d;
        ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
        const QString shown = report_view::html_of(d.monthly_browser);
        // The daily report is read at the opening too: on the server it would fail as well.
        report_view::wait_for_jobs();
        break_database(env);
        buttons_named(d.monthly_browser->parentWidget(), QStringLiteral("Generate Report"))[0]->click();
        // The wait also ends when the query has failed: the browser then counts as current with
        // its previous report, which must be unchanged after the single error message.
        ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
        ASSERT_EQ(dialogs::testing::shown().size(), 1u);
        EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(report_view::html_of(d.monthly_browser), shown);
    }
    // With the database still broken the exception leaves the constructor, so the caller gets no
    // dialog at all. Opening and regenerating thus fail in different ways: one throws, the other
    // shows a message.
    EXPECT_ANY_THROW(ReportDialog{});
}

TEST_F(ReportDialogTest, PrintsTheGeneratedReportToPdfAndCancelPrintsNothing) {
    ReportDialog d;
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    const QString cancelled = env.path(QStringLiteral("cancelled.pdf"));
    // The false stands for a cancelled print dialog. Waiting for printing all the same gives a job
    // started by mistake the time to write its file before the check.
    dialogs::testing::queue_print_to_file(cancelled, false);
    d._print_report(d.monthly_browser);
    report_view::wait_for_printing(d.monthly_browser);
    EXPECT_FALSE(QFile::exists(cancelled));

    const QString pdf = env.path(QStringLiteral("monthly.pdf"));
    dialogs::testing::queue_print_to_file(pdf);
    d._print_report(d.monthly_browser);
    report_view::wait_for_printing(d.monthly_browser);
    EXPECT_EQ(pdf_pages(pdf), 1);
}

TEST_F(ReportDialogTest, APrintThatCannotBeWrittenSaysSo) {
    ReportDialog d;
    // The folder does not exist, so the output file cannot be opened and the job itself fails.
    const QString pdf = env.path(QStringLiteral("no such folder/daily.pdf"));
    dialogs::testing::queue_print_to_file(pdf);
    d._print_report(d.daily_browser);
    report_view::wait_for_printing(d.daily_browser);
    EXPECT_TRUE(dialogs::testing::shown().empty());  // said on the GUI thread, once the job is handed back
    // qWaitFor runs the event loop, which the wait for printing above did not. That is when the
    // worker's failure reaches the GUI thread and becomes a message; five seconds is the limit,
    // not a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([] { return !dialogs::testing::shown().empty(); }, 5000));
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs::testing::shown()[0].text,
              QStringLiteral(
                  "The report could not be printed: the printer or the output file could not be opened."));
    EXPECT_FALSE(QFile::exists(pdf));
}

// Closing the dialog neither cuts a print off nor hides its failure.
TEST_F(ReportDialogTest, APrintGoesOnAndAFailureIsReportedAfterTheDialogClosed) {
    QWidget window;
    // Made on the heap so that it can be deleted in mid-test. Deleting it also takes it off its
    // parent's list of children, so the window does not delete it a second time.
    auto* d = new ReportDialog(&window);
    ASSERT_TRUE(report_view::wait_until_current(d->daily_browser));
    const QString pdf = env.path(QStringLiteral("daily.pdf"));
    dialogs::testing::queue_print_to_file(pdf);
    d->_print_report(d->daily_browser);
    // The two prints are queued in the order in which they are asked for: the first gets a path
    // that can be written, the second one that cannot.
    dialogs::testing::queue_print_to_file(env.path(QStringLiteral("no such folder/daily.pdf")));
    d->_print_report(d->daily_browser);
    delete d;  // before either job has been handed back

    ASSERT_TRUE(QTest::qWaitFor([] { return !dialogs::testing::shown().empty(); }, 10000));
    // The failure may arrive before the good print has finished. After this wait its PDF is
    // complete, and a surplus message would have been delivered as well.
    report_view::wait_for_jobs();
    QApplication::processEvents();
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs::testing::shown()[0].text,
              QStringLiteral(
                  "The report could not be printed: the printer or the output file could not be opened."));
    // The dialog is gone by now, so the message has to belong to the window that was its parent.
    EXPECT_EQ(dialogs::testing::shown()[0].parent, &window);
    EXPECT_EQ(pdf_pages(pdf), 1);
}

// A later "Generate Report" wins over an earlier one whose query is still running.
TEST_F(ReportDialogTest, TheLastReportAskedForWins) {
    ReportDialog d;
    const QDate old = today.addDays(-40);
    d.month_combo->setCurrentIndex(old.month() - 1);
    d.year_spin->setValue(old.year());
    d._gen_monthly();
    // A daily report is asked for between the two monthly ones. It must neither be dropped by the
    // later monthly request nor count as the newer report for the monthly browser: each browser
    // keeps its own order.
    d._gen_daily();
    d.month_combo->setCurrentIndex(today.month() - 1);
    d.year_spin->setValue(today.year());
    d._gen_monthly();
    ASSERT_TRUE(report_view::wait_until_current(d.monthly_browser));
    ASSERT_TRUE(report_view::wait_until_current(d.daily_browser));
    // The first monthly query may outlast the second. Letting the jobs run out and their results
    // be delivered gives it the chance to overwrite the newer report before the text is checked.
    report_view::wait_for_jobs();
    QApplication::processEvents();
    EXPECT_TRUE(report_view::html_of(d.monthly_browser).contains(QStringLiteral("Scaling")));
    EXPECT_FALSE(report_view::html_of(d.monthly_browser).contains(QStringLiteral("Old visit")));
}

TEST(ReportView, AReportStillBeingMadeIsDroppedWhenALaterOneIsAskedFor) {
    const QString early = ReportDialog::_render_daily(
        QStringLiteral("01-01-2024"), {daily_row(QStringLiteral("09:00"), QStringLiteral("Early"), {}, 5)});
    const QString later = ReportDialog::_render_daily(
        QStringLiteral("02-01-2024"), {daily_row(QStringLiteral("09:00"), QStringLiteral("Later"), {}, 5)});
    QTextBrowser browser;
    browser.resize(500, 300);
    browser.show();
    // The early report's query goes on until the later report is on screen.
    QSemaphore go;
    // A failed assertion returns from the test early, and the worker would then wait in acquire
    // for ever. The destructor releases it on that path too; on the normal path it adds a second
    // release, which a semaphore merely counts.
    struct Release {
        QSemaphore& go;
        ~Release() { go.release(); }  // never leave a worker waiting
    } release{go};
    report_view::generate(&browser, [&go, early] {
        go.acquire();
        return early;
    });
    // This job has to run while the first one is still held at the semaphore. If the two had to
    // take turns, the wait below could not succeed.
    report_view::generate(&browser, [later] { return later; });
    ASSERT_TRUE(report_view::wait_until_current(&browser));
    EXPECT_EQ(report_view::html_of(&browser), later);

    // Now the early report finishes last. Its result must be thrown away, so the browser still
    // holds the later one after the jobs and events are through.
    go.release();
    report_view::wait_for_jobs();
    QApplication::processEvents();
    ASSERT_TRUE(report_view::wait_until_current(&browser));
    EXPECT_EQ(report_view::html_of(&browser), later);
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Later")));
}

TEST(ReportView, TheLastReportGivenWinsEvenIfTheBrowserGoesAway) {
    Rows rows;
    // With 300 rows this report takes far more laying out than the single-row one, so it is likely
    // to finish second although it was given first.
    for (int i = 0; i < 300; ++i)
        rows.push_back(
            monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Early %1").arg(i), {}, 1, 1, {}));
    const QString long_report = ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, {});
    const QString short_report = ReportDialog::_render_daily(
        QStringLiteral("01-01-2024"), {daily_row(QStringLiteral("09:00"), QStringLiteral("Later"), {}, 5)});
    auto browser = std::make_unique<QTextBrowser>();
    browser->resize(500, 300);
    browser->show();
    report_view::show_html(browser.get(), long_report);
    report_view::show_html(browser.get(), short_report);
    ASSERT_TRUE(report_view::wait_until_current(browser.get()));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Later")));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("Early")));
    // The short report fits into a height of 300 pixels. A visible scroll bar would be left over
    // from the layout of the long one.
    EXPECT_FALSE(browser->verticalScrollBar()->isVisible());

    // Closed while its report is still being built and laid out.
    report_view::show_html(browser.get(), long_report);
    QApplication::processEvents();
    // The browser is destroyed while work for it may be under way. No expectation follows: the
    // test passes if the jobs and the results they post get by without touching the deleted
    // widget.
    browser.reset();
    report_view::wait_for_jobs();
    QApplication::processEvents();
}

// Pixel sizes are screen pixels: printed at the printer's resolution the
// report keeps its proportions, so a long month runs over several pages.
TEST(ReportView, PrintsAtTheSizeItShows) {
    Rows rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-05"), QStringLiteral("Patient %1").arg(i),
                                   QStringLiteral("Scaling"), 500, 500, QStringLiteral("Cash")));
    QTemporaryDir dir;
    QTextBrowser browser;
    // Printing is asked for straight after the HTML is given, without waiting for the browser, so
    // it has to use the newest report and not the one from the previous call. The printer is set
    // up fully before it is moved, since print takes it over. The pages are counted after the wait
    // because the file is written by a job.
    const auto pages_of = [&](const QString& html, const QString& name) {
        report_view::show_html(&browser, html);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(name));
        report_view::print(&browser, std::move(printer));
        report_view::wait_for_printing(&browser);
        return pdf_pages(dir.filePath(name));
    };
    EXPECT_EQ(pages_of(ReportDialog::_render_monthly(2024, QStringLiteral("March"), {}, {}), "empty.pdf"), 1);
    // The exact number of pages depends on the fonts and the paper size, so a lower bound is
    // checked. If screen pixels were taken as printer dots, 60 rows would shrink enough to fit on
    // one page.
    EXPECT_GE(pages_of(ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, {}), "long.pdf"),
              2);
}

TEST_F(ReportDialogTest, ReportsMenuOpensTheDialogOrShowsWhyItCannot) {
    MainWindow w;
    QAction* open = nullptr;
    // Looks one level below the menu bar; each entry there must have a menu, as its actions are
    // read without a check.
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == QStringLiteral("Daily / Monthly Workdone\u2026")) open = a;
    ASSERT_NE(open, nullptr);
    int opened = 0;
    dialogs::testing::set_dialog_handler([&](QDialog& d) {
        ++opened;
        EXPECT_NE(dynamic_cast<ReportDialog*>(&d), nullptr);
        EXPECT_EQ(d.parentWidget(), &w);
        return int(QDialog::Accepted);
    });
    open->trigger();
    EXPECT_EQ(opened, 1);
    // The dialog's first report may still be read on a worker, whose connection would make
    // the database file again under break_database.
    report_view::wait_for_jobs();

    break_database(env);
    open->trigger();
    // The dialog's constructor throws on the broken database, so the handler is not reached and
    // the count stays at 1. The menu action has to catch the exception and show it as an error.
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(dialogs::testing::shown().size(), 1u);
    EXPECT_EQ(dialogs::testing::shown()[0].title, QStringLiteral("Error"));
}

// The browser draws a report laid out on a worker thread; it must look exactly
// as the same HTML given to a browser the ordinary way.
TEST(ReportView, ShowsWhatAPlainBrowserShows) {
    // The style sheet belongs to the whole application and would carry over into later tests, so
    // the old one is kept and put back at the end.
    const QString previous_sheet = qApp->styleSheet();
    qApp->setStyleSheet(STYLESHEET);
    Rows rows;
    // The day runs from 01 to 28 and starts again: row 0 gives 01, row 27 gives 28, row 28 gives
    // 01 once more. Days stay valid in any month, and 60 rows are enough to need scrolling.
    for (int i = 0; i < 60; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("Patient & %1").arg(i),
                                   QStringLiteral("Scaling, polishing and a longer note %1").arg(i), 500 * i,
                                   250 * i, i % 2 ? QStringLiteral("UPI") : QStringLiteral("Cash")));
    const QString html =
        ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, QStringLiteral("Dr. K"));

    QTextBrowser plain;
    QTextBrowser ours;
    // Both get the same size before either has a document, so their lines wrap at the same width.
    for (QTextBrowser* b : {&plain, &ours}) {
        b->resize(700, 420);
        b->show();
    }
    plain.setHtml(html);
    report_view::show_html(&ours, html);
    // The plain browser lays out on this thread, so the wait is for the other one. The scroll
    // range and viewport size are compared before the pixels, which tells a wrong layout from
    // wrong drawing. A failed assertion leaves the lambda alone, so the style sheet is still
    // restored.
    const auto same = [&](const char* when) {
        ASSERT_TRUE(report_view::wait_until_current(&ours)) << when;
        QApplication::processEvents();
        EXPECT_EQ(plain.verticalScrollBar()->maximum(), ours.verticalScrollBar()->maximum()) << when;
        EXPECT_EQ(plain.viewport()->size(), ours.viewport()->size()) << when;
        EXPECT_TRUE(plain.viewport()->grab().toImage() == ours.viewport()->grab().toImage()) << when;
    };
    same("top");
    EXPECT_EQ(plain.toHtml(), ours.toHtml());
    for (QTextBrowser* b : {&plain, &ours})
        b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum() / 2);
    same("scrolled");
    for (QTextBrowser* b : {&plain, &ours}) b->selectAll();
    same("selected");
    // A new width breaks the lines elsewhere, so the report has to be laid out again. The
    // selection made before is kept and must still match.
    for (QTextBrowser* b : {&plain, &ours}) b->resize(480, 300);
    same("narrower");

    const QString few = ReportDialog::_render_daily(QStringLiteral("01-01-2024"), {});
    plain.setHtml(few);
    report_view::show_html(&ours, few);
    // Going from a long report to an empty one must also take away the scroll bar, which changes
    // the viewport's width.
    same("short");
    qApp->setStyleSheet(previous_sheet);
}

// The workers that lay reports out end when idle; the report they laid out is
// still drawn, scrolled and selected on the GUI thread afterwards.
TEST(ReportView, DrawsAfterTheWorkerThatLaidItOutHasEnded) {
    // Qt keeps its font cache per thread, so a layout made on a worker could depend on fonts that
    // go when that thread ends. The accented letters and symbols make the later drawing need a
    // wide range of glyphs.
    Rows rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(monthly_row(QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("Patient %1 \u00e9\u00df\u0142").arg(i),
                                   QStringLiteral("Scaling %1 ABCDEFGHIJKLMNOPQRSTUVWXYZ ~!@#$%^&*()").arg(i),
                                   500 * i, 250 * i, QStringLiteral("UPI")));
    const QString html = ReportDialog::_render_monthly(2024, QStringLiteral("March"), rows, {});
    QTextBrowser browser;
    browser.resize(700, 420);
    browser.show();
    report_view::show_html(&browser, html);
    ASSERT_TRUE(report_view::wait_until_current(&browser));
    report_view::wait_for_jobs();  // every report worker has ended now
    // The steps stand at 0, one third, two thirds and the full scroll range. Selecting at step 2
    // means that the last two pictures are drawn with the selection colours and the first two
    // without.
    for (int step = 0; step < 4; ++step) {
        browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum() * step / 3);
        if (step == 2) browser.selectAll();
        EXPECT_FALSE(browser.viewport()->grab().toImage().isNull());
    }
    browser.resize(520, 400);  // laid out again at the new width, then drawn
    ASSERT_TRUE(report_view::wait_until_current(&browser));
    report_view::wait_for_jobs();
    EXPECT_FALSE(browser.viewport()->grab().toImage().isNull());
    // Patient 199 is the last of the 200 rows, so finding it shows that the second layout still
    // holds the whole report.
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Patient 199")));
}
