/*
 * Does 128-bit two's complement arithmetic on two unsigned 64-bit halves and writes the result as
 * decimal text. Both additions end in the two-half operator, which carries from low to high;
 * subtraction adds the negated operand, and grouping edits the plain decimal text.
 */
#include "core/money/total.h"

#include <array>

namespace money {

Total& Total::operator+=(qint64 amount) {
    // A negative amount is all ones in the high half.
    return *this += Total(amount < 0 ? ~quint64(0) : 0, static_cast<quint64>(amount));
}

Total& Total::operator+=(const Total& other) {
    const quint64 low = low_ + other.low_;
    // Unsigned addition wraps, so a sum below the old low_ means a carry: 2^64-1 plus 1 gives 0.
    // The test needs that old value, so low_ is stored last.
    high_ += other.high_ + (low < low_ ? 1 : 0);
    low_ = low;
    return *this;
}

Total Total::negated() const {
    // Inverts the bits and adds one, which reaches the high half only when low_ was 0.
    const quint64 low = ~low_ + 1;
    return Total(~high_ + (low == 0 ? 1 : 0), low);
}

std::strong_ordering Total::operator<=>(const Total& other) const {
    // The high halves compare as signed numbers, the low halves as unsigned ones.
    if (high_ != other.high_) return static_cast<qint64>(high_) <=> static_cast<qint64>(other.high_);
    return low_ <=> other.low_;
}

Total Total::operator-(const Total& other) const {
    Total difference = *this;
    difference += other.negated();
    return difference;
}

QString Total::decimal() const {
    const Total magnitude = negative() ? negated() : *this;
    // Long division by 10^9 over four 32-bit limbs, most significant first.
    std::array<quint64, 4> limbs = {magnitude.high_ >> 32, magnitude.high_ & 0xffffffffu,
                                    magnitude.low_ >> 32, magnitude.low_ & 0xffffffffu};
    const auto zero = [&] { return limbs[0] == 0 && limbs[1] == 0 && limbs[2] == 0 && limbs[3] == 0; };
    QString digits;
    do {
        quint64 remainder = 0;
        for (quint64& limb : limbs) {
            // The remainder is below 10^9, so the shifted value fits in 64 bits and each quotient
            // in 32.
            const quint64 current = (remainder << 32) | limb;
            limb = current / 1000000000u;
            remainder = current % 1000000000u;
        }
        // Groups below the leading one keep their zeros: 1000000005 gives "000000005", then "1".
        digits.prepend(zero() ? QString::number(remainder)
                              : QStringLiteral("%1").arg(remainder, 9, 10, QLatin1Char('0')));
    } while (!zero());
    return negative() ? QLatin1Char('-') + digits : digits;
}

QString Total::grouped() const {
    QString digits = decimal();
    const qsizetype first = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Stopping at first keeps "-500" from becoming "-,500".
    for (qsizetype pos = digits.size() - 3; pos > first; pos -= 3) digits.insert(pos, QLatin1Char(','));
    return digits;
}

}  // namespace money
