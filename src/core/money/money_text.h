#pragma once
// Whole numbers as people type them and as the old system stored them (fees,
// amounts paid, ages), and amounts grouped by thousands for the reports.

#include <QString>
#include <QStringView>
#include <optional>

namespace money {

// A whole number read from text. A number beyond 64 bits does not fit: `fits`
// says so (and `value` is then 0).
struct WholeNumber {
    qint64 value = 0;
    bool fits = true;
    bool operator==(const WholeNumber&) const = default;
};

// An optional sign and ASCII decimal digits, nothing else; no value when the
// text is not such a number.
std::optional<WholeNumber> read_signed_digits(QStringView text);

// The same after trimming when `allow_spaces`; no value either when the
// number does not fit in 64 bits.
std::optional<qint64> read_whole_number(const QString& text, bool allow_spaces = false);

// 1234567 -> "1,234,567"; -1000 -> "-1,000".
QString group_thousands(qint64 amount);

}  // namespace money
