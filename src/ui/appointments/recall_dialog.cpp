/*
 * Lists the patients due in a range of days and lets the desk message them, count them as
 * contacted, book them or print the list. _show_list() takes the two date fields to a worker; the
 * answer fills the model the table draws from and records the range it belongs to. The row actions
 * go through _selected(), which points into the model's rows, so they take what they need before a
 * newer answer replaces those rows. Marking and booking end in another read, as does a change to
 * the subscribed data while the date fields still match the range shown.
 */
#include "ui/appointments/recall_dialog.h"

#include "core/appointments/appointment_settings.h"
#include "core/appointments/appointments_html.h"
#include "core/appointments/whatsapp.h"
#include "core/calendar.h"
#include "core/dates.h"
#include "ui/actions.h"
#include "ui/appointments/appointment_dialog.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/background.h"
#include "ui/screens/report_view.h"
#include "ui/styles.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QTime>
#include <QVBoxLayout>
#include <memory>

namespace recall_list {
namespace {

// This order is shared with cell(), with the column numbers in data() and with the widths in
// _build_ui(); a column added or moved has to change in all of them.
const QStringList COLUMNS = {QStringLiteral("OPD"),          QStringLiteral("Name"),
                             QStringLiteral("Mobile"),       QStringLiteral("Due"),
                             QStringLiteral("Reason"),       QStringLiteral("Last Visit"),
                             QStringLiteral("Last Contact"), QStringLiteral("Attempts")};

QString cell(const recalls::Due& r, int column) {
    switch (column) {
        case 0:
            return r.opd_no;
        case 1:
            return r.name;
        case 2:
            return r.mobile;
        case 3:
            // A missing due date gives an empty cell.
            return r.due.isValid() ? dates::to_dmy(r.due) : QString();
        case 4:
            return r.reason;
        case 5:
            return appointments_html::shown_day(r.last_visit);
        case 6:
            return appointments_html::shown_day(r.last_contact);
        case 7:
            return QString::number(r.attempts);
        default:
            return {};
    }
}

}  // namespace

// Takes the rows over by move. The reset makes the view drop its selection, so a caller that wants
// to keep it notes the patient first, as _show_list() does.
void Model::set_rows(std::vector<recalls::Due> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no rows or columns beneath them.
int Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(COLUMNS.size());
}

QVariant Model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const recalls::Due& r = rows_[static_cast<std::size_t>(index.row())];
    // The tooltip repeats the cell, so a text cut off by a narrow column can still be read in
    // full.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return cell(r, index.column());
    if (role == Qt::TextAlignmentRole && index.column() == 7)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
    // value() gives an empty string for a section out of range, where indexing would be an error.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return COLUMNS.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace recall_list

namespace {

QDateEdit* date_field(const QDate& date, const QString& name, QWidget* parent) {
    auto* field = new QDateEdit(date, parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    field->setAccessibleName(name);
    return field;
}

// The days shown when the dialog opens: a month back and a month ahead.
constexpr int DAYS_AROUND = 30;

}  // namespace

RecallDialog::RecallDialog(QWidget* parent) : QDialog(parent), _jobs(new background::Jobs(this)) {
    setWindowTitle(QStringLiteral("Recall List"));
    setMinimumSize(900, 520);
    resize(1120, 620);
    // The date fields, model and table must exist before the first read: _show_list() takes its
    // days from the fields, and its answer goes into the table.
    _build_ui();
    _show_list();
    // The range shown is read again; one being chosen waits for "Show".
    view_changes::subscribe(this,
                            {QStringLiteral("recalls"), QStringLiteral("appointments"),
                             QStringLiteral("patients"), QStringLiteral("workdone")},
                            [this] {
                                // While the fields hold other days than the rows, reading here
                                // would apply a choice the user has not finished.
                                if (from_date->date() == _shown_from && to_date->date() == _shown_to)
                                    _show_list();
                            });
}

void RecallDialog::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    const QDate today = calendar::today();
    auto* range = new QHBoxLayout();
    range->addWidget(new QLabel(QStringLiteral("Due From:"), this));
    // On 31 March the fields open at 1 March and 30 April.
    from_date = date_field(today.addDays(-DAYS_AROUND), QStringLiteral("Due From"), this);
    range->addWidget(from_date);
    range->addWidget(new QLabel(QStringLiteral("To:"), this));
    to_date = date_field(today.addDays(DAYS_AROUND), QStringLiteral("Due To"), this);
    range->addWidget(to_date);
    auto* show = new QPushButton(QStringLiteral("Show"), this);
    show->setObjectName(QStringLiteral("btn_primary"));
    range->addWidget(show);
    range->addStretch();
    layout->addLayout(range);

    model = new recall_list::Model(this);
    table = new QTableView(this);
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    table->setModel(model);
    table->setAccessibleName(QStringLiteral("Patients due"));
    dress_list_view(table);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // One width for each entry of COLUMNS. The 0 belongs to Name, which stretches instead: the
    // others add up to 795, so at the opening width of 1120 Name gets a little under 325.
    const int widths[] = {70, 0, 120, 100, 170, 100, 150, 85};
    for (int column = 0; column < 8; ++column) table->setColumnWidth(column, widths[column]);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(table, 1);

    auto* buttons = new QHBoxLayout();
    auto* whatsapp = new QPushButton(QStringLiteral("WhatsApp\u2026"), this);
    auto* contacted = new QPushButton(QStringLiteral("Mark Contacted"), this);
    auto* book = new QPushButton(QStringLiteral("Book\u2026"), this);
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {whatsapp, contacted, book, print}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Stays hidden: it only holds the HTML of the call list for _print_list().
    _print_browser = new QTextBrowser(this);
    _print_browser->hide();

    connect(show, &QPushButton::clicked, this, actions::guarded(this, [this] { _show_list(); }));
    connect(whatsapp, &QPushButton::clicked, this, actions::guarded(this, [this] { _whatsapp(); }));
    connect(contacted, &QPushButton::clicked, this, actions::guarded(this, [this] { _mark_contacted(); }));
    connect(book, &QPushButton::clicked, this, actions::guarded(this, [this] { _book(); }));
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_list(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Returns at once; the rows arrive later, in the second function. The days are copied into the
// first one, so the worker touches no widget.
void RecallDialog::_show_list() {
    const QDate from = from_date->date();
    const QDate to = to_date->date();
    const QDate today = calendar::today();
    // Numbers the reads. If read 1 is still running when "Show" starts read 2, the answer of 1
    // finds _ticket at 2 and is dropped, so a slow older range cannot replace a newer one.
    const quint64 ticket = ++_ticket;
    _jobs->run(
        this, [from, to, today] { return recalls::due_between(from, to, today); },
        [this, ticket, from, to](std::vector<recalls::Due> rows) {
            if (ticket != _ticket) return;  // a later "Show" is on its way
            // The selection follows its patient across the refill.
            const QModelIndexList picked = table->selectionModel()->selectedRows();
            // Has to be noted before set_rows(), whose reset clears the selection. 0 stands for no
            // row selected.
            const qint64 kept =
                picked.isEmpty() ? 0
                                 : model->rows()[static_cast<std::size_t>(picked.first().row())].patient_id;
            model->set_rows(std::move(rows));
            // The range changes together with the rows, so a printed sheet names the days its rows
            // were read for.
            _shown_from = from;
            _shown_to = to;
            // Looks for the patient, not the old row number, which may now belong to someone else.
            // A patient gone from the list leaves nothing selected.
            for (std::size_t r = 0; r < model->rows().size(); ++r)
                if (model->rows()[r].patient_id == kept) table->selectRow(static_cast<int>(r));
            Q_EMIT list_shown();
        });
}

bool RecallDialog::_busy() const {
    return _jobs->busy();
}

// The pointer leads into the model's rows and is good only until the next set_rows().
// selectedRows() reports a row only when all its cells are selected, so this relies on the table
// selecting whole rows.
const recalls::Due* RecallDialog::_selected(const QString& title) {
    const QModelIndexList picked = table->selectionModel()->selectedRows();
    if (picked.isEmpty()) {
        dialogs::information(this, title, QStringLiteral("Select a patient first."));
        return nullptr;
    }
    return &model->rows()[static_cast<std::size_t>(picked.first().row())];
}

void RecallDialog::_whatsapp() {
    const recalls::Due* due = _selected(QStringLiteral("WhatsApp"));
    if (!due) return;
    // The dialog copies the mobile and uses the name only while it is built, so a refill while it
    // is open does not matter to it. Its result is ignored: messaging a patient does not count as
    // a contact here, that takes "Mark Contacted".
    ReminderDialog dialog(QStringLiteral("WhatsApp"), due->name, due->mobile,
                          whatsapp::recall_text(due->name, appointment_settings::current()), this);
    dialogs::exec(dialog);
}

void RecallDialog::_mark_contacted() {
    const recalls::Due* due = _selected(QStringLiteral("Mark Contacted"));
    if (!due) return;
    const qint64 patient_id = due->patient_id;  // the list may be read again during the wait
    // The day comes from the program's calendar, the time from the computer's clock.
    const QDateTime now(calendar::today(), QTime::currentTime());
    waiting::run(this, waiting::saving(), [patient_id, now] { recalls::mark_contacted(patient_id, now); });
    _show_list();
}

void RecallDialog::_book() {
    const recalls::Due* due = _selected(QStringLiteral("Book"));
    if (!due) return;
    // The patient's id is taken out before the dialog runs, so due is not used after a possible
    // refill. A cancelled dialog leaves the list as it is.
    AppointmentDialog dialog(appointment_dialog::new_entry(calendar::today(), due->patient_id, this), this);
    if (dialogs::exec(dialog) == QDialog::Accepted) _show_list();
}

void RecallDialog::_print_list() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!dialogs::print_dialog(*printer, this)) return;
    // Prints the range and rows shown, not the date fields, which may already hold other days.
    // Both are taken after the print dialog closes, so they match each other even if the list was
    // refilled meanwhile.
    report_view::show_html(_print_browser,
                           appointments_html::recall_sheet(_shown_from, _shown_to, model->rows()));
    // The printer is handed over here and must not be used afterwards.
    report_view::print(_print_browser, std::move(printer));
}
