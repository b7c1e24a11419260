// Medical alerts: the allergy match against the shipped drug groups, the
// strip's words, the review line, and the append-only records.
#include "core/alerts/alert_store.h"
#include "core/alerts/alerts.h"
#include "core/alerts/allergy_match.h"
#include "core/alerts/allowances.h"
#include "core/alerts/drug_groups.h"
#include "core/alerts/medicine_names.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/visit_changes.h"
#include "support/installation.h"
#include "support/printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using alerts::Allergy;
using alerts::PatientAlerts;

// Each name becomes an allergy with empty reaction and severity, and the list order is kept,
// because the match table has rows where the position of an allergy in the list decides nothing
// else but which one may be reported.
std::vector<Allergy> allergies(const QStringList& substances) {
    std::vector<Allergy> out;
    for (const QString& s : substances) out.push_back({s, QString(), QString()});
    return out;
}

// Besides the plain matches, the rows fix how loosely a text may match. "Metro 400" meets
// "Metronidazole" by its beginning, and "cillin" is found inside "Benzylpenicillin", yet the
// single letter "C" matches only as a word of its own: "Vitamin C 500" warns and "Ciprofloxacin"
// does not. Groups stay apart too, so "Cefixime" gives nothing for a penicillin allergy, nor
// "Benzocaine gel" for lidocaine. A change that widens the matching should be weighed against the
// rows with nullptr.
TEST(AllergyMatch, MatchTable) {
    const struct {
        const char* medicine;
        QStringList substances;
        const char* matched;  // the allergy that matches, nullptr for none
        const char* group;    // the group named, "" when the medicine names the substance
    } cases[] = {
        // Group members against the group's name, in any case and spacing.
        {"Amoxicillin 500 mg", {"Penicillin"}, "Penicillin", "penicillins"},
        {"AMOXICILLIN", {"penicillin"}, "penicillin", "penicillins"},
        {"Amoxi  clav 625", {" PENICILLINS "}, " PENICILLINS ", "penicillins"},
        {"Co-Amoxiclav", {"Penicillin"}, "Penicillin", "penicillins"},
        {"Ampicillin", {"Penicillin"}, "Penicillin", "penicillins"},
        {"Cloxacillin 250", {"Penicillin"}, "Penicillin", "penicillins"},
        {"Penicillin-V 250", {"Penicillin"}, "Penicillin", "penicillins"},
        {"PenicillinV", {"Penicillin"}, "Penicillin", "penicillins"},
        // A member against another member of its group, and abbreviated medicines.
        {"Azithromycin", {"Erythromycin"}, "Erythromycin", "macrolides"},
        {"Ibuprofen 400", {"Aspirin"}, "Aspirin", "NSAIDs"},
        {"Tab. Diclo 50", {"aspirin"}, "aspirin", "NSAIDs"},
        {"Amox 250", {"Penicillin"}, "Penicillin", "penicillins"},
        {"Ketorolac", {"NSAID"}, "NSAID", "NSAIDs"},
        {"Aceclofenac + Paracetamol", {"nsaids"}, "nsaids", "NSAIDs"},
        {"Naproxen", {"Non-steroidal anti-inflammatory"}, "Non-steroidal anti-inflammatory", "NSAIDs"},
        {"Cefixime 200", {"Cephalosporins"}, "Cephalosporins", "cephalosporins"},
        {"Co-trimoxazole DS", {"Sulfa drugs"}, "Sulfa drugs", "sulfonamides"},
        {"Lignocaine 2% with adrenaline", {"Lidocaine"}, "Lidocaine", "amide local anaesthetics"},
        {"Articaine 4%", {"local anaesthetic"}, "local anaesthetic", "amide local anaesthetics"},
        {"Benzocaine gel", {"Local anesthetics"}, "Local anesthetics", "ester local anaesthetics"},
        {"Latex gloves", {"Natural rubber latex"}, "Natural rubber latex", "latex"},
        {"Chlorhexidine mouthwash 0.2%", {"chlorhexidine"}, "chlorhexidine", "chlorhexidine"},
        // A substance typed as part of a word still matches, in the medicine or through a group.
        {"Benzylpenicillin", {"cillin"}, "cillin", "penicillins"},
        {"Metronidazole 400", {"nidazole"}, "nidazole", ""},
        {"Metro 400", {"Metronidazole"}, "Metronidazole", ""},
        {"Vitamin C 500", {"C"}, "C", ""},
        // The first allergy that matches; none for unrelated groups and empty texts.
        {"Amoxicillin", {"Latex", "Erythromycin", "Penicillin", "Aspirin"}, "Penicillin", "penicillins"},
        {"Paracetamol 650", {"Aspirin", "Penicillin"}, nullptr, ""},
        {"Cefixime", {"Penicillin"}, nullptr, ""},
        {"Benzocaine gel", {"Lidocaine"}, nullptr, ""},
        {"Ciprofloxacin", {"C"}, nullptr, ""},
        {"Tab 500 mg", {"Tablet"}, nullptr, ""},
        {"", {"Penicillin"}, nullptr, ""},
        {"Amoxicillin", {"", " - "}, nullptr, ""},
    };
    for (const auto& c : cases) {
        const QString medicine = QString::fromUtf8(c.medicine);
        const auto match = allergy_match::find(medicine, allergies(c.substances));
        // All rows share the same expectations, so a failure would not tell which row it came from
        // without the medicine in the trace.
        SCOPED_TRACE(c.medicine);
        // A row without a match must leave the loop body here, since the assertion below demands a
        // value. Its group column is not compared.
        if (!c.matched) {
            // The streamed text is evaluated only when the expectation fails, which is just when
            // `match` holds a value to read.
            EXPECT_FALSE(match.has_value()) << match->allergy.substance.toStdString();
            continue;
        }
        // Fatal on purpose: the next two lines read through the optional. It also ends the whole
        // test, so rows after the first missed one are not run.
        ASSERT_TRUE(match.has_value());
        // The allergy comes back as it was recorded, not in the cleaned form used for comparing: "
        // PENICILLINS " must keep its capitals and both spaces.
        EXPECT_EQ(match->allergy.substance, QString::fromUtf8(c.matched));
        // An empty group means the medicine matched the substance directly; it is also what makes
        // the warning say "may contain" rather than "belongs to".
        EXPECT_EQ(match->group, QString::fromUtf8(c.group));
    }
}

TEST(AllergyMatch, WarningNamesPatientSubstanceReactionAndGroup) {
    // The fields are substance, reaction and severity, in that order. The severity is filled in
    // here to show that the warning leaves it out and puts only the reaction in brackets.
    const Allergy penicillin{QStringLiteral("Penicillin"), QStringLiteral("Anaphylaxis"),
                             QStringLiteral("Severe")};
    EXPECT_EQ(allergy_match::warning_text(QStringLiteral("Asha Rao"), QStringLiteral("Amoxicillin 500"),
                                          {penicillin, QStringLiteral("penicillins")}),
              QStringLiteral("Asha Rao is allergic to Penicillin (Anaphylaxis). Amoxicillin 500 belongs to "
                             "penicillins. Prescribe anyway?"));
    // No reaction: no brackets; the medicine naming the substance itself.
    EXPECT_EQ(allergy_match::warning_text(QStringLiteral("Ravi"), QStringLiteral(" Metro  400 "),
                                          {{QStringLiteral("Metronidazole"), {}, {}}, {}}),
              QStringLiteral("Ravi is allergic to Metronidazole. Metro 400 may contain Metronidazole. "
                             "Prescribe anyway?"));
}

// The check goes one way: each listed medicine must be in its group, while a shipped group may
// hold further members and further groups may exist. Adding to the data therefore does not break
// this test, but renaming a group or dropping a listed member does.
TEST(DrugGroups, ShippedGroupsHoldTheNamedMedicines) {
    const struct {
        const char* group;
        QStringList members;
    } expected[] = {
        {"penicillins", {"amoxicillin", "ampicillin", "amoxiclav", "cloxacillin", "penicillin v"}},
        {"cephalosporins", {"cefalexin", "cefuroxime"}},
        {"NSAIDs", {"ibuprofen", "diclofenac", "aceclofenac", "naproxen", "ketorolac", "aspirin"}},
        {"sulfonamides", {"sulfamethoxazole"}},
        {"macrolides", {"erythromycin", "azithromycin", "clarithromycin"}},
        {"amide local anaesthetics", {"lidocaine", "articaine"}},
        {"ester local anaesthetics", {"benzocaine", "procaine"}},
        {"latex", {"latex"}},
        {"chlorhexidine", {"chlorhexidine"}},
    };
    const auto& shipped = drug_groups::shipped();
    for (const auto& e : expected) {
        // Groups are looked up by their exact name, capitals included, because that name is shown
        // to the user in the warning: "NSAIDs" would not be found as "nsaids".
        const auto group = std::find_if(shipped.begin(), shipped.end(),
                                        [&](const auto& g) { return g.name == QString::fromUtf8(e.group); });
        // Stops the test when a group is absent, as the loop below would otherwise read through
        // the end iterator.
        ASSERT_NE(group, shipped.end()) << e.group;
        // QStringList::contains compares with case by default, so the listed members must be
        // stored in just this lower-case spelling.
        for (const QString& m : e.members)
            EXPECT_TRUE(group->members.contains(m)) << e.group << " " << m.toStdString();
    }
}

// Each row breaks the data at one level, from JSON that ends too early down to a single member of
// the wrong type, and the message must name the group once its name is known, as in "g has no
// members".
TEST(DrugGroups, MalformedDataIsRefusedWithTheReason) {
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{\"groups\": [", "The drug groups could not be read: "},
        {"{}", "there is no list \"groups\""},
        {"{\"groups\": [{\"members\": [\"x\"]}]}", "a group has no \"name\""},
        {"{\"groups\": [{\"name\": \"g\"}]}", "g has no members"},
        {"{\"groups\": [{\"name\": \"g\", \"members\": [\"x\", 3]}]}", "\"members\" of g holds an entry"},
        {"{\"groups\": [{\"name\": \"g\", \"members\": [\"x\"], \"also_called\": \"y\"}]}",
         "\"also_called\" of g is not a list"},
    };
    for (const auto& c : cases) {
        // Only std::runtime_error is caught; an exception of another kind leaves the loop and
        // fails the test.
        try {
            drug_groups::parse(c.json);
            // Reached only when parse() returned normally. The failure is not fatal, so the
            // remaining rows are still tried.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const std::runtime_error& e) {
            // The reason is searched for as a part of the message, which leaves the wording around
            // it free, such as the parser's own detail after "could not be read: ".
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // The accepted counterpart: "also_called" may be left out, and the member " x " is stored as
    // "x".
    EXPECT_EQ(drug_groups::parse(R"({"groups": [{"name": "g", "members": [" x "]}]})").front().members,
              QStringList{"x"});
}

// Conditions are held as keys and shown as words, so "blood_thinners" reads "Blood thinners". They
// are given here out of order to show that the strip sorts them.
TEST(Alerts, StripListsConditionsAlphabeticallyThenOtherThenAllergies) {
    PatientAlerts a;
    EXPECT_EQ(alerts::strip_text(a), QString());
    a.conditions = {QStringLiteral("diabetes"), QStringLiteral("blood_thinners")};
    a.allergies = {{QStringLiteral("Penicillin"), QStringLiteral("Rash"), QStringLiteral("Severe")}};
    EXPECT_EQ(alerts::strip_text(a),
              QStringLiteral("Blood thinners \u00B7 Diabetes \u00B7 Allergy: Penicillin"));

    // A key this program has no words for is shown as it stands instead of being dropped, so a
    // condition stays visible even when its label is unknown.
    a.conditions = {QStringLiteral("pregnancy"), QStringLiteral("some_later_key")};
    a.other = QStringLiteral("  Thyroid ");
    // Added to the penicillin allergy still held from above. Allergies keep their recorded order:
    // sorted, Latex would come first.
    a.allergies.push_back({QStringLiteral("Latex"), {}, {}});
    EXPECT_EQ(
        alerts::strip_text(a),
        QStringLiteral("Pregnancy \u00B7 some_later_key \u00B7 Thyroid \u00B7 Allergy: Penicillin \u00B7 "
                       "Allergy: Latex"));
    a = {};
    // Setting `other` to an empty text is not the same as leaving it unset. The patient then has a
    // condition without a description, which the strip still has to mention and any() still has to
    // count.
    a.other = QString();
    EXPECT_EQ(alerts::strip_text(a), QStringLiteral("Other condition"));
    EXPECT_TRUE(a.any());
}

// The limit is the review date plus twelve calendar months, and the line appears only after that
// day: a review on 2024-06-01 is silent on 2025-06-01 and due on 2025-06-02. For 2024-02-29 the
// limit falls on 2025-02-28, so the line starts on 1 March.
TEST(Alerts, ReviewLineIsDueAfterTwelveMonthsOrNeverWithVisits) {
    const struct {
        std::optional<QDate> reviewed;
        // Matters only for a patient never reviewed, who gets a line once there are visits. An old
        // review becomes due without any visit, as the row for 2025-06-02 shows.
        bool visits;
        QDate today;
        const char* line;
    } cases[] = {
        {std::nullopt, false, {2025, 6, 1}, ""},
        {std::nullopt, true, {2025, 6, 1}, "Medical history never reviewed"},
        {QDate(2024, 6, 1), true, {2025, 6, 1}, ""},
        {QDate(2024, 6, 1), false, {2025, 6, 2}, "Medical history last reviewed 01-06-2024"},
        {QDate(2024, 2, 29), true, {2025, 2, 28}, ""},
        {QDate(2024, 2, 29), true, {2025, 3, 1}, "Medical history last reviewed 29-02-2024"},
        {QDate(2026, 1, 1), true, {2025, 6, 1}, ""},  // a clock set wrong once
    };
    for (const auto& c : cases)
        EXPECT_EQ(alerts::review_line(c.reviewed, c.visits, c.today), QString::fromUtf8(c.line))
            << c.today.toString(Qt::ISODate).toStdString();
}

// The brackets hold whichever of reaction and severity is present, and vanish when both are empty.
// The order is that of the records, not the alphabet, and the substance is trimmed.
TEST(Alerts, PrintedAllergiesCarryReactionAndSeverity) {
    EXPECT_EQ(alerts::printed_allergies({}), QString());
    EXPECT_EQ(alerts::printed_allergies(
                  {{QStringLiteral(" Penicillin "), QStringLiteral("Rash"), QStringLiteral("Severe")},
                   {QStringLiteral("Latex"), QString(), QString()},
                   {QStringLiteral("Aspirin"), QString(), QStringLiteral("Mild")}}),
              QStringLiteral("Penicillin (Rash, Severe), Latex, Aspirin (Mild)"));
}

// Gives each test two saved patients. The second one is there to show that records of one patient
// do not turn up in, or change, the answers for the other.
class AlertStore : public InstallationTest {
protected:
    void SetUp() override {
        patient_ = database::save_patient(Patient{.name = QStringLiteral("Asha")});
        other_ = database::save_patient(Patient{.name = QStringLiteral("Ravi")});
    }
    qint64 patient_ = 0;
    qint64 other_ = 0;
};

TEST_F(AlertStore, EveryChangeIsKeptAndTheNewestWins) {
    // A patient without any record reads as having no alerts and no review date; neither call
    // fails.
    EXPECT_FALSE(alert_store::current(patient_).any());
    EXPECT_FALSE(alert_store::current(patient_).reviewed_on);

    PatientAlerts first;
    first.conditions = {QStringLiteral("blood_thinners")};
    first.allergies = {{QStringLiteral("Penicillin"), QStringLiteral("Rash"), QStringLiteral("Severe")}};
    PatientAlerts second;
    second.conditions = {QStringLiteral("blood_thinners"), QStringLiteral("pregnancy")};
    second.other = QStringLiteral("Thyroid");
    // Latex is put before the older penicillin entry so that the history check below also proves
    // that the order of allergies is stored.
    second.allergies = {{QStringLiteral("Latex"), {}, {}}, first.allergies.front()};
    alert_store::record(patient_, first, {2024, 1, 10}, QStringLiteral("09:30"));
    // This record and the next share a date, so only the time of day, 11:00 against 17:45, tells
    // which is the newer.
    alert_store::record(patient_, second, {2024, 5, 2}, QStringLiteral("11:00"));
    alert_store::record(patient_, {}, {2024, 5, 2}, QStringLiteral("17:45"));  // all cleared, later that day
    alert_store::record(other_, second, {2024, 3, 1}, QStringLiteral("10:00"));

    // The newest record is empty, and that is an answer in itself: the earlier alerts must not
    // show through, and the day still counts as a review.
    const PatientAlerts now = alert_store::current(patient_);
    EXPECT_FALSE(now.any());
    EXPECT_EQ(now.reviewed_on, QDate(2024, 5, 2));

    // What was known on the day of an earlier visit.
    EXPECT_FALSE(alert_store::known_on(patient_, {2024, 1, 9}).any());
    // The day asked for is included: the record of 10 January is already known on that date, and
    // still holds on 1 May, one day before the next.
    EXPECT_TRUE(alert_store::known_on(patient_, {2024, 1, 10}).same_alerts(first));
    EXPECT_TRUE(alert_store::known_on(patient_, {2024, 5, 1}).same_alerts(first));
    EXPECT_TRUE(alert_store::known_on(other_, {2024, 5, 1}).same_alerts(second));

    // Oldest first, and three entries rather than four, as the record of the other patient does
    // not belong here.
    const auto history = alert_store::history(patient_);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(history[0].same_alerts(first));
    // `second` never had a review date set while the stored entry has one, so same_alerts() must
    // leave the date out; it is checked on its own below.
    EXPECT_TRUE(history[1].same_alerts(second));
    EXPECT_EQ(history[1].other, QStringLiteral("Thyroid"));
    EXPECT_EQ(history[1].allergies, second.allergies);
    EXPECT_EQ(history[1].reviewed_on, QDate(2024, 5, 2));
    EXPECT_FALSE(history[2].any());
}

TEST_F(AlertStore, PatientFileReadsWhetherThereAreVisits) {
    EXPECT_FALSE(alert_store::for_patient_file(patient_).has_visits);
    database::save_workdone(WorkDone{.patient_id = patient_, .work_date = QStringLiteral("2024-05-20")});
    const auto file = alert_store::for_patient_file(patient_);
    EXPECT_TRUE(file.has_visits);
    // Saving a visit does not count as a review. Visits without a review date are the very pair
    // for which the review line says "never reviewed".
    EXPECT_FALSE(file.alerts.reviewed_on);
    EXPECT_FALSE(alert_store::for_patient_file(other_).has_visits);
}

TEST_F(AlertStore, AFailedRecordChangesNothing) {
    PatientAlerts kept;
    kept.conditions = {QStringLiteral("diabetes")};
    alert_store::record(patient_, kept, {2024, 1, 10}, QStringLiteral("09:30"));
    // Makes the database reject only the rows named 'refused', so the record fails while it is
    // being stored and not in a check made beforehand.
    test_server::refuse(QStringLiteral("alert_items"), QStringLiteral("INSERT"),
                        QStringLiteral("item refused"), QStringLiteral("NEW.name = 'refused'"));
    PatientAlerts refused;
    // Nothing refuses this condition by itself; if the record were stored piece by piece, it could
    // stay behind without its allergy.
    refused.conditions = {QStringLiteral("asthma")};
    refused.allergies = {{QStringLiteral("refused"), {}, {}}};
    EXPECT_THROW(alert_store::record(patient_, refused, {2024, 2, 1}, QStringLiteral("10:00")),
                 std::exception);
    // One entry means that the failed record left no empty one of its own, which would otherwise
    // become the newest and hide the diabetes.
    EXPECT_EQ(alert_store::history(patient_).size(), 1u);
    EXPECT_EQ(alert_store::current(patient_).conditions, kept.conditions);
    EXPECT_EQ(alert_store::current(patient_).reviewed_on, QDate(2024, 1, 10));
}

TEST_F(AlertStore, FileReadsTheMedicalHistoryWithTheAlerts) {
    const qint64 id = database::save_patient(Patient{
        .name = QStringLiteral("Meena"), .medical_history = QStringLiteral("Allergic to penicillin")});
    EXPECT_EQ(alert_store::for_patient_file(id).medical_history, QStringLiteral("Allergic to penicillin"));
    EXPECT_EQ(alert_store::for_patient_file(patient_).medical_history, QString());
}

TEST_F(AlertStore, MedicineNamesSaveOnlyWhatChangedAndRefuseAnotherDesksChange) {
    using medicine_names::Entry;
    // The first argument is what the desk was showing, the second what it wants stored. Nothing
    // was shown yet, so these are all new entries; the brand is trimmed, and the one with a blank
    // brand is skipped, which leaves two.
    medicine_names::save_changes(
        {},
        {{0, QStringLiteral(" Zoxo "), {QStringLiteral("amoxicillin"), QStringLiteral("clavulanic acid")}},
         {0, QStringLiteral("Brand B"), {QStringLiteral("ibuprofen")}},
         {0, QStringLiteral("  "), {QStringLiteral("x")}}});
    const std::vector<Entry> shown = medicine_names::all();
    ASSERT_EQ(shown.size(), 2u);
    // The list comes back sorted by brand, as Zoxo was saved first. The indexes used further down
    // rely on this order.
    EXPECT_EQ(shown[0].brand, QStringLiteral("Brand B"));
    EXPECT_EQ(shown[1].brand, QStringLiteral("Zoxo"));
    EXPECT_EQ(shown[1].generics, (QStringList{"amoxicillin", "clavulanic acid"}));

    // Another desk changes Zoxo; this desk, which still shows the old one, removes Brand B and changes Zoxo.
    std::vector<Entry> other = shown;
    other[1].generics = {QStringLiteral("amoxicillin")};
    medicine_names::save_changes(shown, other);
    std::vector<Entry> mine = {shown[1]};
    mine[0].generics << QStringLiteral("lactobacillus");
    // The call compares `shown` with what is stored now. Zoxo has since lost "clavulanic acid", so
    // writing this desk's version would silently undo the other desk's edit.
    EXPECT_THROW(medicine_names::save_changes(shown, mine), medicine_names::ChangedElsewhere);
    // Refused whole: Brand B is still there, Zoxo as the other desk left it.
    const std::vector<Entry> now = medicine_names::all();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].generics, QStringList{"amoxicillin"});
    // Over what is shown now, an edit of one entry leaves the other as it is.
    mine = now;
    mine.erase(mine.begin());
    medicine_names::save_changes(now, mine);
    ASSERT_EQ(medicine_names::all().size(), 1u);
    // The text is split at '+', ',' and ';', and each part is trimmed. A repeat that differs only
    // in case is dropped and the first spelling kept, so four parts give three names.
    EXPECT_EQ(medicine_names::generics_of(QStringLiteral(" Amoxicillin +clavulanic acid, amoxicillin;  x ")),
              (QStringList{"Amoxicillin", "clavulanic acid", "x"}));
}

TEST_F(AlertStore, AllowancesAreStoredWithTheLinesAndLoggedInOneTransaction) {
    const qint64 visit =
        database::save_workdone(WorkDone{.patient_id = patient_, .work_date = QStringLiteral("2024-05-20")});
    // A Given pairs the allowance with the lines to be logged for it, so both can be kept or
    // dropped together.
    const allowances::Given given{
        {QStringLiteral("Augmentin 625"), QStringLiteral("Q?")},
        {QStringLiteral("Prescribed despite allergy to Penicillin: Augmentin 625")}};
    const allowances::Given gone{{QStringLiteral("Brufen 400"), QStringLiteral("Q2?")},
                                 {QStringLiteral("never")}};
    // The line has spaces around the name and the allowance has none; they must still be taken for
    // the same medicine. Brufen 400 is on no line, so `gone` has nothing to belong to.
    allowances::save_lines(visit, {{QStringLiteral(" Augmentin 625 "), {}, {}, {}}}, {given, gone});
    // Only the allowance of a line still on the prescription is kept.
    EXPECT_EQ(allowances::for_visit(visit), (std::vector<allowances::Allowance>{given.allowance}));
    const Rows log = database::with_session([](database::Session& s) { return visit_changes::all_lines(s); });
    // One row shows that the log line "never" was dropped along with the allowance of Brufen 400.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text(QStringLiteral("action")), QStringLiteral("prescribed"));
    EXPECT_EQ(log[0].text(QStringLiteral("value_after")), given.log_lines.front());
    // save_lines() is given only the visit, so the patient in the log has to come from the visit's
    // own record.
    EXPECT_EQ(log[0].integer(QStringLiteral("patient_id")), patient_);

    // A failing line stores none of it: not the lines, not the allowance, not the log.
    test_server::refuse(QStringLiteral("visit_changes"), QStringLiteral("INSERT"),
                        QStringLiteral("log refused"), QStringLiteral("NEW.value_after = 'refused'"));
    // The medicine and the allowance are acceptable; only the log text meets the refusal, so the
    // failure strikes the log and has to take the other two with it.
    const allowances::Given refused{{QStringLiteral("Amoxicillin"), QStringLiteral("Q3?")},
                                    {QStringLiteral("refused")}};
    EXPECT_THROW(allowances::save_lines(visit, {{QStringLiteral("Amoxicillin"), {}, {}, {}}}, {refused}),
                 std::exception);
    // The earlier line is still there, although the failed call was to replace it, and its name
    // was stored without the spaces.
    EXPECT_EQ(database::get_prescription_lines(visit).front().medicine, QStringLiteral("Augmentin 625"));
    EXPECT_EQ(allowances::for_visit(visit).size(), 1u);
}

}  // namespace
