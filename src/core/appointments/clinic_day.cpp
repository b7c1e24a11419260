/*
 * Treats the break as one span of minutes after midnight and leaves the overlap and opening-hours
 * arithmetic to slots.
 */
#include "core/appointments/clinic_day.h"

#include "core/appointments/slots.h"

namespace clinic_day {

bool has_break(const appointment_settings::Settings& s) {
    return s.break_start >= 0 && s.break_end > s.break_start;
}

// An appointment of no length counts as one minute, so one starting inside the break is still
// caught. With a break from 810 to 1020, 30 minutes from 780 end just as it begins and are not in
// it.
bool in_break(const appointment_settings::Settings& s, int start, int minutes) {
    return has_break(s) &&
           slots::overlaps(start, std::max(minutes, 1), s.break_start, s.break_end - s.break_start);
}

bool fits(const appointment_settings::Settings& s, int start, int minutes) {
    return slots::within_hours({s.day_start, s.day_end, s.slot_minutes}, start, minutes) &&
           !in_break(s, start, minutes);
}

QString hours_text(const appointment_settings::Settings& s) {
    const auto span = [](int from, int to) {
        return slots::time_text(from) + QStringLiteral(" to ") + slots::time_text(to);
    };
    if (!has_break(s)) return span(s.day_start, s.day_end);
    return span(s.day_start, s.break_start) + QStringLiteral(" and ") + span(s.break_end, s.day_end);
}

}  // namespace clinic_day
