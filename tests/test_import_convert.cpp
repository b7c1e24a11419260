/*
 * Checks how imported cell values turn into the texts, whole numbers, dates and ids that the
 * import works with. Most tests walk a table that pairs an input with its exact expected result
 * and print the input through describe() when a row fails, so a new rule usually means a new row.
 * The conversions run on values alone. The last test needs a database, because it looks patients
 * up by their OPD number.
 */
#include "core/store/connection.h"
#include "core/store/database.h"
#include "migration/import_convert.h"
#include "support/printers.h"
#include "support/temp_env.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace import_access;

namespace {

// The empty cell of the tables. It becomes "" as text, 0 as a number and no value at all as a
// date.
const Value none{};
Value text(const char* s) {
    return QString::fromUtf8(s);
}
// The parameter type turns an int literal such as 42 into a qint64 value, distinct from the double
// that real() makes.
Value whole(qint64 n) {
    return n;
}
Value real(double d) {
    return d;
}
// UTC has no daylight-saving gaps, so every clock time in the tables exists whatever zone the
// machine is in.
Value date_time(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

struct Case {
    Value value;
    QString expected;
};

struct WholeCase {
    Value value;
    WholeNumber expected;
};

// Keeps "no date" apart from an empty text: an empty cell gives nullopt, the text "" gives "".
struct OptCase {
    Value value;
    std::optional<QString> expected;
};

// The index names the type held, since the number 12 and the text "12" read the same in their text
// form.
std::string describe(const Value& v) {
    return text_form(v).toStdString() + " #" + std::to_string(v.index());
}

// One character that takes two UTF-16 units in a QString, to show whether a cut counts characters
// or units.
const QString emoji = QStringLiteral("\U0001F600");

}  // namespace

// Reals take the fewest digits that read back as the same double and keep a ".0" when whole. The
// exponent form starts at 1e16 and below 0.0001. Durations count in days, so 1.5 gives 36:00:00,
// and fractions of a second appear with six digits when there are some.
TEST(ImportConvert, StrGivesTheTrimmedTextForm) {
    const Case cases[] = {
        {none, ""},
        {whole(-5), "-5"},
        {whole(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {real(12.0), "12.0"},
        {real(-2.5), "-2.5"},
        {real(150.75), "150.75"},
        {real(0.1 + 0.2), "0.30000000000000004"},
        {real(1.0 / 3), "0.3333333333333333"},
        {real(-0.0), "-0.0"},
        {real(1e15), "1000000000000000.0"},
        {real(9999999999999998.0), "9999999999999998.0"},
        {real(1e16), "1e+16"},
        {real(123456789012345678.0), "1.2345678901234568e+17"},
        {real(1e100), "1e+100"},
        {real(0.0001), "0.0001"},
        {real(0.00001), "1e-05"},
        {real(-1.5e-5), "-1.5e-05"},
        {real(5e-324), "5e-324"},
        {real(std::numeric_limits<double>::infinity()), "inf"},
        {text("  Ravi Kumar \t\n"), "Ravi Kumar"},
        {text("\u00a0x\u00a0"), "x"},
        {true, "TRUE"},
        {false, "FALSE"},
        {date_time(2024, 3, 5, 10, 20, 30), "2024-03-05 10:20:30"},
        {date_time(2024, 3, 5, 10, 20, 30, 250), "2024-03-05 10:20:30.250000"},
        {QTime(9, 45, 30), "09:45:30"},
        {QTime(9, 45, 30, 5), "09:45:30.005000"},
        {QDate(987, 1, 2), "0987-01-02"},
        {xlsx::Duration{1.5}, "36:00:00"},
        {xlsx::Duration{-1.0 / 24}, "-1:00:00"},
        {xlsx::ErrorValue{"#N/A"}, "#N/A"},
    };
    for (const Case& c : cases) EXPECT_EQ(_str(c.value), c.expected) << describe(c.value);
}

// Reals are cut towards zero, so -99.9 gives -99. A text counts when, once trimmed, it is an
// optional sign and digits; anything else, such as "150.00", gives 0 that still fits. The limits
// are uneven: -2^63 fits as a double, while 2^63 is one above the largest qint64. NaN gives a
// fitting 0, but infinity is marked as too large.
TEST(ImportConvert, IntCutsNumbersAndReadsOnlyWholeDecimalTexts) {
    const WholeNumber too_large{0, false};
    const WholeCase cases[] = {
        {none, {0}},
        {whole(42), {42}},
        {real(99.9), {99}},
        {real(-99.9), {-99}},
        {real(150.75), {150}},
        {true, {1}},
        {false, {0}},
        {text(" 42 "), {42}},
        {text("+7"), {7}},
        {text("-007"), {-7}},
        {text("1,500"), {0}},
        {text("150.00"), {0}},
        {text("12a"), {0}},
        {text("-"), {0}},
        {text(""), {0}},
        {text("1 500"), {0}},
        {QDate(2024, 1, 1), {0}},
        {xlsx::Duration{2}, {0}},
        {real(std::numeric_limits<double>::quiet_NaN()), {0}},
        // Whole numbers beyond 64 bits cannot be stored: they are marked, not cut.
        {real(-9223372036854775808.0), {std::numeric_limits<qint64>::min()}},
        {real(9223372036854775808.0), too_large},
        {real(1e19), too_large},
        {real(-std::numeric_limits<double>::infinity()), too_large},
        {text("9223372036854775807"), {std::numeric_limits<qint64>::max()}},
        {text("-9223372036854775808"), {std::numeric_limits<qint64>::min()}},
        {text("9223372036854775808"), too_large},
        {text("-99999999999999999999"), too_large},
    };
    for (const WholeCase& c : cases) {
        const WholeNumber got = _int(c.value);
        EXPECT_EQ(got.fits, c.expected.fits) << describe(c.value);
        // For a number that does not fit, the value beside the flag is left open and not compared.
        if (c.expected.fits) {
            EXPECT_EQ(got.value, c.expected.value) << describe(c.value);
        }
    }
}

TEST(ImportConvert, SexIsFemaleOnlyForFOrFemale) {
    const Case cases[] = {
        {text("f"), "Female"},  {text(" Female "), "Female"}, {text("FEMALE"), "Female"}, {text("m"), "Male"},
        {text("MALE"), "Male"}, {text("Other"), "Male"},      {text("Fem"), "Male"},      {text(""), "Male"},
        {none, "Male"},         {whole(1), "Male"},
    };
    for (const Case& c : cases) EXPECT_EQ(_normalise_sex(c.value), c.expected) << describe(c.value);
}

// Texts are cut without trimming, so leading spaces use up part of the ten characters. Twelve
// emoji come back as ten, which is 20 UTF-16 units: the cut goes by character and does not split a
// pair.
TEST(ImportConvert, DateStrTakesDatesAndTheFirstTenCharactersOfAnythingElse) {
    const OptCase cases[] = {
        {none, std::nullopt},
        {date_time(2024, 3, 5, 23, 59, 59), "2024-03-05"},
        {QDate(2024, 3, 5), "2024-03-05"},
        {text("05/03/2000 10:00"), "05/03/2000"},
        {text("  2024-01-01"), "  2024-01-"},
        {text(""), ""},
        {whole(45000), "45000"},
        {real(44000.25), "44000.25"},
        {QTime(9, 45, 30), "09:45:30"},
        {Value(emoji.repeated(12)), emoji.repeated(10)},
    };
    for (const OptCase& c : cases) EXPECT_EQ(_to_date_str(c.value), c.expected) << describe(c.value);
}

// Hours run past 24 and are rounded down for negative values: -0.01 days is -864 s, which is hour
// -1 plus 2736 s, so 45 whole minutes and "-1:45". Texts are cut to five characters untrimmed, and
// a date with a time is cut as text too, giving "2024-" and not its clock time.
TEST(ImportConvert, TimeStrCountsNumbersAsDaysAndCutsToTheMinute) {
    const Case cases[] = {
        {none, ""},
        {real(0.5), "12:00"},
        {real(0.75), "18:00"},
        {real(1.5), "36:00"},
        // 13/1440 is 00:13, but the nearest real times 86400 is just below 780 s.
        {real(13.0 / 1440), "00:12"},
        {real(-0.5), "-12:00"},
        {real(-0.01), "-1:45"},
        {real(1e300), ""},
        {real(std::numeric_limits<double>::quiet_NaN()), ""},
        {whole(0), "00:00"},
        {whole(2), "48:00"},
        {true, "24:00"},
        {false, "00:00"},
        {QTime(9, 45, 30), "09:45"},
        {text("9:30 AM"), "9:30 "},
        {text(" 9:30"), " 9:30"},
        {date_time(2024, 3, 5, 10, 20, 0), "2024-"},
        {QDate(2024, 3, 5), "2024-"},
        {xlsx::Duration{1.5}, "36:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(_to_time_str(c.value), c.expected) << describe(c.value);
}

// Day 1 to 31, month 1 to 12 and year 1900 to 2100 are checked one by one, so 31 February passes.
// A part that is empty or unreadable gives no date, as does 0.5, which is cut to 0 and falls below
// the range.
TEST(ImportConvert, BuildDobChecksRangesButNotMonthLengths) {
    struct DobCase {
        Value day, month, year;
        std::optional<QString> expected;
    };
    const DobCase cases[] = {
        {whole(31), whole(2), whole(2000), "2000-02-31"},
        {whole(1), whole(1), whole(1900), "1900-01-01"},
        {whole(31), whole(12), whole(2100), "2100-12-31"},
        {text("05"), whole(3), whole(2000), "2000-03-05"},
        {text(" 5 "), text("+3"), text("2000"), "2000-03-05"},
        {real(5.9), real(3.2), real(2000.0), "2000-03-05"},
        {true, true, whole(2000), "2000-01-01"},
        {whole(1), whole(1), whole(1899), std::nullopt},
        {whole(1), whole(1), whole(2101), std::nullopt},
        {whole(1), none, whole(2000), std::nullopt},
        {whole(0), whole(1), whole(2000), std::nullopt},
        {text(""), whole(1), whole(2000), std::nullopt},
        {whole(32), whole(1), whole(2000), std::nullopt},
        {whole(1), whole(13), whole(2000), std::nullopt},
        {whole(-1), whole(1), whole(2000), std::nullopt},
        {real(0.5), whole(1), whole(2000), std::nullopt},
        {text("5.0"), whole(1), whole(2000), std::nullopt},
        {text("five"), whole(1), whole(2000), std::nullopt},
        {QDate(2000, 1, 5), whole(1), whole(2000), std::nullopt},
        {whole(1), whole(1), text("99999999999999999999"), std::nullopt},
    };
    for (const DobCase& c : cases)
        EXPECT_EQ(_build_dob(c.day, c.month, c.year), c.expected)
            << describe(c.day) << " / " << describe(c.month) << " / " << describe(c.year);
}

TEST(ImportConvert, LegacyIdsCompareByValueAndNumbersNeverEqualTexts) {
    const auto same = [](const Value& a, const Value& b) {
        const LegacyKey ka = LegacyKey::of(a), kb = LegacyKey::of(b);
        const bool equal = ka == kb;
        // Equal keys must hash alike or a hash table would miss them. Unequal keys may share a
        // hash, so nothing is checked for them.
        if (equal) {
            EXPECT_EQ(LegacyKeyHash{}(ka), LegacyKeyHash{}(kb));
        }
        return equal;
    };
    EXPECT_TRUE(same(whole(12), real(12.0)));
    EXPECT_TRUE(same(whole(1), true));
    EXPECT_TRUE(same(text("12"), text("12")));
    EXPECT_TRUE(same(QDate(2024, 1, 1), QDate(2024, 1, 1)));
    EXPECT_FALSE(same(whole(12), text("12")));
    EXPECT_FALSE(same(real(12.5), whole(12)));
    EXPECT_FALSE(same(text("12"), text(" 12")));
    EXPECT_FALSE(same(text("a7"), text("A7")));
    // The largest qint64 rounds up to 2^63 when turned into a double, so comparing both as doubles
    // would wrongly make them equal.
    EXPECT_FALSE(same(real(9223372036854775808.0), whole(std::numeric_limits<qint64>::max())));
    EXPECT_FALSE(same(QDate(2024, 1, 1), text("2024-01-01")));
}

class ImportConvertDb : public DbTest {};

// The expected ids count the inserts from 1, so the table must start empty. "0012" is stored as
// rows 1 and 3 and the lower one is expected; "12" finds nothing, because the leading zeros are
// part of the number.
TEST_F(ImportConvertDb, PatientByOpdGivesTheFirstMatch) {
    database::with_session([](database::Session& s) {
        for (const char* opd : {"0012", "A-7", "0012"})
            s.write("INSERT INTO patients (opd_no, name) VALUES (?, 'x')", {QString::fromUtf8(opd)});
    });
    const auto db = database::get_connection();
    EXPECT_EQ(_get_patient_by_opd(*db, QStringLiteral("0012")), 1);
    EXPECT_EQ(_get_patient_by_opd(*db, QStringLiteral("A-7")), 2);
    EXPECT_EQ(_get_patient_by_opd(*db, QStringLiteral("12")), std::nullopt);
}
