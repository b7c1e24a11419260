// What the desk types in one go: a time of day as people write it, and an
// OPD number as it stands on the card.
#include "core/appointments/typed_time.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/models.h"
#include "core/store/opd_lookup.h"
#include "support/installation.h"
#include "support/query_plans.h"

#include <gtest/gtest.h>

namespace {

// A time is read as minutes since midnight, so "4:30 pm" gives 16 * 60 + 30 = 990. Text that is no
// time gives -1, since 0 already means midnight, as the "12 am" and "0" rows show. "1660" fails
// because 60 is no minute, and "13 pm" because pm needs an hour from 1 to 12.
TEST(TypedTime, ReadsAsPeopleWriteATime) {
    const std::pair<const char*, int> cases[] = {
        {"1600", 16 * 60},
        {"16:00", 16 * 60},
        {"16.00", 16 * 60},
        {"4 pm", 16 * 60},
        {"4pm", 16 * 60},
        {"4 P.M.", 16 * 60},
        {"4:30 pm", 16 * 60 + 30},
        {"930", 9 * 60 + 30},
        {"9:30", 9 * 60 + 30},
        {"09:30", 9 * 60 + 30},
        {"9", 9 * 60},
        {"12 pm", 12 * 60},
        {"12 am", 0},
        {"12:15am", 15},
        {"0", 0},
        {"23:59", 23 * 60 + 59},
        // On the way: a minute's tens typed.
        {"16:3", 16 * 60 + 30},
        {"16:", 16 * 60},
        {"4 p", 16 * 60},
        // Not a time of day.
        {"", -1},
        {"24:00", -1},
        {"1660", -1},
        {"13 pm", -1},
        {"0 am", -1},
        {"16:000", -1},
        {"12345", -1},
        {"four", -1},
        {"-4", -1},
        {"١٦", -1},
    };
    for (const auto& [text, minutes] : cases)
        EXPECT_EQ(typed_time::read(QString::fromUtf8(text)), minutes) << text;
}

class OpdLookup : public InstallationTest {};

// The expected vectors fix the order of the ids as well as the matches, because comparing vectors
// compares positions.
TEST_F(OpdLookup, FindsByTheNumberAsTypedOrAsANumber) {
    const qint64 asha = database::save_patient(Patient{.name = "Asha"});  // 0001
    // The first save yields the id and the second, given that id, puts the wanted number on the
    // same record.
    const qint64 old = database::save_patient(Patient{.opd_no = "A-77", .name = "Imported"});
    database::save_patient(Patient{.id = old, .opd_no = "A-77", .name = "Imported"});
    const qint64 twin = database::save_patient(Patient{.name = "Twin"});
    database::save_patient(Patient{.id = twin, .opd_no = "0001", .name = "Twin"});  // an import's clash
    const qint64 big = database::save_patient(Patient{.name = "Big"});
    database::save_patient(Patient{.id = big, .opd_no = "12345", .name = "Big"});

    EXPECT_EQ(opd_lookup::find("0001"), (std::vector<qint64>{asha, twin}));
    // Spaces around the number and leading zeros make no difference here: " 1 " reaches both
    // patients whose number is 0001.
    EXPECT_EQ(opd_lookup::find(" 1 "), (std::vector<qint64>{asha, twin}));
    EXPECT_EQ(opd_lookup::find("A-77"), std::vector<qint64>{old});
    EXPECT_EQ(opd_lookup::find("a-77"), std::vector<qint64>{}) << "a card's number as written";
    // Leading zeros are ignored in this direction too, with the zero typed and 12345 stored.
    EXPECT_EQ(opd_lookup::find("012345"), std::vector<qint64>{big});
    EXPECT_TRUE(opd_lookup::find("").empty());
    EXPECT_TRUE(opd_lookup::find("9").empty());
    // Quotes are plain characters of the number sought, so this text must match nobody.
    EXPECT_TRUE(opd_lookup::find("1' OR '1'='1").empty());
}

TEST_F(OpdLookup, ReadsThroughAnIndex) {
    if (!env.server_name().isEmpty()) GTEST_SKIP() << "the file's query plans";
    query_plans::expect_read_through_indexes(opd_lookup::_statements());
}

}  // namespace
