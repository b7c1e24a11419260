/*
 * Builds the reports dialog, with one tab per report, and refreshes and prints what its browsers
 * show. For the two work-done tabs, a generate method reads the inputs on the GUI thread and hands
 * copies to report_view::generate, whose worker runs the query, renders the HTML and passes it
 * back to the browser. Those two reports start while the tabs are being built, if the role
 * permits, so the database check comes first. Printing takes the HTML a browser was last given and
 * does not query again.
 */
#include "ui/screens/reports_screen.h"

#include "core/config.h"
#include "core/dates.h"
#include "core/store/database.h"
#include "ui/actions.h"
#include "ui/screens/report_view.h"
#include "ui/staff/role_gate.h"
#include "ui/view_changes.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

// Calendar order matters: the combo box lists these as they stand, and _gen_monthly turns its
// index into a month number and back into a name.
const QStringList ReportDialog::MONTHS = {
    QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
    QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
    QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
    QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};

ReportDialog::ReportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Reports"));
    setMinimumSize(820, 620);
    // The reports are made on workers; a database that cannot be used still
    // keeps the dialog from opening.
    database::check_open();
    // Comes after the check because building the first two tabs already queues their queries, and
    // a failure on a worker would not stop the constructor.
    _build_ui();
}

void ReportDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    // The order of the tabs must match the indexes used below: 0 daily, 1 monthly, then
    // CASH_UP_TAB (2) and BALANCES_TAB (3).
    auto* tabs = new QTabWidget(this);
    tabs->addTab(_daily_tab(), QStringLiteral("Daily WorkDone"));
    tabs->addTab(_monthly_tab(), QStringLiteral("Monthly Workdone"));
    tabs->addTab(_cash_up_tab(), QStringLiteral("Day-End Cash-Up"));
    tabs->addTab(_balances_tab(), QStringLiteral("Balances Due"));
    tabs->setCurrentIndex(0);
    // Connected once the tabs are in place, since QTabWidget already emits currentChanged when its
    // first tab is added.
    connect(tabs, &QTabWidget::currentChanged, this,
            [this](int index) { actions::run_guarded(this, [&] { _money_tab_opened(index); }); });
    layout->addWidget(tabs);
    // The report in view is made again when what it shows changes.
    view_changes::subscribe(this, {QStringLiteral("workdone"), QStringLiteral("patients")}, [this, tabs] {
        // A daily or monthly refresh uses whatever date or month the inputs hold at that moment,
        // even if Generate was not pressed since they changed.
        switch (tabs->currentIndex()) {
            case 0:
                _gen_daily();
                break;
            case 1:
                _gen_monthly();
                break;
            case CASH_UP_TAB:
                _gen_cash_up();
                break;
            case BALANCES_TAB:
                _gen_balances();
                break;
            default:
                break;
        }
    });

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setMaximumWidth(100);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
}

namespace {

// The button comes back unconnected and ungated; each tab does both itself.
QPushButton* add_generate_button(QHBoxLayout* row, QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Generate Report"), parent);
    button->setObjectName(QStringLiteral("btn_primary"));
    row->addWidget(button);
    return button;
}

}  // namespace

QWidget* ReportDialog::_daily_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);

    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Date:"), page));
    daily_date = new QDateEdit(page);
    daily_date->setCalendarPopup(true);
    daily_date->setDate(QDate::currentDate());
    daily_date->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    row->addWidget(daily_date);
    QPushButton* generate = add_generate_button(row, page);
    auto* print = new QPushButton(QStringLiteral("Print"), page);
    row->addWidget(print);
    row->addStretch();
    layout->addLayout(row);

    daily_browser = new QTextBrowser(page);
    layout->addWidget(daily_browser, 1);

    connect(generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_daily(); }));
    connect(print, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_report(daily_browser); }));
    role_gate::gate(generate, staff::Operation::workdone_reports);
    // The first report does not go through the button, so gating the button does not cover it. It
    // runs last because _gen_daily reads daily_date and daily_browser.
    if (staff::may(staff::Operation::workdone_reports)) _gen_daily();
    return page;
}

QWidget* ReportDialog::_monthly_tab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(6);

    // Read once, so that month and year agree even if midnight passes in between.
    const QDate today = QDate::currentDate();
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Month:"), page));
    month_combo = new QComboBox(page);
    month_combo->addItems(MONTHS);
    // QDate counts months from 1 and the combo box from 0: March is 3, so index 2.
    month_combo->setCurrentIndex(today.month() - 1);
    row->addWidget(month_combo);
    row->addWidget(new QLabel(QStringLiteral("Year:"), page));
    year_spin = new QSpinBox(page);
    year_spin->setRange(2000, 2100);
    year_spin->setValue(today.year());
    year_spin->setGroupSeparatorShown(false);
    row->addWidget(year_spin);
    QPushButton* generate = add_generate_button(row, page);
    auto* print = new QPushButton(QStringLiteral("Print"), page);
    row->addWidget(print);
    row->addStretch();
    layout->addLayout(row);

    monthly_browser = new QTextBrowser(page);
    layout->addWidget(monthly_browser, 1);

    connect(generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_monthly(); }));
    connect(print, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_report(monthly_browser); }));
    role_gate::gate(generate, staff::Operation::workdone_reports);
    if (staff::may(staff::Operation::workdone_reports)) _gen_monthly();
    return page;
}

// The report queries scan every visit, so they run on the report workers.
void ReportDialog::_gen_daily() {
    // Read here and captured by value, because the worker must not touch widgets. The one date
    // gives both the heading's text and the query's ISO key.
    const QDate date = daily_date->date();
    report_view::generate(daily_browser, [date] {
        return _render_daily(dates::to_dmy(date), database::get_daily_workdone(dates::to_iso(date)));
    });
}

void ReportDialog::_gen_monthly() {
    // April is index 3, so the query gets month 4 and the heading takes MONTHS.at(3).
    const int month = month_combo->currentIndex() + 1;
    const int year = year_spin->value();
    const QString doctor = config::get_text("doctor_name");
    report_view::generate(monthly_browser, [year, month, doctor] {
        return _render_monthly(year, MONTHS.at(month - 1), database::get_monthly_workdone(year, month),
                               doctor);
    });
}

// Static, so the worker's closure needs no pointer to the dialog, which may be closed before the
// query ends.
QString ReportDialog::_render_daily(const QString& display_date, const Rows& rows) {
    return report_html::render_daily(display_date, rows);
}

QString ReportDialog::_render_monthly(int year, const QString& month_name, const Rows& rows,
                                      const QString& doctor) {
    return report_html::render_monthly(year, month_name, rows, doctor);
}

// The call is queued so that the viewport is measured after the show event has been handled. If no
// monthly report was ever started, prepare finds no view and does nothing.
void ReportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Both pages have the same size: lay out the monthly report for the size the
    // daily one shows at, so the monthly tab is ready when it is opened.
    QMetaObject::invokeMethod(
        this, [this] { report_view::prepare(monthly_browser, daily_browser->viewport()->size()); },
        Qt::QueuedConnection);
}

void ReportDialog::_print_report(QTextBrowser* browser) {
    // On the heap because the print job takes it over and outlives this call. The high resolution
    // does not alter the page layout, which is made at the browser's resolution and then scaled.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Cancelling drops the printer and prints nothing. The HTML is picked up only after this
    // dialog closes.
    if (!dialogs::print_dialog(*printer, this)) return;
    report_view::print(browser, std::move(printer));
}
