/*
 * Lists corrected and deleted visits for a range of days, and prints that list. Each request takes
 * the dates and the person from the widgets and has a worker fetch the lines, word them for the
 * table and render the print document. The three come back together, so table and printout agree,
 * and a ticket number discards an answer overtaken by a later request. With sign-in on, a person
 * column is put in at position 1, which shifts the columns behind it in the headings, the cells
 * and the widths alike.
 */
#include "ui/screens/change_log_dialog.h"

#include "core/dates.h"
#include "core/money/accounts_html.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/visit_changes.h"
#include "ui/actions.h"
#include "ui/background.h"
#include "ui/screens/report_view.h"
#include "ui/styles.h"
#include "ui/waiting.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

namespace change_log {

// The order is a contract: read_lines fills the cells by position and _build_ui lists the widths
// by position, so a column added or moved here must be changed in both.
const QStringList COLUMNS = {QStringLiteral("When"),       QStringLiteral("Patient"), QStringLiteral("OPD"),
                             QStringLiteral("Visit Date"), QStringLiteral("Action"),  QStringLiteral("Field"),
                             QStringLiteral("Before"),     QStringLiteral("After")};

void Model::set_columns(QStringList columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

// A full reset, since the new lines need have nothing in common with the old ones; indexes held
// from before become invalid.
void Model::set_lines(std::vector<ShownLine> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

int Model::rowCount(const QModelIndex& parent) const {
    // The rows of a table have no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant Model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const ShownLine& line = lines_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // value gives an empty text for a column the line has no cell for, where plain
            // indexing would fail.
            return line.cells.value(index.column());
        case Qt::ToolTipRole:
            // A tooltip that looks like markup is shown as rich text: stored text never is.
            return Qt::convertFromPlainText(line.cells.value(index.column()), Qt::WhiteSpaceNormal);
        // The flag belongs to the line, so each cell of the row turns bold; other rows return
        // nothing and keep the view's own font.
        case Qt::FontRole:
            if (line.other_day) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headings and other roles are left to the base class, which numbers the rows from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columns_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace change_log

namespace {

using visit_changes::Amounts;

// The log is read by workers of its own; closing the dialog does not wait for them.
background::Jobs& readers() {
    // Made on first use and owned by the application object, which must exist by then. It outlives
    // each dialog, so a reading can end after its window has closed.
    static auto* jobs = new background::Jobs(QCoreApplication::instance());
    return *jobs;
}

// What a worker hands back for one "Show".
struct Shown {
    Rows lines;
    std::vector<change_log::ShownLine> texts;
    QString html;  // the document "Print" prints
};

// With `by`, each line names who made it; of one person when `staff_id` is not 0.
Shown read_lines(const QDate& from, const QDate& to, bool by, qint64 staff_id, const QString& person) {
    Shown out;
    out.lines = visit_changes::lines_between(from, to);
    // Filtering comes before the texts and the document are made, so both hold the same lines.
    if (staff_id != 0)
        std::erase_if(out.lines,
                      [&](const Row& line) { return line.integer(QStringLiteral("staff_id")) != staff_id; });
    out.texts.reserve(out.lines.size());
    for (const Row& line : out.lines) {
        out.texts.push_back(change_log::ShownLine{
            .cells = {visit_changes::shown_when(line), line.text(QStringLiteral("name")),
                      line.text(QStringLiteral("opd_no")), visit_changes::shown_visit_date(line),
                      line.text(QStringLiteral("action")), line.text(QStringLiteral("field")),
                      visit_changes::shown_before(line, Amounts::Plain),
                      visit_changes::shown_after(line, Amounts::Plain)},
            .other_day = line.integer(QStringLiteral("other_day")) != 0});
        // Position 1 must match the heading and width inserted in _build_ui: "When" stays at 0 and
        // "Patient" moves to 2.
        if (by) out.texts.back().cells.insert(1, change_people::shown_person(line));
    }
    out.html =
        accounts_html::render_change_log(dates::to_dmy(from), dates::to_dmy(to), out.lines, by, person);
    return out;
}

QDateEdit* date_field(const QDate& date, QWidget* parent) {
    auto* field = new QDateEdit(parent);
    field->setCalendarPopup(true);
    field->setDate(date);
    field->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    return field;
}

}  // namespace

// The widgets are built first because _show_lines reads the dates and the person from them.
ChangeLogDialog::ChangeLogDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change Log"));
    setMinimumSize(900, 520);
    resize(1180, 620);
    _build_ui();
    _show_lines();
}

void ChangeLogDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    const QDate today = QDate::currentDate();
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("From:"), this));
    // Opened on 17 March, the range runs from 1 March to 17 March.
    from_date = date_field(QDate(today.year(), today.month(), 1), this);
    row->addWidget(from_date);
    row->addWidget(new QLabel(QStringLiteral("To:"), this));
    to_date = date_field(today, this);
    row->addWidget(to_date);
    // Without sign-in by_person stays null, and _show_lines takes that as the sign to leave the
    // person out.
    const bool by = staff::sign_in_required();
    if (by) {
        auto* by_label = new QLabel(QStringLiteral("By:"), this);
        row->addWidget(by_label);
        by_person = new QComboBox(this);
        // Id 0 makes read_lines skip its filter.
        by_person->addItem(QStringLiteral("Everyone"), qint64{0});
        // The window it opens over waits while the staff are read.
        QWidget* waits = parentWidget() ? parentWidget() : this;
        const auto people = waiting::run(waits, waiting::reading(), [] { return staff_store::members(); });
        for (const staff_store::Member& m : people) by_person->addItem(m.name, m.id);
        by_label->setBuddy(by_person);
        by_person->setAccessibleName(QStringLiteral("By"));
        row->addWidget(by_person);
    }
    auto* show = new QPushButton(QStringLiteral("Show"), this);
    show->setObjectName(QStringLiteral("btn_primary"));
    row->addWidget(show);
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    row->addWidget(print);
    row->addStretch();
    layout->addLayout(row);

    model = new change_log::Model(this);
    table = new QTableView(this);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setModel(model);
    dress_list_view(table);
    // "Before" takes the room left: a deletion holds the whole visit there (and in its tooltip).
    std::vector<int> widths = {175, 180, 65, 110, 95, 65, 0, 140};
    if (by) {
        QStringList columns = change_log::COLUMNS;
        columns.insert(1, QStringLiteral("By"));
        // The extra column has to exist before its width and stretch mode are set below.
        model->set_columns(columns);
        widths.insert(widths.begin() + 1, 110);
        // After the insertion index 2 is "Patient", which gives up 30 of its 180 pixels to make
        // room.
        widths[1 + 1] = 150;
    }
    for (int column = 0; column < static_cast<int>(widths.size()); ++column)
        table->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    // "Before" is column 6, or 7 once "By" is in; stretching replaces the width of 0 given to it
    // above.
    table->horizontalHeader()->setSectionResizeMode(by ? 7 : 6, QHeaderView::Stretch);
    layout->addWidget(table, 1);

    layout->addWidget(new QLabel(QStringLiteral("Changes to visits of other days are shown in bold."), this));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setMaximumWidth(100);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);

    _print_browser = new QTextBrowser(this);
    _print_browser->hide();

    connect(show, &QPushButton::clicked, this, actions::guarded(this, [this] { _show_lines(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_log(); }));
    // Connected after the names are in: the first addItem moves the current index from -1 to 0 and
    // would start a reading too early. The date fields have no such connection, so new dates wait
    // for "Show".
    if (by_person)
        connect(by_person, &QComboBox::currentIndexChanged, this,
                actions::guarded(this, [this] { _show_lines(); }));
}

void ChangeLogDialog::_show_lines() {
    // The choices are read from the widgets here and passed by value, so the worker uses no
    // widget.
    const QDate from = from_date->date();
    const QDate to = to_date->date();
    const bool by = by_person != nullptr;
    const qint64 staff_id = by ? by_person->currentData().toLongLong() : 0;
    const QString person = staff_id != 0 ? by_person->currentText() : QString();
    // Opening takes ticket 1 and a press of "Show" takes 2; if answer 1 arrives after that, it no
    // longer equals _ticket and is dropped.
    const quint64 ticket = ++_ticket;
    readers().run(
        this, [from, to, by, staff_id, person] { return read_lines(from, to, by, staff_id, person); },
        [this, ticket](Shown shown) {
            if (ticket != _ticket) return;  // a later "Show" is on its way
            // Lines, table and document are replaced in one go, so _lines() and "Print" match what
            // is on view.
            _shown = std::move(shown.lines);
            model->set_lines(std::move(shown.texts));
            _shown_html = std::move(shown.html);
            Q_EMIT lines_shown();
        });
}

void ChangeLogDialog::_print_log() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!dialogs::print_dialog(*printer, this)) return;
    // Prints the lines last shown, even if the dates in the fields have been changed since;
    // nothing is read again.
    report_view::show_html(_print_browser, _shown_html);
    // The printer is handed over here and must not be used afterwards.
    report_view::print(_print_browser, std::move(printer));
}

// Defined down here because readers() is local to this file and declared only after the namespace
// block above.
void change_log::wait_for_jobs() {
    readers().wait_for_done();
}
