#pragma once
// Number formats and the calendars of serial dates: which formats show dates,
// times or elapsed durations, and the date a serial number stands for.

#include "xlsx/xlsx_reader.h"

#include <cstdint>
#include <string_view>

namespace xlsx::detail {

enum class FormatKind : std::uint8_t { Number, Date, Duration };

// The built-in formats that show dates or times (the ids a file may use
// without declaring their codes).
FormatKind builtin_format_kind(int id);
// A format code shows a date or time when its first section holds d, m, y, h
// or s outside quoted text, escaped characters and [brackets]; an elapsed
// bracket such as [h] or [mm] makes it a duration.
FormatKind format_code_kind(std::string_view code);

// Serials from 0 up to (not including) this stand for dates through 9999-12-31.
double serial_limit(bool date1904);
// A serial within [0, serial_limit) as a date-and-time (UTC), or a time of day
// below one day; milliseconds rounded half to even.
Value serial_to_value(double serial, bool date1904);

// A date cell's ISO 8601 text: a date, a date-and-time or a time of day; the
// text itself when it is none of those. An offset or a "Z" is dropped: the
// value is the wall-clock time as written.
Value iso_to_value(std::string_view text);

}  // namespace xlsx::detail
