#pragma once
// What the book shows beside its grid: "Double-click a free slot to book."
// under it until the first booking, the break's slots greyed and closed to
// booking, and the slot of the time of day (or the day's first booking) where
// the book opens.

#include "core/appointments/appointment_settings.h"

#include <optional>

class AppointmentBook;
class BookGrid;
class QLabel;
class QWidget;

namespace book_hints {

// The hint under the grid (hidden until a day is shown without any booking made yet).
QLabel* make_hint(QWidget* parent);

// After the grid shows a day: the hint (shown until a first booking is made,
// first_booking::made() as read with the day), and the break's free cells.
void show_day(AppointmentBook* book, const appointment_settings::Settings& s, bool booked_before);

// Whether a row of the grid lies in the break.
bool in_break(const BookGrid* grid, int row, const appointment_settings::Settings& s);

// The cursor to the slot of now (today) or of the day's first booking, scrolled into view.
void to_time_of_day(AppointmentBook* book);

namespace testing {
// The time of day to_time_of_day takes as now (minutes after midnight), until reset with no value.
void set_now(std::optional<int> minute);
}  // namespace testing

}  // namespace book_hints
