/*
 * Turns text into 64-bit integers and writes integers with thousands commas. One scanner does the
 * parsing and tells malformed text (no value) from a number too large to hold (fits is false); the
 * stricter reader on top of it folds both cases into no value.
 */
#include "core/money/money_text.h"

#include <QtNumeric>
#include <limits>

namespace money {

std::optional<WholeNumber> read_signed_digits(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    // Accumulate towards the negative side, which has room for -2^63.
    qint64 value = 0;
    bool fits = true;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // After an overflow the arithmetic stops but the scan goes on, so a stray letter further
        // along still makes the text malformed.
        if (fits &&
            (qMulOverflow(value, qint64{10}, &value) || qSubOverflow(value, qint64{c - u'0'}, &value)))
            fits = false;
    }
    if (!negative && fits) {
        // 2^63 has no positive qint64: "9223372036854775808" ends here as not fitting, while
        // "-9223372036854775808" is accepted.
        if (value == std::numeric_limits<qint64>::min())
            fits = false;
        else
            value = -value;
    }
    return WholeNumber{fits ? value : 0, fits};
}

std::optional<qint64> read_whole_number(const QString& text, bool allow_spaces) {
    const auto number = read_signed_digits(allow_spaces ? QStringView(text).trimmed() : QStringView(text));
    if (!number || !number->fits) return std::nullopt;
    return number->value;
}

QString group_thousands(qint64 amount) {
    const bool negative = amount < 0;
    // Work on the magnitude as unsigned so the minimum value does not overflow.
    quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    QString digits = QString::number(magnitude);
    // Working from the right keeps the remaining positions valid: "1234567" gets commas at 4, then
    // 1.
    for (int pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

}  // namespace money
