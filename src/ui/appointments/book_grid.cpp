/*
 * Draws one day's appointments as a table and turns keys and clicks on it into signals. show_day
 * works out the rows and columns, fills the table with free cells, groups the appointments by
 * chair and start row, and then writes and spans their cells. A booked cell keeps the ids of its
 * appointments under IDS_ROLE, where ids_at finds them. _first and _step are set by show_day, so
 * minute_of speaks of the day last shown.
 */
#include "ui/appointments/book_grid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>
#include <map>

namespace status = appointment_status;

namespace book_grid {

// The status comes last, so in the two-line form it stands after the reason. A plain booking shows
// no status, which leaves the brackets to mark the others.
QString cell_text(const Appointment& a, bool one_line) {
    const QString dot = QStringLiteral("  \u00b7  ");
    QString text = slots::time_text(a.start) + QLatin1Char(' ') + a.name;
    if (!a.mobile.isEmpty()) text += dot + a.mobile;
    if (!a.reason.isEmpty()) text += (one_line ? dot : QStringLiteral("\n")) + a.reason;
    if (a.status != status::BOOKED) text += QStringLiteral("  [") + a.status + QLatin1Char(']');
    return text;
}

// Unlike cell_text this gives the end, the token and the status even when it is a plain booking.
// show_day uses it for the tooltip too.
QString spoken(const Appointment& a) {
    QStringList parts = {slots::time_text(a.start) + QStringLiteral(" to ") + slots::time_text(a.end()),
                         a.name};
    if (!a.mobile.isEmpty()) parts << a.mobile;
    if (!a.reason.isEmpty()) parts << a.reason;
    parts << a.status;
    if (a.token) parts << QStringLiteral("token %1").arg(*a.token);
    return parts.join(QStringLiteral(", "));
}

}  // namespace book_grid

namespace {

constexpr int IDS_ROLE = Qt::UserRole;
constexpr int ROW_HEIGHT = 26;

}  // namespace

BookGrid::BookGrid(QWidget* parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("book_grid"));
    setAccessibleName(QStringLiteral("Appointments"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Lines end where the cell does; the tooltip holds the whole text.
    setWordWrap(false);
    // With this policy Qt calls contextMenuEvent, which sends cell_menu.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignTop);
    connect(this, &QTableWidget::cellDoubleClicked, this, &BookGrid::cell_activated);
}

// A status not named here gets the colour of a booked one.
QColor BookGrid::colour_of(const QString& s) {
    if (s == status::ARRIVED) return QColor(0xff, 0xf2, 0xb3);
    if (s == status::IN_CHAIR) return QColor(0xc6, 0xef, 0xce);
    if (s == status::DONE) return QColor(0xd9, 0xd9, 0xd9);
    if (s == status::NO_SHOW) return QColor(0xf8, 0xcb, 0xad);
    if (s == status::CANCELLED) return QColor(0xf2, 0xf2, 0xf2);
    return QColor(0xcf, 0xe0, 0xfa);  // booked
}

void BookGrid::show_day(const slots::Day& hours, int chairs, const std::vector<Appointment>& entries) {
    // These point into entries and are used only within this call.
    std::vector<const Appointment*> booked;
    int first = hours.start;
    int last = hours.end;
    int columns = chairs;
    for (const Appointment& a : entries) {
        // Walk-ins and entries without a start or a chair have no cell, so they are skipped before
        // they could widen the rows or columns.
        if (a.walk_in || a.start < 0 || a.chair < 1) continue;
        booked.push_back(&a);
        first = std::min(first, a.start);
        last = std::max(last, a.end());
        columns = std::max(columns, a.chair);
    }
    // The step must be above zero, as the rows are found by dividing by it. Opening at 540 with a
    // step of 15 and an appointment at 520, the grid reaches back (20 + 14) / 15 = 2 steps, so
    // _first is 510.
    _step = hours.step;
    // Rows keep to the clinic's slot boundaries, reaching back over an early appointment.
    _first = hours.start - ((hours.start - first + _step - 1) / _step) * _step;
    // Rounded up, so that a part of a slot at the end gets a row: from 510 to 1085 in steps of 15
    // is (575 + 14) / 15 = 39 rows.
    const int rows = std::max(1, (last - _first + _step - 1) / _step);

    setUpdatesEnabled(false);
    // Spans are not contents: without this the last day's merged cells would lie over the new day.
    clearSpans();
    clearContents();
    setRowCount(rows);
    setColumnCount(columns);
    QStringList chair_names, times;
    for (int c = 0; c < columns; ++c) chair_names << QStringLiteral("Chair %1").arg(c + 1);
    // minute_of reads _first and _step, so the labels can only be made once both are set.
    for (int r = 0; r < rows; ++r) times << slots::time_text(minute_of(r));
    setHorizontalHeaderLabels(chair_names);
    setVerticalHeaderLabels(times);

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The table owns the items. Every cell gets one, free or not, and the code below
            // counts on that when it fetches a cell to write in.
            auto* item = new QTableWidgetItem();
            item->setData(Qt::AccessibleTextRole,
                          QStringLiteral("%1, %2, free").arg(chair_names[c], times[r]));
            setItem(r, c, item);
        }

    // The appointments that begin in each cell, by chair and start row.
    std::map<std::pair<int, int>, std::vector<const Appointment*>> cells;
    // The map sorts by chair and then by row, which the look at the next cell below relies on.
    // With _first at 510 and a step of 15, a start of 520 falls in row 10 / 15 = 0.
    for (const Appointment* a : booked) cells[{a->chair - 1, (a->start - _first) / _step}].push_back(a);
    // A booking made in a cancelled one's slot leads its cell: listed first, in its own colour.
    for (auto& [cell, here] : cells)
        std::stable_partition(here.begin(), here.end(),
                              [](const Appointment* a) { return a->status != status::CANCELLED; });
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const auto [column, row] = it->first;
        const std::vector<const Appointment*>& here = it->second;
        // end_row is one past the last row. It starts with a single slot, and the longest
        // appointment in the cell that is not cancelled moves it down.
        int end_row = row + 1;
        for (const Appointment* a : here)
            // A cancelled appointment no longer takes its time: it keeps only its first slot.
            if (a->status != status::CANCELLED)
                end_row =
                    std::max(end_row, row + slots::covered({_first, last, _step}, a->start, a->minutes));
        // A later appointment on the chair begins its own cell.
        const auto next = std::next(it);
        // An appointment from row 4 that would reach row 8 stops at row 6 if another begins there
        // on the same chair; a longer span would hide that one.
        if (next != cells.end() && next->first.first == column)
            end_row = std::min(end_row, next->first.second);
        end_row = std::min(end_row, rows);

        // Each appointment takes two lines where the cell has room for them, else one.
        const int lines = end_row - row;
        // Two appointments in 3 rows need 4 lines, so each gets one line; in 4 rows each has its
        // second line for the reason.
        const bool one_line = static_cast<int>(here.size()) * 2 > lines;
        QStringList texts, spoken, tips;
        QVariantList ids;
        for (const Appointment* a : here) {
            texts << book_grid::cell_text(*a, one_line);
            spoken << book_grid::spoken(*a);
            tips << book_grid::spoken(*a) +
                        (a->note.isEmpty() ? QString() : QStringLiteral("\nNote: ") + a->note);
            // An appointment shown here must already have an id.
            ids << *a->id;
        }

        QTableWidgetItem* cell = item(row, column);
        // A cell one row high has no room for line breaks, so its appointments stand side by side.
        cell->setText(texts.join(lines == 1 ? QStringLiteral("  |  ") : QStringLiteral("\n")));
        cell->setToolTip(tips.join(QStringLiteral("\n\n")));
        cell->setData(Qt::AccessibleTextRole,
                      chair_names[column] + QStringLiteral(", ") + spoken.join(QStringLiteral("; also ")));
        cell->setData(IDS_ROLE, ids);
        cell->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        const Appointment& lead = *here.front();
        cell->setBackground(colour_of(lead.status));
        // The font applies to the whole cell, so it is struck out only when the cancelled
        // appointment is alone in it.
        if (lead.status == status::CANCELLED && here.size() == 1) {
            cell->setForeground(QColor(0x70, 0x70, 0x70));
            QFont struck = font();
            struck.setStrikeOut(true);
            cell->setFont(struck);
        }
        // Qt does not take a span of a single cell and warns about it.
        if (end_row - row > 1) setSpan(row, column, end_row - row, 1);
    }
    setUpdatesEnabled(true);
}

// A free cell has an item but no ids, and a place outside the table has no item; both give an
// empty list. An appointment over several rows has its ids in its first row only.
std::vector<qint64> BookGrid::ids_at(int row, int column) const {
    std::vector<qint64> out;
    const QTableWidgetItem* cell = item(row, column);
    if (!cell) return out;
    for (const QVariant& id : cell->data(IDS_ROLE).toList()) out.push_back(id.toLongLong());
    return out;
}

// Enter on a current cell ends here. Other keys, and Enter with no current cell, go on to the
// table.
void BookGrid::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0 &&
        currentColumn() >= 0) {
        Q_EMIT cell_activated(currentRow(), currentColumn());
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void BookGrid::contextMenuEvent(QContextMenuEvent* event) {
    // A right-click arrives from the viewport, in its coordinates.
    int row = rowAt(event->pos().y());
    int column = columnAt(event->pos().x());
    QPoint global = event->globalPos();
    // The menu key points at no cell, so the current one is taken and the menu placed at its
    // middle. A click beside the cells does the same; with no current cell nothing is sent.
    if (event->reason() == QContextMenuEvent::Keyboard || row < 0 || column < 0) {
        row = currentRow();
        column = currentColumn();
        if (row < 0 || column < 0) return;
        global = viewport()->mapToGlobal(visualRect(model()->index(row, column)).center());
    }
    Q_EMIT cell_menu(row, column, global);
}
