#pragma once
// The date forms the screens read and write, and ages. Whole numbers and
// grouped amounts are in core/money/money_text.h.
//
// A text "reads" as a form when it is exactly that form (day and month of one
// or two ASCII digits, a four-digit year) and names a real calendar date.

#include <QDate>
#include <QString>
#include <optional>

namespace dates {

std::optional<QDate> read_dmy(const QString& text);        // DD-MM-YYYY
std::optional<QDate> read_ymd(const QString& text);        // YYYY-MM-DD
std::optional<QDate> read_dmy_slash(const QString& text);  // DD/MM/YYYY

// The day a stored visit date stands for: YYYY-MM-DD exactly, naming a real
// date, alone or followed by a time of day (HH:MM, seconds allowed) after a
// space or "T". Any other text stands for no day.
std::optional<QDate> read_stored_day(const QString& text);

QString to_iso(const QDate& date);  // YYYY-MM-DD
QString to_dmy(const QDate& date);  // DD-MM-YYYY

// Whole 365-day periods from `dob` to `today`, rounded towards minus infinity.
qint64 age_years(const QDate& dob, const QDate& today);

}  // namespace dates
