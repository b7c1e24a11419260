// The Reports dialog's money tabs: the day-end cash-up and the balances due.
// Their queries (and the cash-up's document) are made on a worker; each tab is
// generated the first time it is opened, then on "Generate Report".

#include "core/dates.h"
#include "core/money/accounts.h"
#include "core/money/accounts_html.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/screens/balances_table.h"
#include "ui/screens/report_view.h"
#include "ui/screens/reports_screen.h"
#include "ui/staff/role_gate.h"
#include "ui/styles.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

namespace {

// What a tab still needs after make_page(): it connects the two buttons and adds its own widgets
// to the layout. The Qt parents own them all, so the struct can be copied and dropped.
struct Page {
    QWidget* page;
    QVBoxLayout* layout;
    QPushButton* generate;
    QPushButton* print;
};

// A page as the work-done tabs lay theirs out: the controls, then the buttons
// and a stretch on top; the caller adds what is shown below.
Page make_page(QWidget* parent, const std::function<void(QHBoxLayout*, QWidget*)>& add_controls) {
    Page p;
    p.page = new QWidget(parent);
    p.layout = new QVBoxLayout(p.page);
    p.layout->setSpacing(6);
    auto* controls = new QHBoxLayout();
    // Runs at once, so the tab's own controls stand before the two buttons, and the fields the
    // callback sets are ready when make_page() returns.
    add_controls(controls, p.page);
    p.generate = new QPushButton(QStringLiteral("Generate Report"), p.page);
    p.generate->setObjectName(QStringLiteral("btn_primary"));
    controls->addWidget(p.generate);
    p.print = new QPushButton(QStringLiteral("Print"), p.page);
    controls->addWidget(p.print);
    controls->addStretch();
    p.layout->addLayout(controls);
    return p;
}

// A label in the look of the printed list's headings and closing line.
QLabel* styled_label(const QString& text, const char* style, Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString::fromLatin1(style));
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The date field is made inside the callback, and _gen_cash_up() reads it at every run. Print is
// handed the same browser that shows the report.
QWidget* ReportDialog::_cash_up_tab() {
    const Page p = make_page(this, [this](QHBoxLayout* row, QWidget* page) {
        row->addWidget(new QLabel(QStringLiteral("Date:"), page));
        cash_up_date = new QDateEdit(page);
        cash_up_date->setCalendarPopup(true);
        cash_up_date->setDate(QDate::currentDate());
        cash_up_date->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
        row->addWidget(cash_up_date);
    });
    cash_up_browser = new QTextBrowser(p.page);
    p.layout->addWidget(cash_up_browser, 1);
    connect(p.generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_cash_up(); }));
    role_gate::gate(p.generate, staff::Operation::cash_up);
    connect(p.print, &QPushButton::clicked, this,
            actions::guarded(this, [this] { _print_report(cash_up_browser); }));
    return p.page;
}

// The table, the "no balance" line and the total share the space under the date. The line and the
// total start hidden; _gen_balances() then shows either the table with its total or the line
// alone.
QWidget* ReportDialog::_balances_tab() {
    const Page p = make_page(this, [](QHBoxLayout*, QWidget*) {});
    p.layout->addWidget(styled_label(QStringLiteral("Balances Due"), "font-size: 16px; font-weight: bold;",
                                     Qt::AlignCenter, p.page));
    balances_date = styled_label(QString(), "font-size: 14px; font-weight: bold; color: #333333;",
                                 Qt::AlignCenter, p.page);
    p.layout->addWidget(balances_date);

    balances_model = new balances::Model(this);
    balances_table = new QTableView(p.page);
    balances_table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    balances_table->setModel(balances_model);
    balances_table->setAccessibleName(QStringLiteral("Balances Due"));
    dress_list_view(balances_table);
    // Column 1 has no width of its own: it stretches over what the other four, 490 pixels
    // together, leave free.
    const int widths[] = {90, 0, 150, 120, 130};
    for (int column = 0; column < 5; ++column) balances_table->setColumnWidth(column, widths[column]);
    balances_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    p.layout->addWidget(balances_table, 1);

    balances_none = styled_label(QStringLiteral("No patient has a balance due."),
                                 "color: #888888; font-size: 14px; padding: 20px;",
                                 Qt::AlignHCenter | Qt::AlignTop, p.page);
    balances_none->hide();
    p.layout->addWidget(balances_none, 1);
    balances_owed = styled_label(QString(),
                                 "font-size: 14px; font-weight: bold; padding: 6px 8px;"
                                 " background: #dce6f1; border-top: 2px solid #4472c4;",
                                 Qt::AlignRight | Qt::AlignVCenter, p.page);
    balances_owed->hide();
    p.layout->addWidget(balances_owed);

    // Hidden and in no layout: this tab shows a table and not a document, so _print_balances()
    // needs a browser to hand to report_view::print().
    _balances_print = new QTextBrowser(p.page);
    _balances_print->hide();
    connect(p.generate, &QPushButton::clicked, this, actions::guarded(this, [this] { _gen_balances(); }));
    role_gate::gate(p.generate, staff::Operation::balances);
    connect(p.print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_balances(); }));
    return p.page;
}

// Generates a tab at its first opening only. For a user without the right the flag stays unset, so
// a later opening with the right still generates it.
void ReportDialog::_money_tab_opened(int index) {
    if (index == CASH_UP_TAB && !_cash_up_asked && staff::may(staff::Operation::cash_up)) _gen_cash_up();
    if (index == BALANCES_TAB && !_balances_asked && staff::may(staff::Operation::balances)) _gen_balances();
}

void ReportDialog::_gen_cash_up() {
    // Read here and copied into the callback, because work on another thread must not touch a
    // widget.
    const QDate day = cash_up_date->date();
    // Set before the report is there, so leaving the tab and coming back meanwhile does not start
    // a second run.
    _cash_up_asked = true;
    report_view::generate(cash_up_browser, [day] {
        return accounts_html::render_cash_up(dates::to_dmy(day), accounts::cash_up(day));
    });
}

// Reads the balances on a worker and fills the tab when they come back. Each run takes a new
// ticket and only the newest one's result is shown: after two quick clicks with tickets 4 and 5,
// the result carrying 4 finds 5 in the member and is dropped.
void ReportDialog::_gen_balances() {
    _balances_asked = true;
    const quint64 ticket = ++_balances_ticket;
    const QDate day = QDate::currentDate();
    balances::readers().run(
        this, [day] { return std::make_shared<const balances::List>(balances::read(day)); },
        [this, ticket](std::shared_ptr<const balances::List> list) {
            if (ticket != _balances_ticket) return;  // a later reading is on its way
            // Taken before the list is moved into the model below; `list` must not be used after
            // that, so the date and the total are read first as well.
            const bool none = list->rows.empty();
            balances_date->setText(list->display_date);
            balances_owed->setText(accounts_html::total_owed_text(list->total));
            balances_model->set_list(std::move(list));
            // The total's row can sit at another index after a new reading, so the old span goes
            // first. The new one joins the first four of the five columns and leaves the last on
            // its own; an empty list gets none.
            balances_table->clearSpans();
            if (!none) balances_table->setSpan(balances_model->total_row(), 0, 1, 4);
            balances_table->setVisible(!none);
            balances_owed->setVisible(!none);
            balances_none->setVisible(none);
            Q_EMIT balances_shown();
        });
}

// Asks for the printer first, so a cancelled dialog ends here with nothing read or built.
void ReportDialog::_print_balances() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!dialogs::print_dialog(*printer, this)) return;
    std::function<QString()> make_html;
    // The list on show is printed and not a fresh reading, so paper and screen agree. The captured
    // shared pointer keeps that list alive even if a newer one reaches the model meanwhile.
    if (std::shared_ptr<const balances::List> list = balances_model->list()) {
        make_html = [list] { return balances::document(*list); };
    } else {  // printed before the tab was first read: read it for the printer
        make_html = [day = QDate::currentDate()] { return balances::document(balances::read(day)); };
    }
    // Ownership of the printer passes on here; it cannot be used in this method afterwards.
    report_view::print(_balances_print, std::move(make_html), std::move(printer));
}
