// The money at the desk on screen: corrections logged from the patient file,
// the cash-up and balances tabs of the Reports dialog, and the Change Log dialog.
#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "ui/actions.h"
#include "ui/main_window.h"
#include "ui/screens/balances_table.h"
#include "ui/screens/change_log_dialog.h"
#include "ui/screens/patient_screen.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

using database::Session;

namespace {

// Works the patient file, the Reports dialog and the Change Log dialog over a seeded database,
// then compares the screen with what the store and the HTML renderers give. Visits come in through
// add_visit or raw SQL, and a test then edits cells or clicks buttons as a user would. Message
// boxes, dialogs and the printer are answered through dialogs::testing, so an answer has to be
// queued before the click that needs it. The reports and the log are filled while the event loop
// turns, which is why their tests wait before they look. The day is read once here, so seeded
// dates and expected texts agree.
const QDate today = QDate::currentDate();

// Runs the event loop until the condition holds; a failure is the test's.
#define WAIT_FOR(condition) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 30000)) << #condition

// Leaves the id unset, so the save makes a new visit; the value returned serves the tests as that
// visit's id. Time and notes are fixed, so visits differ just in patient, date, amounts and mode.
qint64 add_visit(qint64 patient, const QDate& date, qint64 fees, qint64 paid, const QString& mode) {
    return database::save_workdone(WorkDone{.patient_id = patient,
                                            .work_date = dates::to_iso(date),
                                            .work_time = QStringLiteral("10:00"),
                                            .notes = QStringLiteral("Scaling"),
                                            .fees = fees,
                                            .paid = paid,
                                            .payment_mode = mode});
}

// Reads in the order of writing: index 0 is the oldest line, and a new one is found at the end.
// The Change Log dialog shows the reverse order.
Rows log() {
    return database::with_session(
        [](Session& s) { return s.query("SELECT * FROM visit_changes ORDER BY id"); });
}

// Changes the database behind the screens' backs, to make a write or a read fail or to alter
// stored values in bulk. An open report has to be asked to read again before it shows such a
// change.
void exec(const char* sql) {
    database::with_session([&](Session& s) { s.exec_raw(sql); });
}

// Picks the messages titled "Error" out of all those shown so far. Nothing is cleared between
// calls, so a second failure in the same test makes the list two entries long.
QStringList errors() {
    QStringList out;
    for (const auto& m : dialogs::testing::shown())
        if (m.title == QStringLiteral("Error")) out << m.text;
    return out;
}

// The text pdftotext reads from a PDF, spaces and line breaks made single spaces.
QString pdf_text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Blocks for up to a minute, then tells a crash from a non-zero exit code. It uses ADD_FAILURE
    // because an ASSERT needs a void function; the test is marked failed and the text read so far
    // is still returned.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << "pdftotext failed: " << p.readAllStandardError().toStdString();
    // A phrase that the page layout breaks over two lines can still be found, since simplified()
    // turns the line break into one space.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Searches below the given widget alone. In the Reports dialog more than one tab has a "Generate
// Report" button, so callers pass the tab's page to get the right one. The text must match
// exactly; otherwise the result is null.
QPushButton* button_on(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Looks one level deep, at the entries of the menus on the menu bar and not at submenus. It takes
// for granted that what stands on the bar is a menu, since it uses menu() without a check.
QAction* menu_entry(MainWindow& w, const QString& text) {
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == text) return a;
    return nullptr;
}

// Gives the tests one stored patient, who gets OPD 0001. Her name holds angle brackets, so a
// table, tooltip or PDF that took it for markup would lose "<Rao>" and fail the comparison.
class MoneyScreens : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        asha = database::save_patient(
            Patient{.name = QStringLiteral("Asha <Rao>"), .mobile = QStringLiteral("98450")});
    }
    void TearDown() override {
        // Jobs begun by a report, the log or the balances may outlast the widget that asked for
        // them. Waiting here keeps them from running on into the next test.
        report_view::wait_for_jobs();
        change_log::wait_for_jobs();
        balances::wait_for_jobs();
    }
    qint64 asha = 0;
};

}  // namespace

// Setting a cell's text emits the table's change signal, so setText stands for a user's edit. The
// test first shows a correction stored together with its log line, then makes the log refuse its
// line and checks that the visit stays as it was, and at last deletes the visit with the log
// working again.
TEST_F(MoneyScreens, ACorrectionAtTheDeskIsLoggedOrNotStoredAtAll) {
    const qint64 visit = add_visit(asha, today.addDays(-7), 500, 300, QStringLiteral("Cash"));
    PatientScreen screen;
    screen.load_patient(asha);
    QTableWidget* t = screen.work_table;

    t->item(0, 4)->setText(QStringLiteral("200"));  // the signal runs the correction
    Rows lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text("field"), QStringLiteral("Paid"));
    EXPECT_EQ(lines[0].text("value_before"), QStringLiteral("300"));
    EXPECT_EQ(lines[0].text("value_after"), QStringLiteral("200"));
    t->item(0, 1)->setText(QStringLiteral("10:00"));  // typed as it was: nothing changes, nothing logged
    EXPECT_EQ(log().size(), 1u);

    // A log that cannot be written: an "Error", and neither the correction nor the deletion is stored.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON visit_changes BEGIN SELECT RAISE(ABORT, 'log refused'); END");
    // Column 4 is Paid, now 200 after the first correction. The trigger aborts the log's insert,
    // and the message must be the trigger's own text. The total under the table staying at 200
    // shows that the refused 0 was not counted.
    t->item(0, 4)->setText(QStringLiteral("0"));
    EXPECT_EQ(errors(), QStringList{"log refused"});
    EXPECT_EQ(screen.lbl_paid->text(), QStringLiteral("Paid: 200"));
    // The deletion acts on the current row, so a cell has to be current before the click. The
    // queued Yes answers the question whether to delete.
    t->setCurrentCell(0, 0);
    QPushButton* remove = button_on(&screen, QStringLiteral("Delete Selected Record"));
    dialogs::testing::queue_button(QMessageBox::Yes);
    remove->click();
    EXPECT_EQ(errors(), (QStringList{"log refused", "log refused"}));
    ASSERT_EQ(database::get_workdone(asha).size(), 1u);
    EXPECT_EQ(database::get_workdone(asha)[0].integer("paid"), 200);
    EXPECT_EQ(log().size(), 1u);

    // With the trigger gone the same button succeeds, which shows that the log's refusal alone had
    // stopped it. One more Yes is queued because the earlier one is used up.
    exec("DROP TRIGGER refuse");
    dialogs::testing::queue_button(QMessageBox::Yes);
    remove->click();
    EXPECT_TRUE(database::get_workdone(asha).empty());
    lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text("action"), QStringLiteral("deleted"));
    // The line still names the visit by its id after the visit's own row is gone, so a deletion
    // can be traced.
    EXPECT_EQ(lines[1].integer("workdone_id"), visit);
}

// An edit of one cell must not rewrite the row's other values in the screen's own form. The test
// compares whole rows before and after an edit of Paid, then edits a date and a fee to show that a
// value the user does change is converted.
TEST_F(MoneyScreens, EditingOneCellKeepsEveryOtherStoredValueByteForByte) {
    // Imported visits: dates in other forms, a null time, note and mode, a fee in a real number.
    database::with_session([&](Session& s) {
        // Written by SQL and not through save_workdone, so the odd forms reach the table just as
        // they stand. The three placeholders are the patient of the three visits.
        s.write(
            "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid, payment_mode)"
            " VALUES (?, '10-12-2026', NULL, NULL, NULL, 0, NULL), (?, '2026-12-10 18:30', '9:5', 'RCT', "
            "12.5, 0,"
            " 'Cash'), (?, ' 2026-12-11', '10:00', '', 300, 100, '')",
            {asha, asha, asha});
    });
    // The typeof columns catch what the values alone may hide, such as a null that became an empty
    // text or a real number that became an integer.
    const auto rows = [] {
        return database::with_session([](Session& s) {
            return s.query(
                "SELECT id, work_date, typeof(work_date) AS date_type, work_time, typeof(work_time) AS "
                "time_type,"
                " notes, typeof(notes) AS notes_type, fees, typeof(fees) AS fees_type, paid, payment_mode,"
                " typeof(payment_mode) AS mode_type FROM workdone ORDER BY id");
        });
    };
    const Rows before = rows();
    PatientScreen screen;
    screen.load_patient(asha);
    QTableWidget* t = screen.work_table;
    ASSERT_EQ(t->rowCount(), 3);
    // Finds a visit's row by the id kept in the first cell's UserRole, since the order on screen
    // need not be the order of ids. It is called afresh for each visit, so a reload after an edit
    // does no harm. Without a match it gives -1.
    const auto row_of = [&](qint64 id) {
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->data(Qt::UserRole).toLongLong() == id) return r;
        return -1;
    };
    // Paid goes from 0, 0 and 100 to 50, so each of the three edits is a real change and must log
    // exactly one line, for Paid and for nothing else.
    for (const Row& visit : before) t->item(row_of(visit.integer("id")), 4)->setText(QStringLiteral("50"));

    const Rows after = rows();
    for (std::size_t i = 0; i < before.size(); ++i) {
        for (const auto& [key, value] : before[i].items()) {
            // Paid is the one value meant to differ; it is checked by itself after this loop. The
            // other columns, their types included, must come back equal.
            if (key == QStringLiteral("paid")) continue;
            EXPECT_EQ(after[i].value(key), value)
                << i << " " << key.toStdString() << ": " << after[i].value(key).toString().toStdString()
                << " / " << value.toString().toStdString();
        }
        EXPECT_EQ(after[i].integer("paid"), 50);
    }
    Rows lines = log();
    ASSERT_EQ(lines.size(), 3u);
    for (const Row& line : lines) EXPECT_EQ(line.text("field"), QStringLiteral("Paid"));
    EXPECT_TRUE(errors().isEmpty()) << "a fee of 12.5 shown as it is does not stop the edit";

    // A cell the user does change is stored as the screen reads it, and logged.
    const int second = row_of(before[1].integer("id"));
    // Typed as day-month-year, the date is stored in ISO form: 11-12-2026 becomes 2026-12-11. The
    // time that stood behind the old date goes with it.
    t->item(second, 0)->setText(QStringLiteral("11-12-2026"));
    t->item(second, 3)->setText(QStringLiteral("13"));
    lines = log();
    // Three lines for Paid from the loop above, then one for the date and one for the fee.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ((QStringList{lines[3].text("field"), lines[3].text("value_after")}),
              (QStringList{"Date", "2026-12-11"}));
    EXPECT_EQ(
        (QStringList{lines[4].text("field"), lines[4].text("value_before"), lines[4].text("value_after")}),
        (QStringList{"Fees", "12.5", "13"}));
    // The time was never edited, so it keeps its short form 9:5 through three edits of the same
    // row.
    EXPECT_EQ(rows()[1].text("work_time"), QStringLiteral("9:5"));
}

// The expected page is made by calling the renderer directly on accounts::cash_up, so the tab is
// held to the very same HTML. The test then checks when the tab reads: on first opening and on
// "Generate Report", but not when the date changes or the tab is opened again.
TEST_F(MoneyScreens, TheCashUpIsMadeOnAWorkerWhenItsTabIsFirstOpened) {
    add_visit(asha, today, 800, 500, QStringLiteral("Cash"));
    add_visit(asha, today.addDays(-2), 400, 100, QStringLiteral("UPI"));
    ReportDialog d;
    auto* tabs = d.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // Plain numbers here fix the places of the two tabs in the dialog; further down the tests use
    // the dialog's own constants.
    EXPECT_TRUE(tabs->widget(2)->isAncestorOf(d.cash_up_browser));
    EXPECT_TRUE(tabs->widget(3)->isAncestorOf(d.balances_table));
    EXPECT_EQ(d.cash_up_date->date(), today);
    EXPECT_EQ(d.cash_up_date->displayFormat(), QStringLiteral("dd-MM-yyyy"));
    EXPECT_TRUE(d.cash_up_date->calendarPopup());
    EXPECT_TRUE(report_view::html_of(d.cash_up_browser).isEmpty()) << "nothing read before the tab is opened";

    d.show();
    tabs->setCurrentIndex(ReportDialog::CASH_UP_TAB);
    const QString todays = accounts_html::render_cash_up(dates::to_dmy(today), accounts::cash_up(today));
    WAIT_FOR(report_view::html_of(d.cash_up_browser) == todays);
    ASSERT_TRUE(report_view::wait_until_current(d.cash_up_browser));
    EXPECT_TRUE(d.cash_up_browser->toPlainText().contains(QStringLiteral("Total Collected")));

    // Only "Generate Report" reads again, and the last one asked for is shown.
    QWidget* page = tabs->widget(ReportDialog::CASH_UP_TAB);
    // The date now differs from the one in the report, and the tab is left and entered again. The
    // page must still be today's, since neither step asks for a new reading.
    d.cash_up_date->setDate(today.addDays(-2));
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(ReportDialog::CASH_UP_TAB);
    ASSERT_TRUE(report_view::wait_until_current(d.cash_up_browser));
    EXPECT_EQ(report_view::html_of(d.cash_up_browser), todays);
    // Two requests follow each other with no turn of the event loop between them. The first is for
    // a day with a visit, the second for a day without one. The page must end with the second,
    // whichever reading finishes first.
    button_on(page, QStringLiteral("Generate Report"))->click();
    d.cash_up_date->setDate(today.addDays(-1));
    button_on(page, QStringLiteral("Generate Report"))->click();
    ASSERT_TRUE(report_view::wait_until_current(d.cash_up_browser));
    EXPECT_TRUE(report_view::html_of(d.cash_up_browser).contains(dates::to_dmy(today.addDays(-1))));
    EXPECT_TRUE(
        report_view::html_of(d.cash_up_browser).contains(QStringLiteral("No records found for this date.")));

    EXPECT_TRUE(errors().isEmpty());
}

// The cells of the document's table, row by row; a cell spanning columns is given once.
std::vector<QStringList> table_cells(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    std::vector<QStringList> rows;
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        // The root frame can hold frames that are not tables; for those the cast gives null.
        // Tables nested in other frames are not looked for.
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList row;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt returns the same cell for each column it spans, and column() names the
                // first of them. A total line spanning columns 0 to 3 is thus taken at 0 and
                // skipped at 1, 2 and 3, giving two texts for the row.
                if (cell.column() != c) continue;
                QTextCursor cursor = cell.firstCursorPosition();
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                row << cursor.selectedText();
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// The model's rows as the same cells: headers first, a spanned cell once.
std::vector<QStringList> table_cells(const QTableView& view) {
    const QAbstractItemModel& model = *view.model();
    std::vector<QStringList> rows(1);
    for (int c = 0; c < model.columnCount(); ++c) rows[0] << model.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        // Steps over the columns a cell covers: with a span of 4 the total line is read at column
        // 0 and then at 4. A cell without a span counts as 1, so the loop moves on.
        for (int c = 0; c < model.columnCount(); c += view.columnSpan(r, c))
            row << model.index(r, c).data().toString();
        rows.push_back(row);
    }
    return rows;
}

// Reads the line below the printed list's table, where the total owed stands, for comparison with
// the tab's label.
QString last_block(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.lastBlock().text();
}

// Asha owes 300 from each of two visits, 600 in all, and the second patient owes 1,234,567, so the
// total is 1,235,167. The tab is compared with the printed HTML through the two table_cells
// functions, then with written-out texts, because two outputs that agree could both be wrong.
TEST_F(MoneyScreens, TheBalancesTableShowsWhatThePrintedListShowsAndPrintsIt) {
    add_visit(asha, today, 800, 500, QStringLiteral("Cash"));
    add_visit(asha, today.addDays(-2), 400, 100, QStringLiteral("UPI"));
    const qint64 ravi = database::save_patient(
        Patient{.name = QStringLiteral("रवि & Sons"), .mobile = QStringLiteral("98450 12345")});
    add_visit(ravi, QDate(2024, 3, 1), 1234567, 0, QString());
    // Puts a time behind the stored date. The Last Visit column must still read 01-03-2024.
    exec("UPDATE workdone SET work_date = '2024-03-01 18:30' WHERE work_date = '2024-03-01'");
    const qint64 meena = database::save_patient(Patient{.name = QStringLiteral("Meena")});
    add_visit(meena, today, 500, 500, QStringLiteral("Cash"));  // settled: not listed

    ReportDialog d;
    d.resize(1000, 700);
    d.show();
    // The spy has to exist before the tab is opened, or the first signal could be missed. Its
    // count tells the first reading from the second.
    QSignalSpy shown(&d, &ReportDialog::balances_shown);
    EXPECT_EQ(d.balances_model->rowCount(), 0) << "nothing read before the tab is opened";
    d.findChild<QTabWidget*>()->setCurrentIndex(ReportDialog::BALANCES_TAB);
    WAIT_FOR(shown.count() == 1);

    // Row for row and cell for cell what the printed list shows, the total line included.
    const QString printed = accounts_html::render_balances(dates::to_dmy(today), accounts::balances_due());
    EXPECT_EQ(table_cells(*d.balances_table), table_cells(printed));
    EXPECT_EQ(table_cells(*d.balances_table),
              (std::vector<QStringList>{{"OPD", "Name", "Mobile", "Last Visit", "Balance"},
                                        {"0002", "रवि & Sons", "98450 12345", "01-03-2024", "1,234,567"},
                                        {"0001", "Asha <Rao>", "98450", dates::to_dmy(today), "600"},
                                        {"Total (2 patients)", "1,235,167"}}));
    EXPECT_EQ(d.balances_date->text(), dates::to_dmy(today));
    EXPECT_EQ(d.balances_owed->text(), last_block(printed).trimmed());
    EXPECT_EQ(d.balances_owed->text(), QStringLiteral("Total Owed    ₹ 1,235,167"));
    EXPECT_TRUE(d.balances_table->isVisible());
    EXPECT_FALSE(d.balances_none->isVisible());
    const QAbstractItemModel& model = *d.balances_model;
    EXPECT_EQ(model.index(2, 0).data(Qt::FontRole).value<QFont>().bold(), true) << "the total line";
    EXPECT_EQ(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold(), false);
    // With two patients the total line is row 2. Its label is right-aligned like the amounts, so
    // that it ends next to its sum.
    for (const QModelIndex& right : {model.index(0, 4), model.index(2, 0), model.index(2, 4)})
        EXPECT_TRUE(right.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);

    // Printed as the other reports print, the document made away from the window.
    const QString pdf = env.path(QStringLiteral("balances.pdf"));
    // The file name is queued first because the click on "Print" takes it from there. The PDF is
    // read after the jobs are done, since printing goes on after click() returns.
    dialogs::testing::queue_print_to_file(pdf);
    button_on(d.findChild<QTabWidget*>()->widget(ReportDialog::BALANCES_TAB), QStringLiteral("Print"))
        ->click();
    report_view::wait_for_jobs();
    const QString text = pdf_text(pdf);
    for (const QString& part : {QStringLiteral("Balances Due"), QStringLiteral("Asha <Rao>"),
                                QStringLiteral("Total (2 patients)"), QStringLiteral("Total Owed")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("1,234,567")), text.indexOf(QStringLiteral("Asha")));

    // Once nobody owes, the tab says so in place of the table.
    exec("UPDATE workdone SET paid = fees");
    button_on(d.findChild<QTabWidget*>()->widget(ReportDialog::BALANCES_TAB),
              QStringLiteral("Generate Report"))
        ->click();
    // The count must reach 2: the table on screen stays until the second reading has arrived, and
    // checks made sooner would see the old rows.
    WAIT_FOR(shown.count() == 2);
    EXPECT_EQ(d.balances_model->rowCount(), 0);
    EXPECT_TRUE(d.balances_none->isVisible());
    EXPECT_EQ(d.balances_none->text(), QStringLiteral("No patient has a balance due."));
    EXPECT_FALSE(d.balances_table->isVisible());
    EXPECT_FALSE(d.balances_owed->isVisible());
    EXPECT_TRUE(errors().isEmpty());
}

// A reading that fails must leave the last good table in place and say what went wrong. The
// cash-up tab has shown nothing before its failure, so its page must stay empty.
TEST_F(MoneyScreens, AMoneyReportThatCannotBeReadShowsErrorAndKeepsWhatItShowed) {
    add_visit(asha, today, 800, 500, QStringLiteral("Cash"));
    ReportDialog d;
    QSignalSpy shown(&d, &ReportDialog::balances_shown);
    auto* tabs = d.findChild<QTabWidget*>();
    tabs->setCurrentIndex(ReportDialog::BALANCES_TAB);
    WAIT_FOR(shown.count() == 1);
    // Holding the shared pointer keeps the first list alive, so no new list can take its address.
    // The later comparison of pointers then proves that the model was given no other list, even
    // one with equal contents.
    const std::shared_ptr<const balances::List> list = d.balances_model->list();
    // One patient who owes and the total line make two rows.
    ASSERT_EQ(d.balances_model->rowCount(), 2);

    exec("ALTER TABLE workdone RENAME TO workdone_gone");
    button_on(tabs->widget(ReportDialog::BALANCES_TAB), QStringLiteral("Generate Report"))->click();
    button_on(tabs->widget(ReportDialog::CASH_UP_TAB), QStringLiteral("Generate Report"))->click();
    // Both say why; the report in view may say it once more, when it hears the visit added above.
    WAIT_FOR(errors().size() >= 2);
    for (const QString& error : errors())
        EXPECT_TRUE(error.contains(QStringLiteral("workdone"))) << error.toStdString();
    EXPECT_EQ(d.balances_model->list(), list) << "the table keeps what it showed";
    EXPECT_EQ(d.balances_model->rowCount(), 2);
    // The signal stands for a list that was shown, so the failed reading must not emit it.
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(report_view::html_of(d.cash_up_browser).isEmpty());
}

// The Change Log dialog as the menu opens it, over the lines of the test below.
void check_change_log(ChangeLogDialog& d, MainWindow& window, const TempEnv& env) {
    // Runs while the dialog is open, called from the dialog handler. It returns void because
    // WAIT_FOR uses ASSERT_TRUE; a wait that times out leaves just this function, and the handler
    // then goes on.
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Change Log"));
    EXPECT_EQ(d.parentWidget(), &window);
    EXPECT_EQ(d.from_date->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(d.to_date->date(), today);
    QStringList headers;
    for (int c = 0; c < d.model->columnCount(); ++c)
        headers << d.model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers,
              (QStringList{"When", "Patient", "OPD", "Visit Date", "Action", "Field", "Before", "After"}));

    // Both changes made today fall in the first range, from the first of this month to today. The
    // line dated last month does not.
    WAIT_FOR(d.model->rowCount() == 2);
    const auto cell = [&](int row, int column) { return d.model->index(row, column).data().toString(); };
    const auto bold = [&](int row) {
        return d.model->index(row, 0).data(Qt::FontRole).value<QFont>().bold();
    };
    EXPECT_EQ(cell(0, 1), QStringLiteral("Asha <Rao>"));
    // Tooltips show the stored text as it is, never as markup.
    for (int column = 0; column < d.model->columnCount(); ++column) {
        const QString tip = d.model->index(0, column).data(Qt::ToolTipRole).toString();
        // Qt shows a tooltip as rich text when mightBeRichText says so. The test reads the tip the
        // same way, so stored notes such as "<b>RCT</b>" pass only if they were escaped before.
        const QString seen =
            Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        EXPECT_EQ(seen, cell(0, column)) << column;
    }
    EXPECT_EQ(cell(0, 2), QStringLiteral("0001"));
    EXPECT_EQ(cell(0, 3), dates::to_dmy(today.addDays(-7)));
    EXPECT_EQ(cell(0, 4), QStringLiteral("deleted"));
    EXPECT_TRUE(cell(0, 6).startsWith(QStringLiteral("Date: ") + dates::to_dmy(today.addDays(-7))));
    EXPECT_TRUE(bold(0)) << "a visit of another day";
    EXPECT_EQ((QStringList{cell(1, 4), cell(1, 5), cell(1, 6), cell(1, 7)}),
              (QStringList{"corrected", "Paid", "500", "0"}));
    EXPECT_FALSE(bold(1)) << "a visit of the day itself";
    EXPECT_TRUE(cell(1, 0).startsWith(dates::to_dmy(today) + QLatin1Char(' ')));

    // Sixty days back always takes in the last day of the previous month, at most 31 days ago,
    // where the third line is dated.
    d.from_date->setDate(today.addDays(-60));
    button_on(&d, QStringLiteral("Show"))->click();
    WAIT_FOR(d.model->rowCount() == 3);
    // Newest first puts the oldest line at the back; the id 99 marks it as the one the test
    // inserted itself.
    EXPECT_EQ(d._lines().back().integer("workdone_id"), 99);

    const QString pdf = env.path(QStringLiteral("log.pdf"));
    dialogs::testing::queue_print_to_file(pdf);
    button_on(&d, QStringLiteral("Print"))->click();
    report_view::wait_for_printing(d.findChild<QTextBrowser*>());
    EXPECT_GT(QFile(pdf).size(), 0);

    // The range now begins a day after it ends, so it holds no lines, and the table must be
    // emptied, not left as it was.
    d.from_date->setDate(today.addDays(1));
    button_on(&d, QStringLiteral("Show"))->click();
    WAIT_FOR(d.model->rowCount() == 0);
}

// The correction is saved before the old visit is deleted, so the deletion is the newer line and
// must be row 0. The markup in the old visit's notes is there for the tooltip check.
TEST_F(MoneyScreens, ChangeLogFromTheReportsMenuNewestFirstWithEarlierDaysInBold) {
    const qint64 old = add_visit(asha, today.addDays(-7), 1500, 1500, QStringLiteral("Cash"));
    database::with_session([&](Session& s) {
        s.write("UPDATE workdone SET notes = '<b>RCT</b> &amp; <i>crown</i>' WHERE id = ?", {old});
    });
    const qint64 own = add_visit(asha, today, 500, 500, QStringLiteral("Cash"));
    // Index 1 is taken to be today's visit, and the assertion below confirms it by id. Saving the
    // record with its id set corrects that visit, so one line for Paid, from 500 to 0, is logged.
    WorkDone w = WorkDone::from_row(database::get_workdone(asha)[1]);
    ASSERT_EQ(*w.id, own);
    w.paid = 0;
    database::save_workdone(w);
    database::delete_workdone(old);
    // A line of last month, outside the dialog's first range.
    database::with_session([&](Session& s) {
        s.write(
            "INSERT INTO visit_changes (changed_at, workdone_id, patient_id, visit_date, action, field,"
            " value_before, value_after) VALUES (?, 99, ?, '2020-01-01', 'corrected', 'Fees', '1', '2')",
            {dates::to_iso(QDate(today.year(), today.month(), 1).addDays(-1)) + QStringLiteral(" 12:00:00"),
             asha});
    });

    MainWindow window;
    QAction* open = menu_entry(window, QStringLiteral("Change Log\u2026"));
    ASSERT_NE(open, nullptr);
    int opened = 0;
    // The handler stands in for a user at the open dialog. It counts its calls, so that an entry
    // that opens nothing, or opens twice, fails. A wrong dialog type is reported with EXPECT and a
    // plain return, since ASSERT cannot be used in a lambda that returns int.
    dialogs::testing::set_dialog_handler([&](QDialog& dialog) {
        ++opened;
        auto* log_dialog = dynamic_cast<ChangeLogDialog*>(&dialog);
        EXPECT_NE(log_dialog, nullptr);
        if (!log_dialog) return int(QDialog::Rejected);
        check_change_log(*log_dialog, window, env);
        return int(QDialog::Accepted);
    });
    open->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(errors().isEmpty());
}
