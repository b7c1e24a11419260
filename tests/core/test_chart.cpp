// The dental chart's rules: FDI numbering, surfaces and the chart's layout,
// findings and their marks, the treatment plan with its visits, the price
// list.
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/chart/fdi.h"
#include "core/chart/findings.h"
#include "core/chart/plan.h"
#include "core/chart/price_list.h"
#include "core/chart/selection.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using fdi::Side;
using fdi::Step;
using fdi::Surface;

namespace {

// Makes a row comparable with the plain vectors written out in the tests.
std::vector<int> row_of(const fdi::ChartRow& row) {
    return std::vector<int>(row.begin(), row.end());
}

}  // namespace

// The first digit is the quadrant, the second the place counted from the midline: quadrants 1 to 4
// hold places 1 to 8, quadrants 5 to 8 hold 1 to 5. So 48 and 85 are valid, 49 and 86 are not.
TEST(Fdi, ValidNumbersAndChartOrder) {
    for (const int tooth : {11, 15, 18, 21, 28, 31, 38, 41, 48, 51, 55, 61, 65, 71, 75, 81, 85})
        EXPECT_TRUE(fdi::valid(tooth)) << tooth;
    for (const int tooth :
         {-11, 0, 1, 8, 10, 19, 20, 29, 30, 39, 49, 50, 56, 59, 60, 66, 76, 86, 88, 91, 111})
        EXPECT_FALSE(fdi::valid(tooth)) << tooth;

    // As the dentist faces the patient: the patient's right on the left, upper arch on top.
    const std::vector<int> upper{18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28};
    const std::vector<int> lower{48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38};
    // Zeros fill the three columns at both ends that have no primary teeth, which keeps 55 in the
    // same column as 15 and 65 in the same column as 25.
    const std::vector<int> upper_primary{0, 0, 0, 55, 54, 53, 52, 51, 61, 62, 63, 64, 65, 0, 0, 0};
    const std::vector<int> lower_primary{0, 0, 0, 85, 84, 83, 82, 81, 71, 72, 73, 74, 75, 0, 0, 0};
    const auto permanent = fdi::chart_rows(false);
    ASSERT_EQ(permanent.size(), 2u);
    EXPECT_EQ(row_of(permanent[0]), upper);
    EXPECT_EQ(row_of(permanent[1]), lower);
    // With the primary teeth shown, their two rows go between the permanent ones, so the upper and
    // lower permanent rows are no longer neighbours in the list.
    const auto mixed = fdi::chart_rows(true);
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(row_of(mixed[0]), upper);
    EXPECT_EQ(row_of(mixed[1]), upper_primary);
    EXPECT_EQ(row_of(mixed[2]), lower_primary);
    EXPECT_EQ(row_of(mixed[3]), lower);
}

TEST(Fdi, PrimaryAndPermanentTeethMap) {
    // The first and last primary tooth of all four quadrants. The quadrant digit drops by four and
    // the place stays: 55 gives way to 15, 71 to 31.
    const std::pair<int, int> pairs[] = {{51, 11}, {55, 15}, {61, 21}, {65, 25},
                                         {71, 31}, {75, 35}, {81, 41}, {85, 45}};
    for (const auto& [primary, permanent] : pairs) {
        EXPECT_TRUE(fdi::primary(primary));
        EXPECT_FALSE(fdi::primary(permanent));
        EXPECT_EQ(fdi::successor(primary), permanent);
        EXPECT_EQ(fdi::predecessor(permanent), primary);
        EXPECT_EQ(fdi::chart_column(primary), fdi::chart_column(permanent));
    }
    // Permanent molars have no primary tooth before them; a permanent tooth has no successor.
    for (const int tooth : {16, 17, 18, 26, 36, 48}) EXPECT_EQ(fdi::predecessor(tooth), 0) << tooth;
    // Zero stands for no tooth. Numbers that are not teeth, such as 0 and 56, get the same answer
    // instead of an exception.
    for (const int tooth : {11, 36, 0, 56}) EXPECT_EQ(fdi::successor(tooth), 0) << tooth;
}

TEST(Fdi, SurfaceLettersFollowTheToothAndItsArch) {
    // Letters in written order: mesial, occlusal/incisal, distal, buccal/facial, lingual/palatal.
    const std::pair<int, const char*> cases[] = {
        {11, "MIDFP"}, {12, "MIDFP"}, {13, "MIDFP"}, {14, "MODBP"}, {15, "MODBP"}, {16, "MODBP"},
        {28, "MODBP"}, {31, "MIDFL"}, {33, "MIDFL"}, {34, "MODBL"}, {46, "MODBL"}, {51, "MIDFP"},
        {53, "MIDFP"}, {54, "MODBP"}, {65, "MODBP"}, {73, "MIDFL"}, {84, "MODBL"},
    };
    for (const auto& [tooth, letters] : cases) {
        QString got;
        // Joining the letters in the order of SURFACES checks that order as well as the letters.
        // Tooth 11 gives M, I, D, F, P; tooth 34 gives M, O, D, B, L.
        for (const Surface s : fdi::SURFACES) got += fdi::letter(tooth, s);
        EXPECT_EQ(got, QString::fromLatin1(letters)) << tooth;
    }
    // The same place means different teeth in the two sets: the fourth from the midline is a molar
    // among primary teeth, a premolar among permanent ones.
    EXPECT_EQ(fdi::kind(54), fdi::Kind::Molar);
    EXPECT_EQ(fdi::kind(14), fdi::Kind::Premolar);
    EXPECT_EQ(fdi::surface_name(11, Surface::Lingual), QStringLiteral("Palatal"));
    EXPECT_EQ(fdi::surface_name(41, Surface::Occlusal), QStringLiteral("Incisal"));

    // Three outcomes are told apart: accepted letters come back in capitals, in written order and
    // without repeats; empty input is accepted as no surfaces; nullopt means the input is refused
    // as a whole. "MX" on 36 is therefore refused, not cut down to "M". The letters must suit the
    // tooth: "LB" becomes "BL" on lower 44 but is refused on upper 14, whose inner surface is P.
    const struct {
        int tooth;
        const char* typed;
        std::optional<QString> stored;
    } typed[] = {
        {36, "dom", QStringLiteral("MOD")},
        {36, "MMO", QStringLiteral("MO")},
        {11, "fi", QStringLiteral("IF")},
        {16, "", QString()},
        {11, "O", std::nullopt},
        {36, "P", std::nullopt},
        {36, "MX", std::nullopt},
        {14, "LB", std::nullopt},
        {44, "LB", QStringLiteral("BL")},
    };
    for (const auto& c : typed)
        EXPECT_EQ(fdi::normalised_surfaces(c.tooth, QString::fromLatin1(c.typed)), c.stored) << c.typed;
}

TEST(Fdi, SurfacesAreDrawnFacingThePatient) {
    // Mesial faces the midline, so it is on the right for 16 and 46, drawn in the left half, and
    // on the left for 26 and 36. The cheek side points away from the other arch: top for upper
    // teeth, bottom for lower ones.
    const struct {
        int tooth;
        Side side;
        Surface surface;
    } cases[] = {
        {16, Side::Top, Surface::Buccal},      {16, Side::Bottom, Surface::Lingual},
        {16, Side::Right, Surface::Mesial},    {16, Side::Left, Surface::Distal},
        {26, Side::Left, Surface::Mesial},     {26, Side::Right, Surface::Distal},
        {36, Side::Top, Surface::Lingual},     {36, Side::Bottom, Surface::Buccal},
        {36, Side::Left, Surface::Mesial},     {46, Side::Right, Surface::Mesial},
        {55, Side::Top, Surface::Buccal},      {85, Side::Right, Surface::Mesial},
        {11, Side::Centre, Surface::Occlusal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fdi::surface_at(c.tooth, c.side), c.surface) << c.tooth << " " << int(c.side);
}

TEST(Fdi, ArrowKeysCrossTheMidlineAndTheArches) {
    // A step with nowhere to go returns the tooth it started from, as at 18, 28 and the outer
    // rows. The flag says whether the primary rows are shown: Down from 16 without them reaches
    // 46, while from 15 with them it passes 55 and 85 before 45. Columns without a primary tooth
    // are jumped over, so 18 goes straight to 48, and Left from 55 stays put because its neighbour
    // is empty.
    const struct {
        int from;
        Step step;
        bool primary;
        int to;
    } cases[] = {
        {11, Step::Right, false, 21}, {21, Step::Left, false, 11},  {41, Step::Right, false, 31},
        {18, Step::Left, false, 18},  {28, Step::Right, false, 28}, {16, Step::Down, false, 46},
        {46, Step::Up, false, 16},    {16, Step::Up, false, 16},    {46, Step::Down, false, 46},
        {15, Step::Down, true, 55},   {55, Step::Down, true, 85},   {85, Step::Down, true, 45},
        {45, Step::Up, true, 85},     {18, Step::Down, true, 48},   {51, Step::Right, true, 61},
        {55, Step::Left, true, 55},   {65, Step::Right, true, 65},  {55, Step::Up, true, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fdi::neighbour(c.from, c.step, c.primary), c.to) << c.from << " step " << int(c.step);
}

TEST(Fdi, SpansOfABridgeRunAlongOneRow) {
    // The ends may be given in either order; the result runs left to right as drawn, here across
    // the midline from 13 to 23.
    EXPECT_EQ(fdi::span(13, 23), (std::vector<int>{13, 12, 11, 21, 22, 23}));
    EXPECT_EQ(fdi::span(23, 13), (std::vector<int>{13, 12, 11, 21, 22, 23}));
    EXPECT_EQ(fdi::span(36, 34), (std::vector<int>{34, 35, 36}));
    // An empty list means that no single row holds both ends: 13 and 33 lie in different arches,
    // 15 and 55 in different sets of teeth, and 19 is no tooth at all.
    EXPECT_TRUE(fdi::span(13, 33).empty());
    EXPECT_TRUE(fdi::span(15, 55).empty());
    EXPECT_TRUE(fdi::span(13, 19).empty());
    EXPECT_EQ(fdi::span_text(13, 23), QStringLiteral("13\u201323"));
    // A last tooth of 0 means there is no span, so the text is the first tooth's number alone.
    EXPECT_EQ(fdi::span_text(36, 0), QStringLiteral("36"));
}

TEST(Selection, ClicksPickAndCtrlClicksToggle) {
    ChartSelection sel;
    // The last argument is the Ctrl key. Without it the click starts a new selection; with it the
    // click adds or takes out what was clicked.
    sel.click(36, Surface::Occlusal, false);
    sel.click(36, Surface::Mesial, true);
    // With no surface given the tooth is picked as a whole, and surfaces() returns an empty text
    // for it, as checked below for 21.
    sel.click(21, std::nullopt, true);
    sel.click(46, std::nullopt, true);
    sel.click(55, Surface::Buccal, true);
    EXPECT_EQ(sel.teeth(), (std::vector<int>{21, 55, 46, 36}));  // chart order: top row first, left to right
    EXPECT_EQ(sel.surfaces(36), QStringLiteral("MO"));
    EXPECT_EQ(sel.surfaces(21), QString());

    // Ctrl-clicking a surface already picked takes out that surface and leaves the tooth selected
    // for as long as it has another.
    sel.click(36, Surface::Occlusal, true);
    EXPECT_EQ(sel.surfaces(36), QStringLiteral("M"));
    sel.click(36, Surface::Mesial, true);  // its last surface out: the tooth leaves
    sel.click(21, std::nullopt, true);
    EXPECT_EQ(sel.teeth(), (std::vector<int>{55, 46}));
    // Takes out 55, the one primary tooth still selected, and leaves the permanent ones as they
    // are.
    sel.drop_primary();
    EXPECT_EQ(sel.teeth(), (std::vector<int>{46}));

    sel.click(11, std::nullopt, false);  // a plain click replaces the selection
    EXPECT_EQ(sel.teeth(), (std::vector<int>{11}));
    // 19 is not a valid tooth, so the click is ignored and 11 stays selected.
    sel.click(19, std::nullopt, true);
    EXPECT_EQ(sel.teeth(), (std::vector<int>{11}));
}

TEST(Findings, TheNewestFindingMarksEachSurfaceAndTheWholeTooth) {
    // The order matters: marks() relies on getting the newest finding first, and the first one met
    // for a surface or a whole tooth wins. On 36 the filling takes O, and the older caries on MO
    // is left with M.
    const Findings newest_first = {
        {.tooth = 36, .surfaces = QStringLiteral("O"), .finding = QStringLiteral("Filled")},
        {.tooth = 36, .surfaces = QStringLiteral("MO"), .finding = QStringLiteral("Caries")},
        {.tooth = 11, .finding = QStringLiteral("Crown")},
        {.tooth = 46, .finding = QStringLiteral("Implant")},
        {.tooth = 46, .finding = QStringLiteral("Missing")},
        {.tooth = 48, .finding = QStringLiteral("Missing")},
    };
    const auto marks = findings::marks(newest_first);
    const auto& m36 = marks.at(36);
    EXPECT_EQ(m36.surfaces[std::size_t(Surface::Occlusal)], QStringLiteral("Filled"));
    EXPECT_EQ(m36.surfaces[std::size_t(Surface::Mesial)], QStringLiteral("Caries"));
    // Findings on surfaces do not mark the tooth as a whole; the two kinds of mark are kept apart.
    EXPECT_TRUE(m36.whole.isEmpty());
    EXPECT_EQ(marks.at(11).whole, QStringLiteral("Crown"));
    EXPECT_FALSE(marks.at(46).missing());  // the implant came after
    EXPECT_TRUE(marks.at(48).missing());
    // A tooth without findings has no entry at all, so ask count() before at().
    EXPECT_EQ(marks.count(21), 0u);

    EXPECT_TRUE(findings::on_surfaces(QStringLiteral("Caries")));
    EXPECT_TRUE(findings::on_surfaces(QStringLiteral("Attrition")));
    EXPECT_FALSE(findings::on_surfaces(QStringLiteral("missing")));
}

TEST(Plan, VisitNotesAndTotals) {
    const PlanLine filling{.stage = 1,
                           .tooth = 36,
                           .surfaces = QStringLiteral("MO"),
                           .procedure = QStringLiteral("Composite Filling"),
                           .estimate = 1500};
    const PlanLine bridge{.stage = 2,
                          .tooth = 13,
                          .tooth_last = 23,
                          .procedure = QStringLiteral("Fixed Bridge"),
                          .estimate = 60000};
    const PlanLine declined{.stage = 2,
                            .tooth = 48,
                            .procedure = QStringLiteral("Extraction"),
                            .estimate = 900,
                            .status = plan::DECLINED};
    // The note is the procedure, then the tooth or the span, then the surfaces in brackets if
    // there are some. The status plays no part: the declined line gets its note too.
    EXPECT_EQ(plan::visit_notes(filling), QStringLiteral("Composite Filling 36 (MO)"));
    EXPECT_EQ(plan::visit_notes(bridge), QStringLiteral("Fixed Bridge 13\u201323"));
    EXPECT_EQ(plan::visit_notes(declined), QStringLiteral("Extraction 48"));

    // The declined extraction is left out: 1,500 + 60,000 = 61,500, where counting its 900 would
    // give 62,400. The printed estimate leaves it out as well, hence two lines from three.
    const plan::Totals totals = plan::totals({filling, bridge, declined});
    EXPECT_EQ(totals.total.decimal(), QStringLiteral("61500"));
    ASSERT_EQ(totals.stages.size(), 2u);
    // Stages are looked up by their number, which starts at 1, not by position.
    EXPECT_EQ(totals.stages.at(1).decimal(), QStringLiteral("1500"));
    EXPECT_EQ(totals.stages.at(2).decimal(), QStringLiteral("60000"));
    const auto printed = plan::estimate_lines({filling, bridge, declined});
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1].tooth, QStringLiteral("13\u201323"));
}

// A fresh installation in a temporary folder with the database initialised and one patient.
class ChartStore : public InstallationTest {
protected:
    void SetUp() override { patient_ = database::save_patient(Patient{.name = QStringLiteral("Asha")}); }
    // The fixed day is shared by all tests in the process. Clearing it here works even when a test
    // stops at a failed ASSERT, so the next test does not start on 2024-07-15.
    void TearDown() override { calendar::testing::set_today(std::nullopt); }
    QByteArray config_bytes() const { return env.read_file(QStringLiteral("tuskvale_config.json")); }
    // Builds a line without storing it; it gets an id and can change status once add_plan_lines
    // has taken it.
    PlanLine line(int tooth, const QString& procedure, qint64 estimate, int stage = 1) const {
        return PlanLine{.patient_id = patient_,
                        .stage = stage,
                        .tooth = tooth,
                        .procedure = procedure,
                        .estimate = estimate};
    }
    // The order is that of get_plan, by stage first, so an expected list need not follow the order
    // in which the lines were added.
    QStringList statuses() const {
        QStringList out;
        for (const PlanLine& l : database::get_plan(patient_)) out << l.status;
        return out;
    }

    qint64 patient_ = 0;
};

TEST_F(ChartStore, TablesBesideTheRegister) {
    database::with_session([](database::Session& s) {
        QStringList got;
        // The server branch keeps to indexes named idx, because PostgreSQL also lists the index
        // behind a primary key. The SQLite branch has no such filter, so an unexpected index on
        // these tables would show up in the list.
        const Rows names =
            s.server()
                ? s.query(
                      "SELECT tablename AS name FROM pg_tables WHERE schemaname = current_schema()"
                      " AND tablename IN ('chart_findings', 'treatment_plan')"
                      " UNION ALL SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()"
                      " AND tablename IN ('chart_findings', 'treatment_plan') AND indexname LIKE 'idx%'"
                      " ORDER BY name")
                : s.query(
                      "SELECT name, sql FROM sqlite_master WHERE tbl_name IN"
                      " ('chart_findings', 'treatment_plan') ORDER BY name");
        for (const Row& r : names) got << r.text(QStringLiteral("name"));
        EXPECT_EQ(got,
                  (QStringList{"chart_findings", "idx_chart_findings_patient", "idx_treatment_plan_patient",
                               "idx_treatment_plan_visit", "treatment_plan"}));
        QStringList refs;
        for (const char* table : {"chart_findings", "treatment_plan"}) {
            const Rows keys =
                s.server()
                    ? s.query(
                          "SELECT k.column_name AS \"from\", u.table_name AS \"table\""
                          " FROM information_schema.table_constraints c"
                          " JOIN information_schema.key_column_usage k ON k.constraint_name = "
                          "c.constraint_name"
                          " AND k.table_schema = c.table_schema"
                          " JOIN information_schema.constraint_column_usage u"
                          " ON u.constraint_name = c.constraint_name AND u.table_schema = c.table_schema"
                          " WHERE c.constraint_type = 'FOREIGN KEY' AND c.table_schema = current_schema()"
                          " AND c.table_name = ?",
                          {QString::fromLatin1(table)})
                    : s.query((std::string("PRAGMA foreign_key_list(") + table + ")").c_str());
            for (const Row& r : keys)
                refs << QString::fromLatin1(table) + "." + r.text(QStringLiteral("from")) + " -> " +
                            r.text(QStringLiteral("table"));
        }
        // Sorted here because neither query sets an order of its own.
        refs.sort();
        EXPECT_EQ(refs, (QStringList{"chart_findings.patient_id -> patients",
                                     "treatment_plan.patient_id -> patients",
                                     "treatment_plan.workdone_id -> workdone"}));
    });
    database::init_db();  // a second start changes nothing
    EXPECT_TRUE(database::get_plan(patient_).empty());
}

TEST_F(ChartStore, FindingsAreStoredCheckedAndListedNewestFirst) {
    // The ids come back in the order of the findings given, so ids[1] is the crown even though the
    // list below shows it first. Input is tidied on the way in: "do" is stored as "OD" and the
    // note loses its spaces.
    const auto ids = database::add_findings({
        {.patient_id = patient_,
         .found_date = "2024-03-01",
         .tooth = 36,
         .surfaces = "do",
         .finding = "Caries"},
        {.patient_id = patient_,
         .found_date = "2024-05-10",
         .tooth = 11,
         .finding = "Crown",
         .note = " PFM "},
        {.patient_id = patient_, .found_date = "2024-03-01", .tooth = 48, .finding = "Missing"},
    });
    ASSERT_EQ(ids.size(), 3u);
    Findings listed = database::get_findings(patient_);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].tooth, 11);
    EXPECT_EQ(listed[0].note, QStringLiteral("PFM"));
    EXPECT_EQ(listed[1].tooth, 48);  // same day: the later stored first
    EXPECT_EQ(listed[2].surfaces, QStringLiteral("OD"));

    // The listed row carries its own id, which tells update_finding which finding to change. The
    // place in the list stays the same because the date does.
    listed[2].finding = QStringLiteral("Filled");
    listed[2].surfaces = QStringLiteral("MOD");
    database::update_finding(listed[2]);
    EXPECT_EQ(database::get_findings(patient_)[2].surfaces, QStringLiteral("MOD"));
    database::delete_finding(ids[1]);
    EXPECT_EQ(database::get_findings(patient_).size(), 2u);

    // One bad finding among good ones stores none of them.
    const Finding good{.patient_id = patient_, .found_date = "2024-06-01", .tooth = 21, .finding = "Caries"};
    // One broken rule apiece: no such tooth, a surface that an incisor lacks, a date with the day
    // first, a blank finding, and a patient who does not exist.
    const Finding bad[] = {
        {.patient_id = patient_, .found_date = "2024-06-01", .tooth = 19, .finding = "Caries"},
        {.patient_id = patient_,
         .found_date = "2024-06-01",
         .tooth = 11,
         .surfaces = "O",
         .finding = "Caries"},
        {.patient_id = patient_, .found_date = "01-06-2024", .tooth = 11, .finding = "Caries"},
        {.patient_id = patient_, .found_date = "2024-06-01", .tooth = 11, .finding = "  "},
        {.patient_id = 999, .found_date = "2024-06-01", .tooth = 11, .finding = "Caries"},
    };
    // The good finding goes first, so storing them one by one until the failure would leave it
    // behind and the count below would be 3.
    for (const Finding& f : bad) EXPECT_ANY_THROW(database::add_findings({good, f})) << f.tooth;
    EXPECT_EQ(database::get_findings(patient_).size(), 2u);
}

TEST_F(ChartStore, PlanLinesMoveThroughTheirStatuses) {
    const auto ids =
        database::add_plan_lines({line(36, "Root Canal Treatment", 6000), line(23, "Fixed Bridge", 45000, 2),
                                  line(48, "Extraction", 1200)});
    database::add_plan_lines(
        {{.patient_id = patient_, .tooth = 23, .tooth_last = 13, .procedure = "Bridge"}});
    // The bridge was given as 23 to 13 and without a stage. It comes back as 13 to 23 and in stage
    // 1, after the two earlier lines of that stage.
    const PlanLines stored = database::get_plan(patient_);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2].procedure, QStringLiteral("Bridge"));              // stage 1 before stage 2
    EXPECT_EQ(plan::tooth_text(stored[2]), QStringLiteral("13\u201323"));  // in chart order
    EXPECT_EQ(statuses(), (QStringList{"Planned", "Planned", "Planned", "Planned"}));

    // The result is the number of lines whose status changed. Declining works from Accepted, as
    // for ids[1], and from Planned, as for ids[2].
    EXPECT_EQ(database::accept_plan_lines({ids[0], ids[1]}), 2);
    EXPECT_EQ(database::decline_plan_lines({ids[1], ids[2]}), 2);
    EXPECT_EQ(database::accept_plan_lines({ids[1]}), 1);  // a declined line can be accepted again
    // Needs an accepted line, which ids[0] has been since the first call above.
    database::mark_plan_done({ids[0]});
    // A done line is passed over with a count of 0, not an exception. Deletion is stricter and
    // throws.
    EXPECT_EQ(database::decline_plan_lines({ids[0]}), 0);  // done stays done
    EXPECT_EQ(database::accept_plan_lines({ids[0]}), 0);
    EXPECT_ANY_THROW(database::delete_plan_lines({ids[2], ids[0]}));  // none goes with a done line
    EXPECT_EQ(database::get_plan(patient_).size(), 4u);
    database::delete_plan_lines({ids[2]});
    // In stage order: the root canal is done, the bridge added second was not touched, and the
    // stage 2 bridge was accepted again after being declined.
    EXPECT_EQ(statuses(), (QStringList{"Done", "Planned", "Accepted"}));

    // In turn: no such tooth, a blank procedure, a negative estimate, a stage below 1, and a
    // bridge whose ends lie in different arches. An estimate of 0 is not what fails here; -1 is.
    // The valid crown ahead of the bad line must not be stored either, so three lines remain.
    for (const PlanLine& bad :
         {line(19, "Extraction", 0), line(36, " ", 0), line(36, "Extraction", -1),
          line(36, "Extraction", 0, 0),
          PlanLine{.patient_id = patient_, .tooth = 13, .tooth_last = 33, .procedure = "B"}})
        EXPECT_ANY_THROW(database::add_plan_lines({line(11, "Crown", 5000), bad}));
    EXPECT_EQ(database::get_plan(patient_).size(), 3u);
}

TEST_F(ChartStore, MarkDoneAddsTheVisitsAsAddedByHandAndDeletingOneAcceptsItsLineAgain) {
    // Fixes the day so that the visit's date can be compared with a known one.
    calendar::testing::set_today(QDate(2024, 7, 15));
    PlanLine filling = line(36, "Composite Filling", 1500);
    filling.surfaces = QStringLiteral("MO");
    const auto ids = database::add_plan_lines({filling, line(13, "Fixed Bridge", 45000, 2)});
    database::accept_plan_lines(ids);
    // The new visits' ids come back in the order of the lines, so visits[0] belongs to the filling
    // and visits[1] to the bridge.
    const auto visits = database::mark_plan_done(ids);
    ASSERT_EQ(visits.size(), 2u);

    const Rows rows = database::get_workdone(patient_);
    ASSERT_EQ(rows.size(), 2u);
    const Row& v = rows[0];
    EXPECT_EQ(v.integer("id"), visits[0]);
    EXPECT_EQ(v.text("work_date"), QStringLiteral("2024-07-15"));
    // The hour of the test run is not known beforehand, so just the form of the time is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(v.text("work_time")).hasMatch());
    EXPECT_EQ(v.text("notes"), QStringLiteral("Composite Filling 36 (MO)"));
    EXPECT_EQ(v.integer("fees"), 1500);
    EXPECT_EQ(v.integer("paid"), 0);
    EXPECT_EQ(v.text("payment_mode"), QString());
    EXPECT_EQ(v.integer("print_flag"), 0);
    // The estimates became fees and nothing is paid yet: 1,500 + 45,000 = 46,500 owed.
    EXPECT_EQ(database::get_patient_summary(patient_).integer("balance"), 46500);
    EXPECT_EQ(database::get_plan(patient_)[0].workdone_id, visits[0]);

    // Deleting the visit accepts its line again, in the deletion's transaction, and the log keeps it.
    database::delete_workdone(visits[0]);
    // The line also lets go of its visit's id, so it does not point to a deleted row and can be
    // marked done again. The bridge, whose visit still stands, is not touched.
    const PlanLines after = database::get_plan(patient_);
    EXPECT_EQ(after[0].status, plan::ACCEPTED);
    EXPECT_FALSE(after[0].workdone_id.has_value());
    EXPECT_EQ(after[1].status, plan::DONE);
    // The log is searched by the real date, not the fixed one, and from a day earlier so that a
    // run across midnight still finds the entry. Adding the two visits left no entry, so the
    // deletion is the only one.
    const Rows log = visit_changes::lines_between(QDate::currentDate().addDays(-1), QDate::currentDate());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text("action"), QStringLiteral("deleted"));

    // A deletion refused by the database leaves the line done.
    test_server::refuse(QStringLiteral("workdone"), QStringLiteral("DELETE"), QStringLiteral("refused"));
    // Reopening the line and deleting the visit succeed or fail together; otherwise an accepted
    // line could be charged a second time while its first visit still stood.
    EXPECT_ANY_THROW(database::delete_workdone(visits[1]));
    EXPECT_EQ(database::get_plan(patient_)[1].status, plan::DONE);
}

// A line whose treatment was entered by hand is tied to that visit and charges
// nothing; a new visit finishes the day's booking and sets the recall once.
TEST_F(ChartStore, LinesAreDoneByANewVisitOrByOneEnteredByHand) {
    const QDate today(2024, 7, 15);
    calendar::testing::set_today(today);
    // The visit typed in by hand has its own fee of 1,000, unlike the 4,000 estimated on the line
    // it will be tied to.
    const qint64 by_hand = database::save_workdone(WorkDone{
        .patient_id = patient_, .work_date = QStringLiteral("2024-07-15"), .notes = "RCT 36", .fees = 1000});
    const qint64 other = database::save_patient(Patient{.name = QStringLiteral("Ravi")});
    const qint64 others_visit =
        database::save_workdone(WorkDone{.patient_id = other, .work_date = QStringLiteral("2024-07-15")});
    // Two bookings on one day that differ in their start, to show that finishing lines closes one
    // of them and not both.
    Appointment morning{.patient_id = patient_, .name = "Asha", .date = today, .start = 600, .chair = 1};
    Appointment evening = morning;
    evening.start = 1020;
    const qint64 first = appointments::save(morning);
    const qint64 second = appointments::save(evening);
    const auto ids = database::add_plan_lines(
        {line(36, "Root Canal Treatment", 4000), line(46, "Crown", 6000), line(47, "Crown", 6000)});
    database::accept_plan_lines(ids);

    // Another patient's visit refuses them all.
    EXPECT_ANY_THROW(database::finish_plan_lines({{ids[1], std::nullopt}, {ids[0], others_visit}}));
    EXPECT_EQ(statuses(), (QStringList{"Accepted", "Accepted", "Accepted"}));
    // The visit entered by hand is still the only one: the crown listed first in the refused call,
    // which asked for a new visit, did not get it.
    EXPECT_EQ(database::get_workdone(patient_).size(), 1u);

    // Every pair is a line and the visit it belongs to, with nullopt asking for a new visit. The
    // result holds the new visits alone, so three lines give two ids.
    const auto added =
        database::finish_plan_lines({{ids[0], by_hand}, {ids[1], std::nullopt}, {ids[2], std::nullopt}});
    EXPECT_EQ(added.size(), 2u);
    const PlanLines plan = database::get_plan(patient_);
    EXPECT_EQ(statuses(), (QStringList{"Done", "Done", "Done"}));
    // Tied to the existing visit, whose fee stays as typed: the line's 4,000 is not added to the
    // balance below.
    EXPECT_EQ(plan[0].workdone_id, by_hand);
    EXPECT_EQ(database::get_patient_summary(patient_).integer("balance"), 13000);  // 1,000 + the two crowns
    // One follow-up for the day: the morning booking is done, the evening one still booked.
    EXPECT_EQ(appointments::get(first)->status, appointment_status::DONE);
    EXPECT_EQ(appointments::get(second)->status, appointment_status::BOOKED);
    // Six months after the day of the visits, 2024-07-15.
    EXPECT_EQ(recalls::of(patient_).due, QDate(2025, 1, 15));
}

TEST_F(ChartStore, MarkDoneStoresAllItsVisitsOrNone) {
    const auto ids = database::add_plan_lines(
        {line(36, "Root Canal Treatment", 6000), line(48, "Extraction", 1200), line(11, "Crown", 5000)});
    // The crown is left Planned on purpose, for the first refusal below.
    database::accept_plan_lines({ids[0], ids[1]});

    // A line that is not accepted among them: nothing is stored.
    EXPECT_ANY_THROW(database::mark_plan_done({ids[0], ids[2]}));
    EXPECT_TRUE(database::get_workdone(patient_).empty());
    EXPECT_EQ(statuses(), (QStringList{"Accepted", "Accepted", "Planned"}));

    // The database refuses the second visit: the first is not kept either.
    test_server::refuse(QStringLiteral("workdone"), QStringLiteral("INSERT"), QStringLiteral("refused"),
                        QStringLiteral("NEW.notes LIKE 'Extraction%'"));
    // The refusal applies to notes that begin with "Extraction", so the root canal's visit is
    // inserted first and has to be rolled back when the second one fails.
    EXPECT_ANY_THROW(database::mark_plan_done({ids[0], ids[1]}));
    EXPECT_TRUE(database::get_workdone(patient_).empty());
    EXPECT_EQ(statuses(), (QStringList{"Accepted", "Accepted", "Planned"}));
    // The status alone would not show a line left pointing to a visit that was rolled back.
    for (const PlanLine& l : database::get_plan(patient_)) EXPECT_FALSE(l.workdone_id.has_value());
}

TEST_F(ChartStore, PriceListAndValidityAreWrittenOnlyWhenSet) {
    // The file as it stands before anything is set, compared byte for byte after the defaults are
    // saved.
    const QByteArray first_run = config_bytes();
    EXPECT_EQ(price_list::procedures(), price_list::starter());
    EXPECT_EQ(price_list::starter().size(), 20u);
    EXPECT_EQ(price_list::valid_days(), 30);

    // Saving values equal to the defaults writes nothing.
    price_list::save(price_list::starter());
    price_list::set_valid_days(30);
    EXPECT_EQ(config_bytes(), first_run);

    // Names are trimmed, blank ones dropped, and of names that differ only in case the first is
    // kept: "Extraction" stays without a fee and the later 900 is lost. The list replaces the
    // starter one and is not merged with it.
    price_list::save(
        {{" Scaling and Polishing ", 800}, {"Extraction", std::nullopt}, {"", 5}, {"extraction", 900}});
    price_list::set_valid_days(45);
    EXPECT_TRUE(config_bytes().contains("\"procedure_fees\": {"));
    EXPECT_TRUE(config_bytes().contains("\"estimate_valid_days\": 45"));
    config::_reset_for_tests();  // read back as at the next start
    EXPECT_EQ(price_list::procedures(),
              (price_list::Procedures{{"Scaling and Polishing", 800}, {"Extraction", std::nullopt}}));
    EXPECT_EQ(price_list::fee_of(QStringLiteral("scaling and polishing")), 800);
    // For a procedure that is not in the list the answer is nullopt, just as for one listed
    // without a fee, so a caller cannot tell the two apart by the fee.
    EXPECT_EQ(price_list::fee_of(QStringLiteral("Crown")), std::nullopt);
    EXPECT_EQ(price_list::valid_days(), 45);

    EXPECT_THROW(price_list::save({{"Extraction", -5}}), std::invalid_argument);
    EXPECT_THROW(price_list::set_valid_days(0), std::invalid_argument);
    // Sets the value directly, past the checks in price_list::save. When read, a fee that is text
    // or negative counts as no fee, and its procedure stays in the list.
    config::set_value("procedure_fees",
                      config::Json::parse(R"({"Crown": "lots", "Inlay": 4000, "Onlay": -1})"));
    EXPECT_EQ(price_list::procedures(),
              (price_list::Procedures{{"Crown", std::nullopt}, {"Inlay", 4000}, {"Onlay", std::nullopt}}));
}
