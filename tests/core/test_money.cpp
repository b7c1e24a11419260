// Report totals: exact in 128 bits, written as the reports write amounts.
#include "core/money/total.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

// Each case adds its amounts one by one and compares the printed sum. Several sums fit no qint64:
// {highest, 1} gives 2^63, {lowest, -1} gives -2^63 - 1, and {highest, highest, 2} gives exactly
// 2^64, where the low 64 bits are all zero and only a carry keeps the value.
TEST(Money, TotalsAreExactAcrossThe64BitLimits) {
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const struct {
        std::vector<qint64> amounts;
        const char* grouped;
    } cases[] = {
        {{}, "0"},
        {{999}, "999"},
        {{1000, 234567}, "235,567"},
        {{-1500}, "-1,500"},
        {{500, -500}, "0"},
        {{highest}, "9,223,372,036,854,775,807"},
        {{highest, 1}, "9,223,372,036,854,775,808"},
        {{highest, highest, 2}, "18,446,744,073,709,551,616"},
        {{lowest}, "-9,223,372,036,854,775,808"},
        {{lowest, -1}, "-9,223,372,036,854,775,809"},
        {{lowest, lowest, lowest}, "-27,670,116,110,564,327,424"},
        {{lowest, highest}, "-1"},
        {{1'000'000'000}, "1,000,000,000"},
    };
    // The total starts afresh for each case, so the empty list shows that an untouched Total
    // prints as "0".
    for (const auto& c : cases) {
        money::Total total;
        for (const qint64 a : c.amounts) total += a;
        EXPECT_EQ(total.grouped().toStdString(), c.grouped);
    }

    // Here fees is 2^64 - 2 and paid is -2^64, so the differences are plus and minus (2^65 - 2),
    // and the subtraction has to borrow across the halves.
    money::Total fees;
    fees += highest;
    fees += highest;
    money::Total paid;
    paid += lowest;
    paid += lowest;
    EXPECT_EQ((fees - paid).grouped().toStdString(), "36,893,488,147,419,103,230");
    EXPECT_EQ((paid - fees).grouped().toStdString(), "-36,893,488,147,419,103,230");
    EXPECT_EQ((fees - fees), money::Total());
}

// Balances are sorted and summed as totals: the order holds across both halves
// and their sign, and a sum of totals carries like a sum of amounts.
TEST(Money, TotalsCompareAndAddAcrossThe64BitLimits) {
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    // Builds a total by adding amounts, the only way to reach values that no single qint64 can
    // give.
    const auto total = [](std::vector<qint64> amounts) {
        money::Total t;
        for (const qint64 a : amounts) t += a;
        return t;
    };
    // In increasing order.
    const std::vector<money::Total> ordered = {total({lowest, lowest, lowest}),
                                               total({lowest, -1}),
                                               total({lowest}),
                                               total({-1}),
                                               total({}),
                                               total({1}),
                                               total({highest}),
                                               total({highest, 1}),
                                               total({highest, highest, 2})};
    // No two entries are equal, so comparing the totals must give the same answer as comparing
    // their indexes: equal on the diagonal, less before it, greater after it.
    for (std::size_t a = 0; a < ordered.size(); ++a)
        for (std::size_t b = 0; b < ordered.size(); ++b)
            EXPECT_EQ(ordered[a] <=> ordered[b], a <=> b) << a << " against " << b;

    // The entries add up to -2^63 - 2, just below the lowest qint64. Adding 2^64 then gives 2^63 -
    // 2, which crosses zero and is back within 64 bits.
    money::Total sum;
    for (const money::Total& t : ordered) sum += t;
    EXPECT_EQ(sum.grouped().toStdString(), "-9,223,372,036,854,775,810");
    sum += total({highest, highest, 2});
    EXPECT_EQ(sum.grouped().toStdString(), "9,223,372,036,854,775,806");
    // A negative amount must widen with its sign, so building from it equals adding it to zero.
    EXPECT_EQ(money::Total(-7), total({-7}));
}
