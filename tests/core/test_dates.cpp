#include "core/dates.h"

#include <gtest/gtest.h>
#include <limits>

TEST(Dates, ReadingFormsIsStrict) {
    const struct {
        const char* text;
        bool dmy, ymd, slash;
    } cases[] = {
        {"07-03-2000", true, false, false}, {"7-3-2000", true, false, false},
        {"2000-03-07", false, true, false}, {"2000-3-7", false, true, false},
        {"7/3/2000", false, false, true},   {"31-02-2000", false, false, false},
        {"29-02-2000", true, false, false}, {"29-02-1900", false, false, false},
        {"07-03-2000\n", false, false, false}, {" 07-03-2000", false, false, false},
        {"007-03-2000", false, false, false}, {"07-03-200", false, false, false},
        {"\u0967-3-2000", false, false, false},  // non-ASCII digits do not count
    };
    for (const auto& c : cases) {
        const QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(dates::read_dmy(t).has_value(), c.dmy) << c.text;
        EXPECT_EQ(dates::read_ymd(t).has_value(), c.ymd) << c.text;
        EXPECT_EQ(dates::read_dmy_slash(t).has_value(), c.slash) << c.text;
    }
    EXPECT_EQ(dates::to_iso(*dates::read_dmy(QStringLiteral("7-3-2000"))), QStringLiteral("2000-03-07"));
    EXPECT_EQ(dates::to_dmy(*dates::read_ymd(QStringLiteral("2000-3-7"))), QStringLiteral("07-03-2000"));
}

TEST(Dates, AgeIsWholePeriodsOf365DaysRoundedDown) {
    const QDate today(2024, 3, 10);
    EXPECT_EQ(dates::age_years(today.addDays(-365), today), 1);
    EXPECT_EQ(dates::age_years(today.addDays(-364), today), 0);
    EXPECT_EQ(dates::age_years(today, today), 0);
    EXPECT_EQ(dates::age_years(today.addDays(1), today), -1);
    EXPECT_EQ(dates::age_years(today.addDays(365), today), -1);
    EXPECT_EQ(dates::age_years(today.addDays(366), today), -2);
}

TEST(Dates, WholeNumbersAndGroupedAmounts) {
    const struct {
        const char* text;
        bool spaces;
        std::optional<qint64> value;
    } numbers[] = {
        {"12", false, 12}, {"-3", false, -3}, {"+5", false, 5}, {" 7 ", false, std::nullopt},
        {" 7 ", true, 7}, {"", false, std::nullopt}, {"-", false, std::nullopt}, {"12.5", false, std::nullopt},
        {"1,500", false, std::nullopt}, {"abc", false, std::nullopt},
        {"9223372036854775807", false, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", false, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", false, std::nullopt},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(dates::read_whole_number(QString::fromLatin1(n.text), n.spaces), n.value) << n.text;

    const std::pair<qint64, const char*> amounts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"},
        {1234567, "1,234,567"}, {-500, "-500"}, {-1000, "-1,000"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& [v, text] : amounts) EXPECT_EQ(dates::group_thousands(v), QString::fromLatin1(text));
}
