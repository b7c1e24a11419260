#pragma once
// The book's grid for one day: a column per chair, a row per slot. An
// appointment fills the cells of its slots, coloured by its status;
// appointments that begin in the same slot of a chair share its cell. Each
// cell is named for screen readers, and Enter or the menu key act on the
// current cell as a double-click or a right-click do.

#include "core/appointments/appointment.h"
#include "core/appointments/slots.h"

#include <QColor>
#include <QTableWidget>
#include <vector>

class BookGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit BookGrid(QWidget* parent = nullptr);

    // Shows the day's bookings (walk-ins are left out). The rows run over the
    // clinic's hours and further where an appointment lies outside them; the
    // columns over the chairs, and further where one is booked on a chair
    // beyond them.
    void show_day(const slots::Day& hours, int chairs, const std::vector<Appointment>& entries);

    // The chair and the start of the slot of a cell.
    int chair_of(int column) const { return column + 1; }
    int minute_of(int row) const { return _first + row * _step; }
    // The ids of the appointments shown in a cell (empty for a free one).
    std::vector<qint64> ids_at(int row, int column) const;

    static QColor colour_of(const QString& status);

Q_SIGNALS:
    // A double-click or Enter on a cell.
    void cell_activated(int row, int column);
    // A right-click or the menu key on a cell, at this global position.
    void cell_menu(int row, int column, const QPoint& global);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int _first = 9 * 60;
    int _step = 15;
};

namespace book_grid {
// How an appointment reads in its cell (on one line, or its reason on a
// second) and to a screen reader.
QString cell_text(const Appointment& a, bool one_line);
QString spoken(const Appointment& a);
}  // namespace book_grid
