#pragma once
// Totals of amounts that cannot overflow: a report sums whatever the register
// holds, and an imported fee may be anything up to the 64-bit limit.

#include <QString>
#include <QtGlobal>
#include <compare>

namespace money {

// A whole-rupee total in 128 bits (two's complement, in two halves): the sum
// of up to 2^64 amounts of 64 bits each is exact, and so is any total of up
// to that many such amounts added or taken away (a balance, all balances).
class Total {
public:
    Total() = default;
    explicit Total(qint64 amount) { *this += amount; }
    Total& operator+=(qint64 amount);
    Total& operator+=(const Total& other);
    Total operator-(const Total& other) const;
    bool operator==(const Total&) const = default;
    std::strong_ordering operator<=>(const Total& other) const;

    // Plain decimal digits with a leading "-" when negative ("1234567", "-500").
    QString decimal() const;
    // Grouped in threes with commas, as the reports write amounts ("1,234,567", "-500").
    QString grouped() const;

private:
    Total(quint64 high, quint64 low) : high_(high), low_(low) {}
    Total negated() const;
    bool negative() const { return (high_ >> 63) != 0; }

    quint64 high_ = 0;
    quint64 low_ = 0;
};

}  // namespace money
