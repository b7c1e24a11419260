/*
 * Checks reading whole numbers from text and writing amounts with thousands separators, mostly at
 * the edges of qint64. One reader answers with a value or nothing; the other also tells text that
 * is no number from digits too large to hold. Each test runs a table of cases, and a failed
 * reading prints the text that caused it.
 */
#include "core/money/money_text.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <utility>

TEST(MoneyText, WholeNumbersAndGroupedAmounts) {
    // The flag spaces is handed to the reader: " 7 " is refused without it and read as 7 with it.
    const struct {
        const char* text;
        bool spaces;
        std::optional<qint64> value;
    } numbers[] = {
        {"12", false, 12},
        {"-3", false, -3},
        {"+5", false, 5},
        {" 7 ", false, std::nullopt},
        {" 7 ", true, 7},
        {"", false, std::nullopt},
        {"-", false, std::nullopt},
        {"12.5", false, std::nullopt},
        {"1,500", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"9223372036854775807", false, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", false, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", false, std::nullopt},
    };
    // Optionals are compared whole, so a refusal cannot pass for a reading of 0.
    for (const auto& n : numbers)
        EXPECT_EQ(money::read_whole_number(QString::fromLatin1(n.text), n.spaces), n.value) << n.text;

    // The lowest qint64 has no positive counterpart in 64 bits, so grouping cannot simply negate
    // the amount first.
    const std::pair<qint64, const char*> amounts[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {-500, "-500"},
        {-1000, "-1,000"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& [v, text] : amounts) EXPECT_EQ(money::group_thousands(v), QString::fromLatin1(text));
}

// An empty result means the text is not a signed run of digits. A number of {0, false} means it is
// one, but lies outside qint64.
TEST(MoneyText, SignedDigitsSayWhenTheyDoNotFit) {
    using money::WholeNumber;
    const struct {
        const char* text;
        std::optional<WholeNumber> number;
    } cases[] = {
        {"0", WholeNumber{0, true}},
        {"-9223372036854775808", WholeNumber{std::numeric_limits<qint64>::min(), true}},
        {"9223372036854775808", WholeNumber{0, false}},
        {"-9223372036854775809", WholeNumber{0, false}},
        {"+99999999999999999999999", WholeNumber{0, false}},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = money::read_signed_digits(QString::fromLatin1(c.text));
        EXPECT_EQ(got.has_value(), c.number.has_value()) << c.text;
        // A failed EXPECT does not end the test, so both optionals are checked again before they
        // are dereferenced.
        if (got && c.number) {
            EXPECT_EQ(*got, *c.number) << c.text;
        }
    }
}
