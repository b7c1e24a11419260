/*
 * Pins down how dates are read from text, written back and turned into an age. Each sample goes
 * through three readers that accept one form apiece, and two short dates show that missing zeros
 * are restored on output. The age is a plain count of days, so leap days get no special treatment.
 */
#include "core/dates.h"

#include <gtest/gtest.h>
#include <limits>

// A date of the right shape must also exist: 29-02-2000 is read, while 29-02-1900 is refused
// because 1900 was no leap year.
TEST(Dates, ReadingFormsIsStrict) {
    const struct {
        const char* text;
        bool dmy, ymd, slash;
    } cases[] = {
        {"07-03-2000", true, false, false},     {"7-3-2000", true, false, false},
        {"2000-03-07", false, true, false},     {"2000-3-7", false, true, false},
        {"7/3/2000", false, false, true},       {"31-02-2000", false, false, false},
        {"29-02-2000", true, false, false},     {"29-02-1900", false, false, false},
        {"07-03-2000\n", false, false, false},  {" 07-03-2000", false, false, false},
        {"007-03-2000", false, false, false},   {"07-03-200", false, false, false},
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
    // Rounding goes down, not towards zero: one day ahead gives floor(-1/365) = -1, and 366 days
    // ahead gives floor(-366/365) = -2.
    EXPECT_EQ(dates::age_years(today.addDays(1), today), -1);
    EXPECT_EQ(dates::age_years(today.addDays(365), today), -1);
    EXPECT_EQ(dates::age_years(today.addDays(366), today), -2);
}
