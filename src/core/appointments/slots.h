#pragma once
// The book's arithmetic of time: the slots of a day, which slots an
// appointment covers, whether it fits the clinic's hours and what it clashes
// with. Times are minutes after midnight.

#include "core/appointments/appointment.h"

#include <optional>
#include <vector>

namespace slots {

// "HH:MM" for minutes after midnight, and back; a text that is not a time of
// day ("H:MM" or "HH:MM", 00:00 to 23:59) reads as -1.
QString time_text(int minutes);
int read_time(const QString& text);

struct Day {
    int start = 9 * 60;
    int end = 21 * 60;
    int step = 15;
};

// The slots' start times: from the day's start, one step apart, each
// beginning before the day's end.
std::vector<int> times(const Day& day);

// The slot that holds `minute` (the one it falls in; minutes before the day's
// start count back from it, so the result may be negative).
int index_of(const Day& day, int minute);

// How many slots an appointment from `start` lasting `minutes` covers
// (at least one).
int covered(const Day& day, int start, int minutes);

// Whether the appointment begins and ends within the day's hours.
bool within_hours(const Day& day, int start, int minutes);

// Whether two spans of time share a minute (end points excluded).
bool overlaps(int a_start, int a_minutes, int b_start, int b_minutes);

// The earliest appointment of `booked` (one day's book) that holds the same
// chair at a time `candidate` shares; never the candidate itself (by id),
// a walk-in or an entry that does not hold its chair.
std::optional<Appointment> first_clash(const Appointment& candidate, const std::vector<Appointment>& booked);

}  // namespace slots
