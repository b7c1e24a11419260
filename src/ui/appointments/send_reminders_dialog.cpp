/*
 * Works through the reminders of one day: bookings with a usable number go into the main table,
 * the others into a second one with the reason. _load() reads the day and fills both; it runs at
 * the start, when the day changes, after each sending and when another desk changes the data.
 * _lines runs parallel to the main table, so the current row is the index of the booking to send.
 * _next() moves to an unsent line and sends it through _open_whatsapp(), which marks it and loads
 * again.
 */
#include "ui/appointments/send_reminders_dialog.h"

#include "core/appointments/slots.h"
#include "core/appointments/whatsapp.h"
#include "core/calendar.h"
#include "ui/actions.h"
#include "ui/appointments/reminder_dialog.h"
#include "ui/view_changes.h"
#include "ui/waiting.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds both tables, so their columns must agree in kind: time, name, mobile, then one text that
// takes part of the spare width.
QTableWidget* list(const QStringList& headers, const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setAccessibleName(name);
    // Also keeps a double click from opening a cell editor; in the main table it sends the
    // reminder.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->setColumnWidth(0, 60);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setColumnWidth(2, 130);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The row must already exist, so setRowCount() comes first. The table owns the items and deletes
// the one an item replaces, which lets _load() fill the same rows again.
void set_row(QTableWidget* table, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        table->setItem(row, c, item);
    }
}

}  // namespace

SendRemindersDialog::SendRemindersDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Send Reminders"));
    resize(720, 560);
    auto* layout = new QVBoxLayout(this);

    auto* day_row = new QHBoxLayout;
    auto* day_label = new QLabel(QStringLiteral("&Day:"), this);
    // Opens on tomorrow. The date is set before dateChanged is connected, so the first load is the
    // explicit one below.
    f_day = new QDateEdit(calendar::today().addDays(1), this);
    f_day->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    f_day->setCalendarPopup(true);
    f_day->setAccessibleName(QStringLiteral("Day"));
    day_label->setBuddy(f_day);
    day_row->addWidget(day_label);
    day_row->addWidget(f_day);
    lbl_summary = new QLabel(this);
    day_row->addWidget(lbl_summary, 1);
    layout->addLayout(day_row);

    table = list(
        {QStringLiteral("Time"), QStringLiteral("Name"), QStringLiteral("Mobile"), QStringLiteral("Sent")},
        QStringLiteral("Reminders"), this);
    layout->addWidget(table, 3);
    auto* apart = new QLabel(QStringLiteral("Without a usable mobile:"), this);
    layout->addWidget(apart);
    unusable = list(
        {QStringLiteral("Time"), QStringLiteral("Name"), QStringLiteral("Mobile"), QStringLiteral("Reason")},
        QStringLiteral("Without a usable mobile"), this);
    layout->addWidget(unusable, 1);

    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("Open WhatsApp"), this);
    open->setObjectName(QStringLiteral("btn_primary"));
    open->setDefault(true);
    auto* next = new QPushButton(QStringLiteral("&Next"), this);
    auto* skip = new QPushButton(QStringLiteral("&Skip"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {open, next, skip}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(f_day, &QDateEdit::dateChanged, this, actions::guarded(this, [this] { _load(); }));
    connect(open, &QPushButton::clicked, this, actions::guarded(this, [this] { _open_whatsapp(); }));
    connect(next, &QPushButton::clicked, this, actions::guarded(this, [this] { _next(); }));
    connect(skip, &QPushButton::clicked, this, actions::guarded(this, [this] { _skip(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The click has already made its row the current one, which is the row _open_whatsapp() reads.
    connect(table, &QTableWidget::cellDoubleClicked, this,
            actions::guarded(this, [this] { _open_whatsapp(); }));
    // What another desk sends shows here too.
    view_changes::subscribe(
        this, {QStringLiteral("reminders_sent"), QStringLiteral("appointments"), QStringLiteral("patients")},
        [this] { _load(); });

    _load();
    // Starts at the first unsent reminder, or at the first row when all are sent; with an empty
    // table _select() ignores the 0.
    _select(_next_unsent(-1) >= 0 ? _next_unsent(-1) : 0);
    table->setFocus();
}

void SendRemindersDialog::_load() {
    const auto settings = appointment_settings::current();
    // Before the dialog shows, the window it opens over waits.
    QWidget* waits = isVisible() || !parentWidget() ? this : parentWidget();
    std::vector<reminder_run::Line> all =
        waiting::run(waits, waiting::reading(),
                     [day = f_day->date(), settings] { return reminder_run::day(day, settings); });
    // Notes the booking and not just the row: if a line is added above row 2, the same booking is
    // in row 3 after the refill. This must happen before _lines is emptied.
    const int row = table->currentRow();
    const std::optional<qint64> kept = row >= 0 && row < static_cast<int>(_lines.size())
                                           ? _lines[static_cast<std::size_t>(row)].booking.id
                                           : std::nullopt;
    _lines.clear();
    std::vector<reminder_run::Line> apart;
    // Only lines with a number enter _lines, which is what lets _open_whatsapp() use the number
    // without a check. Both lists keep the order of the day.
    for (reminder_run::Line& line : all) (line.number ? _lines : apart).push_back(std::move(line));

    const QDate today = calendar::today();
    table->setRowCount(static_cast<int>(_lines.size()));
    int sent = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        const reminder_run::Line& l = _lines[static_cast<std::size_t>(r)];
        if (!l.sent_at.isEmpty()) ++sent;
        set_row(table, r,
                {slots::time_text(l.booking.start), l.booking.name, l.booking.mobile,
                 reminder_run::sent_text(l.sent_at, today)});
    }
    unusable->setRowCount(static_cast<int>(apart.size()));
    for (int r = 0; r < unusable->rowCount(); ++r) {
        const reminder_run::Line& l = apart[static_cast<std::size_t>(r)];
        set_row(unusable, r,
                {slots::time_text(l.booking.start), l.booking.name, l.booking.mobile, l.why_not});
    }
    // The total leaves out the unusable lines: five bookings, one of them without a number and two
    // sent, give "2 of 4 sent, 1 without a usable mobile".
    lbl_summary->setText(
        QStringLiteral("%1 of %2 sent").arg(sent).arg(_lines.size()) +
        (apart.empty() ? QString() : QStringLiteral(", %1 without a usable mobile").arg(apart.size())));
    if (kept)
        for (int r = 0; r < table->rowCount(); ++r)
            if (_lines[static_cast<std::size_t>(r)].booking.id == kept) _select(r);
}

// Searches below the given row, so -1 covers the whole list. With rows 1 and 3 unsent, -1 gives 1,
// 1 gives 3, and 3 gives -1 for none.
int SendRemindersDialog::_next_unsent(int row) const {
    for (int r = row + 1; r < static_cast<int>(_lines.size()); ++r)
        if (_lines[static_cast<std::size_t>(r)].sent_at.isEmpty()) return r;
    return -1;
}

// The other methods go by the table's current row, so the current cell has to move along with the
// highlight. A row out of range is ignored.
void SendRemindersDialog::_select(int row) {
    if (row < 0 || row >= table->rowCount()) return;
    table->setCurrentCell(row, 0);
    table->selectRow(row);
}

void SendRemindersDialog::_open_whatsapp() {
    const int row = table->currentRow();
    if (row < 0 || row >= static_cast<int>(_lines.size())) {
        dialogs::information(this, QStringLiteral("Send Reminders"), QStringLiteral("No reminder to send."));
        return;
    }
    // A copy, because _load() may refill _lines while the steps below still need the booking.
    // Whether it was sent before is not asked, so a reminder can be sent again.
    const reminder_run::Line line = _lines[static_cast<std::size_t>(row)];
    const QString message = whatsapp::appointment_text(line.booking, appointment_settings::current());
    if (!reminders::open_url(whatsapp::link(*line.number, message))) {
        dialogs::warning(this, QStringLiteral("Error"),
                         QStringLiteral("The WhatsApp link could not be opened: no program on this computer "
                                        "opens web links."));
        return;
    }
    // Reached only when the link has opened, so a failed attempt stays unsent. The id and the time
    // are copied into the function, which then needs nothing of the dialog.
    waiting::run(this, waiting::saving(), [id = *line.booking.id, at = QDateTime::currentDateTime()] {
        reminder_run::mark_sent(id, at);
    });
    // Shows the new state and keeps the same booking selected, so "Next" goes on from there.
    _load();
}

void SendRemindersDialog::_next() {
    const int next = _next_unsent(table->currentRow());
    if (next < 0) {
        dialogs::information(this, QStringLiteral("Send Reminders"),
                             QStringLiteral("Every reminder of the day has been sent."));
        return;
    }
    // Has to come first: _open_whatsapp() sends whatever row is current.
    _select(next);
    _open_whatsapp();
}

// Moves on without writing anything, so the line passed over stays unsent. With no unsent line
// below, the selection stays where it is.
void SendRemindersDialog::_skip() {
    const int next = _next_unsent(table->currentRow());
    if (next >= 0) _select(next);
}
