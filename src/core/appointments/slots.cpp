/*
 * Turns a day's hours and step into slots and compares appointments with them and with each other.
 * Spans are half-open, so an appointment ending at 10:00 leaves 10:00 free. covered builds on
 * index_of and first_clash on overlaps; nothing is kept between calls.
 */
#include "core/appointments/slots.h"

#include "core/text.h"

namespace slots {
namespace {

// Rounds down where C++ division rounds towards zero: with b = 15, -1 gives -1, not 0, so a minute
// before opening does not land in slot 0. b must be positive.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

QString time_text(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

int read_time(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // One or two characters before the colon and exactly two after it: "9:05" passes, "9:5" does
    // not.
    if (colon < 1 || colon > 2 || t.size() - colon != 3) return -1;
    const QString hours = t.left(colon);
    const QString minutes = t.mid(colon + 1);
    if (!text::is_digits(hours) || !text::is_digits(minutes)) return -1;
    const int h = hours.toInt();
    const int m = minutes.toInt();
    return h > 23 || m > 59 ? -1 : h * 60 + m;
}

std::vector<int> times(const Day& day) {
    std::vector<int> out;
    if (day.step <= 0) return out;
    for (int t = day.start; t < day.end; t += day.step) out.push_back(t);
    return out;
}

int index_of(const Day& day, int minute) {
    return floor_div(minute - day.start, day.step);
}

int covered(const Day& day, int start, int minutes) {
    if (minutes <= 0) return 1;
    const int first = index_of(day, start);
    // The last minute is looked up, not the end: 30 minutes from 09:05 on the default day are
    // minutes 545 to 574, slots 0 to 2, so three.
    const int last = index_of(day, start + minutes - 1);
    return last - first + 1;
}

bool within_hours(const Day& day, int start, int minutes) {
    return start >= day.start && minutes > 0 && start + minutes <= day.end;
}

bool overlaps(int a_start, int a_minutes, int b_start, int b_minutes) {
    return a_start < b_start + b_minutes && b_start < a_start + a_minutes;
}

std::optional<Appointment> first_clash(const Appointment& candidate, const std::vector<Appointment>& booked) {
    std::optional<Appointment> first;
    for (const Appointment& a : booked) {
        if (a.walk_in || a.start < 0 || a.chair != candidate.chair || a.date != candidate.date) continue;
        if (candidate.id && a.id == candidate.id) continue;
        if (!appointment_status::holds_chair(a.status)) continue;
        if (!overlaps(candidate.start, candidate.minutes, a.start, a.minutes)) continue;
        // booked may come in any order; on equal starts the entry met first stays.
        if (!first || a.start < first->start) first = a;
    }
    return first;
}

}  // namespace slots
