// The book's page: its layout, the day it shows and the queue. What its
// menus and buttons do is in appointment_book_actions.cpp.
#include "ui/appointments/appointment_book.h"

#include "core/appointments/appointments.h"
#include "core/calendar.h"
#include "core/store/server.h"
#include "ui/actions.h"
#include "ui/appointments/book_grid.h"
#include "ui/appointments/book_hints.h"
#include "ui/appointments/book_keys.h"
#include "ui/appointments/book_reading.h"
#include "ui/staff/role_gate.h"
#include "ui/waiting.h"

#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace status = appointment_status;

namespace {

// Lays out the page of one day and keeps it in step with the stored appointments. show_day gets
// settings and entries as one reading, _show_day puts them in the members and refills the grid and
// the queue, and _fill_queue picks the queue's rows from the same _entries. Buttons, date field,
// tables and a minute timer are connected in _build_ui, and their handlers run guarded. The grid,
// the queue and _entry must agree on _entries, so code that replaces that vector has to refill
// both tables as well.
constexpr int ID_ROLE = Qt::UserRole;

QPushButton* button(const QString& text, const QString& accessible, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(accessible);
    return b;
}

// The colours of the statuses, as a key under the grid.
QWidget* legend(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The colours come from BookGrid::colour_of, which also tints the queue's rows, so a colour
    // changed there changes here too.
    for (const QString& s : {status::BOOKED, status::ARRIVED, status::IN_CHAIR, status::DONE, status::NO_SHOW,
                             status::CANCELLED}) {
        auto* key = new QLabel(s, box);
        key->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #7f9db9; padding: 1px 8px;"
                                          " font-size: 13px;")
                               .arg(BookGrid::colour_of(s).name()));
        row->addWidget(key);
    }
    row->addStretch();
    return box;
}

}  // namespace

// No appointments are read here: the entries come with the first show_day or reload.
// _follows_today starts true, which fits the _day of today set here. The keys are installed after
// _build_ui, when grid, queue and f_day exist.
AppointmentBook::AppointmentBook(QWidget* parent)
    : QWidget(parent), _day(calendar::today()), _settings(appointment_settings::current()) {
    _build_ui();
    book_keys::install(this);
}

// Builds the widgets first and connects them at the end, so that no handler can run while a member
// it uses is still null. Every connection has the book as its context and ends with it.
void AppointmentBook::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Appointment Book"), this);
    title->setObjectName(QStringLiteral("section_header"));
    header->addWidget(title);
    auto* previous = button(QStringLiteral("\u25c0"), QStringLiteral("Previous Day"), this);
    auto* today = button(QStringLiteral("Today"), QStringLiteral("Today"), this);
    auto* next = button(QStringLiteral("\u25b6"), QStringLiteral("Next Day"), this);
    previous->setToolTip(QStringLiteral("Previous Day"));
    next->setToolTip(QStringLiteral("Next Day"));
    // The date is given before dateChanged is connected further down, so creating the field starts
    // no reading.
    f_day = new QDateEdit(_day, this);
    f_day->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    f_day->setCalendarPopup(true);
    f_day->setAccessibleName(QStringLiteral("Day shown"));
    lbl_weekday = new QLabel(this);
    lbl_weekday->setMinimumWidth(90);
    auto* print = button(QStringLiteral("Print Day"), QStringLiteral("Print Day"), this);
    auto* back = button(QStringLiteral("\u2190 Back"), QStringLiteral("Back to the search"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{previous, today, next, f_day, lbl_weekday})
        header->addWidget(w);
    header->addStretch();
    header->addWidget(print);
    header->addWidget(back);
    root->addLayout(header);

    auto* body = new QHBoxLayout();
    body->setSpacing(6);
    auto* left = new QVBoxLayout();
    left->setSpacing(4);
    grid = new BookGrid(this);
    left->addWidget(grid, 1);
    left->addWidget(book_hints::make_hint(this));
    left->addWidget(legend(this));
    body->addLayout(left, 1);

    auto* side = new QVBoxLayout();
    side->setSpacing(4);
    auto* waiting = new QLabel(QStringLiteral("Waiting"), this);
    waiting->setObjectName(QStringLiteral("section_header"));
    side->addWidget(waiting);
    queue = new QTableWidget(0, 5, this);
    queue->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    queue->setObjectName(QStringLiteral("queue_table"));
    queue->setAccessibleName(QStringLiteral("Waiting"));
    queue->setHorizontalHeaderLabels({QStringLiteral("Token"), QStringLiteral("Name"),
                                      QStringLiteral("Arrived"), QStringLiteral("Type"),
                                      QStringLiteral("Status")});
    queue->setAlternatingRowColors(true);
    queue->setSelectionBehavior(QAbstractItemView::SelectRows);
    queue->setSelectionMode(QAbstractItemView::SingleSelection);
    queue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue->verticalHeader()->hide();
    queue->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The fixed columns take 58 + 70 + 72 + 74 = 274 of the side box's 390 pixels. The stretched
    // name column gets the rest, at most 116, less the frame and a scroll bar.
    for (const auto& [column, width] : {std::pair{0, 58}, {2, 70}, {3, 72}, {4, 74}})
        queue->setColumnWidth(column, width);
    queue->setContextMenuPolicy(Qt::CustomContextMenu);
    side->addWidget(queue, 1);
    auto* queue_buttons = new QHBoxLayout();
    auto* walk_in = button(QStringLiteral("Add Walk-in\u2026"), QStringLiteral("Add Walk-in"), this);
    auto* call = button(QStringLiteral("Call Next"), QStringLiteral("Call Next"), this);
    call->setObjectName(QStringLiteral("btn_primary"));
    queue_buttons->addWidget(walk_in);
    queue_buttons->addWidget(call);
    side->addLayout(queue_buttons);
    // A layout cannot be given a fixed width, so the side is wrapped in a widget that can.
    // setLayout also makes the label, table and buttons children of that widget.
    auto* side_box = new QWidget(this);
    side_box->setLayout(side);
    side->setContentsMargins(0, 0, 0, 0);
    side_box->setFixedWidth(390);
    body->addWidget(side_box);
    root->addLayout(body, 1);

    // Never shown: _print_day loads the day sheet into it and prints from there.
    _print_browser = new QTextBrowser(this);
    _print_browser->hide();

    connect(previous, &QPushButton::clicked, this,
            actions::guarded(this, [this] { show_day(_day.addDays(-1)); }));
    connect(next, &QPushButton::clicked, this, actions::guarded(this, [this] { show_day(_day.addDays(1)); }));
    connect(today, &QPushButton::clicked, this,
            actions::guarded(this, [this] { show_day(calendar::today()); }));
    // Reached when the user picks or types a date. _show_day blocks this signal while it sets the
    // field itself.
    connect(f_day, &QDateEdit::dateChanged, this,
            [this](const QDate& d) { actions::run_guarded(this, [&] { show_day(d); }); });
    connect(print, &QPushButton::clicked, this, actions::guarded(this, [this] { _print_day(); }));
    connect(back, &QPushButton::clicked, this, actions::guarded(this, [this] { _go_back(); }));
    connect(walk_in, &QPushButton::clicked, this, actions::guarded(this, [this] { _add_walk_in(); }));
    connect(call, &QPushButton::clicked, this, actions::guarded(this, [this] { _call_next(); }));
    // Only the two buttons that change the queue are gated here; paging, printing and going back
    // are not.
    role_gate::gate(walk_in, staff::Operation::book);
    role_gate::gate(call, staff::Operation::book);
    connect(grid, &BookGrid::cell_activated, this,
            [this](int r, int c) { actions::run_guarded(this, [&] { _on_cell_activated(r, c); }); });
    connect(grid, &BookGrid::cell_menu, this, [this](int r, int c, const QPoint& at) {
        actions::run_guarded(this, [&] { _on_cell_menu(r, c, at); });
    });
    // A right-click comes from the queue's viewport; the menu key to the queue itself.
    connect(queue, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // rowAt gives -1 for a click below the last row, and _on_queue_menu then opens nothing.
        actions::run_guarded(
            this, [&] { _on_queue_menu(queue->rowAt(pos.y()), queue->viewport()->mapToGlobal(pos)); });
    });
    // Enter or a double click on the queue edits the entry, as on the grid.
    connect(queue, &QTableWidget::cellActivated, this, [this](int row, int) {
        actions::run_guarded(this, [&] {
            // The id is stored in the first column only, so it is read from there whichever column
            // was activated.
            if (const QTableWidgetItem* first = queue->item(row, 0))
                _edit_appointment(first->data(ID_ROLE).toLongLong());
        });
    });
    queue->installEventFilter(this);

    // Left open overnight, the book moves to the new day by itself too.
    auto* day_check = new QTimer(this);
    // After midnight a visible book moves within about a minute. A tick that finds it hidden or a
    // wait running does nothing, and a later one tries again.
    day_check->setInterval(60 * 1000);
    connect(day_check, &QTimer::timeout, this, [this] {
        if (isVisible() && !waiting::active()) actions::run_guarded(this, [this] { catch_up(); });
    });
    day_check->start();
}

// Takes only the menu key's event on the queue itself and passes the others on. The event type is
// tested before the cast, as only a context menu event has a reason().
bool AppointmentBook::eventFilter(QObject* watched, QEvent* event) {
    if (watched != queue || event->type() != QEvent::ContextMenu ||
        static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard)
        return QWidget::eventFilter(watched, event);
    // -1 when no row is current: no menu opens then, but the event still counts as handled.
    const int row = queue->currentRow();
    if (row >= 0)
        actions::run_guarded(this, [&] {
            // The menu opens over the row's token cell, as the key has no mouse position to go by.
            // _fill_queue gives each row an item in column 0, so item(row, 0) is there.
            _on_queue_menu(
                row, queue->viewport()->mapToGlobal(queue->visualItemRect(queue->item(row, 0)).center()));
        });
    // Passed on, the event would make the queue emit customContextMenuRequested as well, and a
    // second menu could open.
    return true;
}

// An invalid date changes nothing, not even the ticket. The worker's lambda holds its own copy of
// the date and _read_day is static, so the other thread touches no member of the book. The members
// that describe the day change only in _show_day, back on the calling thread.
void AppointmentBook::show_day(const QDate& date) {
    if (!date.isValid()) return;
    ++_reading_ticket;  // a reading on its way is older than this one
    _reading_pending = false;
    // The day is read first: a failure leaves the book as it was. On the
    // server it is read on a worker while the window waits.
    _show_day(date, server::active()
                        ? waiting::run(this, book_reading::note(), [date] { return _read_day(date); })
                        : _read_day(date));
}

// Members first, widgets second: _fill_queue reads _entries, and the grid and hints get the new
// settings. The reading is taken by value so that its settings and entries can be moved out;
// booked_before is still used further down.
void AppointmentBook::_show_day(const QDate& date, DayReading read) {
    _settings = std::move(read.settings);
    _entries = std::move(read.entries);
    _day = date;
    // Decided anew for each day shown. Paging from today to tomorrow turns it off, and paging back
    // turns it on again.
    _follows_today = date == calendar::today();
    {
        // Without the block, setDate would emit dateChanged and call show_day again from inside
        // this one. The scope ends right after, so the user's next change is heard.
        const QSignalBlocker block(f_day);
        f_day->setDate(date);
    }
    lbl_weekday->setText(date.toString(QStringLiteral("dddd")));
    // The keyboard's place in the grid and the queue survives the refill.
    const int row = grid->currentRow();
    // Kept as numbers and checked against the new size below, since changed hours, slot length or
    // chairs can leave the grid with fewer rows or columns.
    const int column = grid->currentColumn();
    const int queued = queue->currentRow();
    grid->show_day({_settings.day_start, _settings.day_end, _settings.slot_minutes}, _settings.chairs,
                   _entries);
    if (row >= 0 && column >= 0 && row < grid->rowCount() && column < grid->columnCount())
        grid->setCurrentCell(row, column);
    book_hints::show_day(this, _settings, read.booked_before);
    grid->setAccessibleName(QStringLiteral("Appointments of ") +
                            date.toString(QStringLiteral("dddd d MMMM yyyy")));
    _fill_queue();
    // The place is kept by position, not by person: when the entry in row 0 leaves the queue, row
    // 0 stays current and now holds the next token. _call_next selects by id after its reload
    // instead.
    if (queued >= 0 && queued < queue->rowCount()) queue->setCurrentCell(queued, 0);
    // Emitted last, so a listener finds the members, grid and queue already on the new day.
    Q_EMIT day_shown();
}

// A book opened on today's page on the 5th and reloaded on the 6th shows the 6th; one paged to the
// 10th stays on the 10th.
void AppointmentBook::reload() {
    show_day(_follows_today ? calendar::today() : _day);
}

// Returns true only once the new day is shown; a failed reading leaves by exception. A caller
// holding a row or column of the old grid must stop on true, while one holding an id may go on.
bool AppointmentBook::catch_up() {
    if (!_follows_today || _day == calendar::today()) return false;
    show_day(calendar::today());
    return true;
}

// Holds pointers into _entries, good only because nothing replaces the vector before this method
// ends. Entries that are done, cancelled or not yet arrived are left out, even if they have a
// token.
void AppointmentBook::_fill_queue() {
    std::vector<const Appointment*> tokens;
    for (const Appointment& a : _entries)
        if (a.token && (a.status == status::ARRIVED || a.status == status::IN_CHAIR)) tokens.push_back(&a);
    std::sort(tokens.begin(), tokens.end(),
              [](const Appointment* x, const Appointment* y) { return *x->token < *y->token; });

    // Keeps the table from announcing current-cell changes during the refill. Its model still
    // signals, so the view is updated.
    const QSignalBlocker block(queue);
    queue->clearContents();
    queue->setRowCount(static_cast<int>(tokens.size()));
    for (int r = 0; r < static_cast<int>(tokens.size()); ++r) {
        const Appointment& a = *tokens[static_cast<std::size_t>(r)];
        // The order must match the header labels set in _build_ui, and the loop below counts on
        // exactly five cells.
        const QString cells[] = {QString::number(*a.token), a.name, a.arrived_at,
                                 a.walk_in ? QStringLiteral("Walk-in") : QStringLiteral("Booked"), a.status};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Read back by the activation handler, _on_queue_menu and _call_next. The last two
            // name Qt::UserRole directly, so a change of ID_ROLE has to be made there too.
            if (c == 0) item->setData(ID_ROLE, *a.id);
            if (a.status == status::IN_CHAIR) item->setBackground(BookGrid::colour_of(a.status));
            queue->setItem(r, c, item);
        }
    }
}

// Null when the day shown has no such entry. The pointer goes stale as soon as the next show_day
// replaces _entries, so keep the id, not the pointer, across a dialog or a wait.
const Appointment* AppointmentBook::_entry(qint64 id) const {
    for (const Appointment& a : _entries)
        if (a.id == id) return &a;
    return nullptr;
}
