#pragma once
// The clinic's day with its break: whether an appointment falls in the break,
// and the hours in words ("10:00 to 13:30 and 17:00 to 21:00").

#include "core/appointments/appointment_settings.h"

#include <QString>

namespace clinic_day {

bool has_break(const appointment_settings::Settings& s);

// Whether an appointment from `start` lasting `minutes` shares a minute with the break.
bool in_break(const appointment_settings::Settings& s, int start, int minutes);

// Whether it lies within the day's hours and outside its break.
bool fits(const appointment_settings::Settings& s, int start, int minutes);

QString hours_text(const appointment_settings::Settings& s);

}  // namespace clinic_day
