/*
 * Adds to a filled grid what is not an appointment: a line of help, the greyed break and the cell
 * where the cursor starts. show_day has to run after the grid's own show_day, since it changes the
 * items made there and asks ids_at which cells are free. The label is found again by its object
 * name, so it must stay somewhere below the book.
 */
#include "ui/appointments/book_hints.h"

#include "core/appointments/clinic_day.h"
#include "core/appointments/slots.h"
#include "core/calendar.h"
#include "ui/appointments/appointment_book.h"
#include "ui/appointments/book_grid.h"

#include <QLabel>
#include <QTime>

namespace book_hints {
namespace {

const QString HINT_NAME = QStringLiteral("book_hint");
const QColor BREAK_COLOUR(0xe0, 0xe0, 0xe0);
std::optional<int> now_for_tests;

int minute_now() {
    if (now_for_tests) return *now_for_tests;
    const QTime now = QTime::currentTime();
    return now.hour() * 60 + now.minute();
}

}  // namespace

QLabel* make_hint(QWidget* parent) {
    auto* hint = new QLabel(QStringLiteral("Double-click a free slot to book."), parent);
    hint->setObjectName(HINT_NAME);
    hint->setStyleSheet(QStringLiteral("color: #444; font-size: 13px;"));
    hint->hide();
    return hint;
}

bool in_break(const BookGrid* grid, int row, const appointment_settings::Settings& s) {
    const int start = grid->minute_of(row);
    return clinic_day::in_break(s, start, s.slot_minutes);
}

void show_day(AppointmentBook* book, const appointment_settings::Settings& s, bool booked_before) {
    // Done before the return below, so that a clinic without a break has its hint shown or hidden
    // too.
    if (QLabel* hint = book->findChild<QLabel*>(HINT_NAME)) hint->setVisible(!booked_before);
    BookGrid* grid = book->grid;
    if (!clinic_day::has_break(s)) return;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (!in_break(grid, r, s)) continue;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QTableWidgetItem* cell = grid->item(r, c);
            // Booked cells keep their colour and texts. The rows under a long appointment have no
            // ids and are greyed as well, but its span covers them.
            if (!cell || !grid->ids_at(r, c).empty()) continue;
            cell->setBackground(BREAK_COLOUR);
            cell->setToolTip(QStringLiteral("Break: %1 to %2")
                                 .arg(slots::time_text(s.break_start), slots::time_text(s.break_end)));
            cell->setData(
                Qt::AccessibleTextRole,
                QStringLiteral("Chair %1, %2, break").arg(c + 1).arg(slots::time_text(grid->minute_of(r))));
        }
    }
}

void to_time_of_day(AppointmentBook* book) {
    BookGrid* grid = book->grid;
    if (grid->rowCount() == 0 || grid->columnCount() == 0) return;
    int row = -1;
    if (book->day() == calendar::today()) {
        // The last row that has begun is taken: with rows at 540, 555 and 570 and the time at 560,
        // it is the one at 555. Before the first row it stays at row 0.
        const int minute = minute_now();
        row = 0;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->minute_of(r) <= minute) row = r;
    } else {
        // Rows are searched from the top across all chairs, so the earliest booking wins whatever
        // its chair. A day without one opens at the top.
        for (int r = 0; r < grid->rowCount() && row < 0; ++r)
            for (int c = 0; c < grid->columnCount(); ++c)
                if (!grid->ids_at(r, c).empty()) {
                    row = r;
                    break;
                }
        if (row < 0) row = 0;
    }
    // The cursor keeps its chair; with no current cell the column is -1 and becomes the first
    // chair.
    const int column = std::max(0, grid->currentColumn());
    grid->setCurrentCell(row, column);
    grid->scrollTo(grid->model()->index(row, column), QAbstractItemView::PositionAtCenter);
}

namespace testing {
void set_now(std::optional<int> minute) {
    now_for_tests = minute;
}
}  // namespace testing

}  // namespace book_hints
