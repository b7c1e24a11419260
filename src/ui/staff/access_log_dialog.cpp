/*
 * Shows two filtered tables, patient file lines and clinic events, for a span of days and one
 * person or everyone. _show_lines takes the filter from the widgets, reads both lists and renders
 * their printable HTML on a worker, then fills the tables back in the dialog. A rising ticket
 * number ties each result to its request, so an overtaken result is dropped. _print_log prints the
 * HTML kept from the last accepted result and reads nothing again.
 */
#include "ui/staff/access_log_dialog.h"

#include "core/dates.h"
#include "core/staff/access_log.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "ui/actions.h"
#include "ui/screens/report_view.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

namespace {

QDateEdit* date_field(const QDate& date, const QString& name, QWidget* parent) {
    auto* field = new QDateEdit(date, parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    field->setAccessibleName(name);
    return field;
}

QTableWidget* lines_table(const QStringList& columns, const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    table->setHorizontalHeaderLabels(columns);
    table->setAccessibleName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 140);
    table->setColumnWidth(1, 160);
    return table;
}

// Replaces the table's contents. The cells_of function turns one row into its cell texts, which
// lets both tables share this loop; it must give no more cells than the table has columns. setItem
// hands each item to the table, which deletes the one it replaces.
void fill(QTableWidget* table, const Rows& rows, QStringList (*cells_of)(const Row&)) {
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList cells = cells_of(rows[static_cast<std::size_t>(r)]);
        for (int c = 0; c < cells.size(); ++c) table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// What one worker run brings back: the rows for both tables and the matching HTML, so that screen
// and printout come from the same reading.
struct Read {
    Rows lines, events;
    QString html, events_html;
};

}  // namespace

AccessLogDialog::AccessLogDialog(QWidget* parent) : QDialog(parent) {
    // The permission check comes before any widget is built or any staff or log row is read.
    staff::require(staff::Operation::see_access_log);
    setWindowTitle(QStringLiteral("Access Log"));
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    const QDate today = QDate::currentDate();
    auto* from_label = new QLabel(QStringLiteral("From:"), this);
    // The span starts as the current month so far: opened on 17 March, it runs from 1 March to 17
    // March.
    from_date = date_field(QDate(today.year(), today.month(), 1), QStringLiteral("From"), this);
    from_label->setBuddy(from_date);
    auto* to_label = new QLabel(QStringLiteral("To:"), this);
    to_date = date_field(today, QStringLiteral("To"), this);
    to_label->setBuddy(to_date);
    auto* person_label = new QLabel(QStringLiteral("By:"), this);
    f_person = new QComboBox(this);
    f_person->setAccessibleName(QStringLiteral("By"));
    person_label->setBuddy(f_person);
    // The id 0 stands for no particular person; _show_lines passes it on to both queries and
    // leaves the name in the printout empty.
    f_person->addItem(QStringLiteral("Everyone"), qint64{0});
    // The window it opens over waits while the staff are read.
    QWidget* waits = parentWidget() ? parentWidget() : this;
    const auto people = waiting::run(waits, waiting::reading(), [] { return staff_store::members(); });
    for (const staff_store::Member& m : people) f_person->addItem(m.name, m.id);
    auto* show = new QPushButton(QStringLiteral("Show"), this);
    show->setObjectName(QStringLiteral("btn_primary"));
    show->setDefault(true);
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    // The element type is spelled out because the list mixes labels, date fields, a combo box and
    // buttons, from which no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{from_label, from_date, to_label, to_date, person_label,
                                                      f_person, show, print})
        row->addWidget(w);
    row->addStretch();
    layout->addLayout(row);

    tabs = new QTabWidget(this);
    table = lines_table({QStringLiteral("When"), QStringLiteral("By"), QStringLiteral("Patient"),
                         QStringLiteral("OPD"), QStringLiteral("What")},
                        QStringLiteral("Access Log"), tabs);
    table->setColumnWidth(2, 220);
    events = lines_table({QStringLiteral("When"), QStringLiteral("By"), QStringLiteral("What")},
                         QStringLiteral("Clinic Events"), tabs);
    tabs->addTab(table, QStringLiteral("Patient Files"));
    tabs->addTab(events, QStringLiteral("Clinic Events"));
    layout->addWidget(tabs, 1);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    layout->addWidget(close, 0, Qt::AlignRight);
    print_browser_ = new QTextBrowser(this);
    print_browser_->hide();

    connect(show, &QPushButton::clicked, this, actions::guarded(this, [this] { _show_lines(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_log(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // A change to either table repeats the reading with whatever the filter fields hold at that
    // moment.
    view_changes::subscribe(this, {QStringLiteral("access_log"), QStringLiteral("staff_events")},
                            [this] { _show_lines(); });
    _show_lines();
}

void AccessLogDialog::_show_lines() {
    // The filter is copied into plain values here because the worker must not touch widgets.
    const QDate from = from_date->date();
    const QDate to = to_date->date();
    const qint64 person = f_person->currentData().toLongLong();
    const QString person_name = person == 0 ? QString() : f_person->currentText();
    // Each request takes the next number. If requests 4 and 5 are both under way, ticket_ is 5
    // when the result of 4 arrives, so that result is ignored and the tables wait for 5.
    const quint64 ticket = ++ticket_;
    jobs_.run(
        this,
        [from, to, person, person_name] {
            Read read;
            read.lines = access_log::lines_between(from, to, person);
            read.events = change_people::events_between(from, to, person);
            const QString start = dates::to_dmy(from), end = dates::to_dmy(to);
            read.html = access_log::render_html(start, end, person_name, read.lines);
            read.events_html = access_log::render_events_html(start, end, person_name, read.events);
            return read;
        },
        [this, ticket](const Read& read) {
            if (ticket != ticket_) return;  // a later "Show" is on its way
            html_ = read.html;
            events_html_ = read.events_html;
            fill(table, read.lines, access_log::file_cells);
            fill(events, read.events, access_log::event_cells);
        });
}

// Prints the last result shown, even if the dates or the person were changed since without a new
// reading. Cancelling the print dialog ends it here.
void AccessLogDialog::_print_log() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!dialogs::print_dialog(*printer, this)) return;
    // The hidden browser serves both tabs; it is loaded with the HTML of the tab in view just
    // before printing.
    report_view::show_html(print_browser_, tabs->currentWidget() == events ? events_html_ : html_);
    // Ownership of the printer passes to the print call, so it is not tied to the end of this
    // method.
    report_view::print(print_browser_, std::move(printer));
}
