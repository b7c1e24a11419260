#pragma once
// The date forms the screens read and write, ages, whole numbers typed by
// hand and grouped amounts.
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

QString to_iso(const QDate& date);  // YYYY-MM-DD
QString to_dmy(const QDate& date);  // DD-MM-YYYY

// Whole 365-day periods from `dob` to `today`, rounded towards minus infinity.
qint64 age_years(const QDate& dob, const QDate& today);

// An optional sign and ASCII decimal digits, nothing else (after trimming when
// `allow_spaces`); no value when the text does not read or overflows 64 bits.
std::optional<qint64> read_whole_number(const QString& text, bool allow_spaces = false);

// 1234567 -> "1,234,567"; -1000 -> "-1,000".
QString group_thousands(qint64 amount);

}  // namespace dates
