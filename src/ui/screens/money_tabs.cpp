// The Reports dialog's money tabs: the day-end cash-up and the balances due.
// Their queries and documents are made on a worker; each tab is generated the
// first time it is opened, then on "Generate Report".

#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "ui/actions.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Carries the pointers from make_page to the tab that wires them up. It owns nothing: the widgets
// belong to their Qt parents, so a copy may go away freely.
struct Page {
    QWidget* page;
    QHBoxLayout* controls;
    QTextBrowser* browser;
    QPushButton* generate;
    QPushButton* print;
};

// A page as the work-done tabs lay theirs out: the controls, then the buttons
// and a stretch on top, the browser below.
Page make_page(QWidget* parent, const std::function<void(QHBoxLayout*, QWidget*)>& add_controls) {
    Page p;
    p.page = new QWidget(parent);
    auto* layout = new QVBoxLayout(p.page);
    layout->setSpacing(6);
    p.controls = new QHBoxLayout();
    // Runs at once, before the buttons are added, so the caller's controls stand to their left.
    // The browser does not exist yet at this point.
    add_controls(p.controls, p.page);
    p.generate = new QPushButton(QStringLiteral("Generate Report"), p.page);
    p.generate->setObjectName(QStringLiteral("btn_primary"));
    p.controls->addWidget(p.generate);
    p.print = new QPushButton(QStringLiteral("Print"), p.page);
    p.controls->addWidget(p.print);
    p.controls->addStretch();
    layout->addLayout(p.controls);
    p.browser = new QTextBrowser(p.page);
    // The stretch factor of 1 gives the browser the height that the controls leave over.
    layout->addWidget(p.browser, 1);
    return p;
}

}  // namespace

QWidget* ReportDialog::_cash_up_tab() {
    const Page p = make_page(this, [this](QHBoxLayout* row, QWidget* page) {
        row->addWidget(new QLabel(QStringLiteral("Date:"), page));
        // Set while make_page runs, so the field is there before a click or the opening of the tab
        // can make _gen_cash_up read it.
        cash_up_date = new QDateEdit(page);
        cash_up_date->setCalendarPopup(true);
        cash_up_date->setDate(QDate::currentDate());
        cash_up_date->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
        row->addWidget(cash_up_date);
    });
    cash_up_browser = p.browser;
    connect(p.generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_cash_up(); }));
    connect(p.print, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_report(cash_up_browser); }));
    return p.page;
}

QWidget* ReportDialog::_balances_tab() {
    const Page p = make_page(this, [](QHBoxLayout*, QWidget*) {});
    balances_browser = p.browser;
    connect(p.generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_balances(); }));
    connect(p.print, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_report(balances_browser); }));
    return p.page;
}

// Each flag is set by its own _gen method, whether a tab or the button started it, so a report
// already asked for is not made again on coming back to the tab.
void ReportDialog::_money_tab_opened(int index) {
    if (index == CASH_UP_TAB && !_cash_up_asked) _gen_cash_up();
    if (index == BALANCES_TAB && !_balances_asked) _gen_balances();
}

void ReportDialog::_gen_cash_up() {
    // The date is read here and captured by value, because the work runs on a worker thread, where
    // widgets must not be touched.
    const QDate day = cash_up_date->date();
    // Set before the work starts, so that leaving and reopening the tab while it runs does not
    // start it twice. Later runs come from the button.
    _cash_up_asked = true;
    report_view::generate(cash_up_browser, [day] {
        return accounts_html::render_cash_up(dates::to_dmy(day), accounts::cash_up(day));
    });
}

void ReportDialog::_gen_balances() {
    _balances_asked = true;
    // Captures nothing from the dialog; the date in the heading is the day on which the job runs.
    report_view::generate(balances_browser, [] {
        return accounts_html::render_balances(dates::to_dmy(QDate::currentDate()), accounts::balances_due());
    });
}
