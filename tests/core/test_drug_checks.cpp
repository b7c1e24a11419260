// The allergy and condition checks of a prescription line against the
// shipped drug data: one table of medicines against allergies or conditions,
// the questions' words, the brands' contents, and the medical history reader.
#include "core/alerts/drug_data.h"
#include "core/alerts/drug_index.h"
#include "core/alerts/history_reader.h"
#include "core/alerts/prescription_check.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

using prescription_check::Kind;

// The outcomes a table row can expect: one for each kind of finding the checker reports, and
// Nothing for an empty list of findings.
enum Expected { Warn, Cross, Caution, Nothing };

// Used only in failure messages, so that a wrong row reads as words instead of enum numbers.
const char* name_of(Expected e) {
    switch (e) {
        case Warn:
            return "warn";
        case Cross:
            return "may cross-react";
        case Caution:
            return "caution";
        case Nothing:
            break;
    }
    // Reached through the break for Nothing. With the return outside the switch, the function
    // gives a string for any value passed in.
    return "nothing";
}

// Reduces a list of findings to one outcome by looking at the first alone, so a row's result
// depends on the order in which the checker lists them. A medicine with both an allergy finding
// and a caution counts as Warn if the allergy comes first. A new Kind needs its own case here, or
// it would be counted as Caution.
Expected answer(const std::vector<prescription_check::Finding>& findings) {
    // This has to come before front(), which is undefined on an empty vector.
    if (findings.empty()) return Nothing;
    switch (findings.front().kind) {
        case Kind::Allergy:
            return Warn;
        case Kind::CrossReaction:
            return Cross;
        case Kind::Caution:
            break;
    }
    // Kind::Caution leaves the switch by its break and ends up here.
    return Caution;
}

// An allergy's substance, or "@key" for a recorded condition.
prescription_check::Known known(const QString& against) {
    // Only one of the two lists is filled, so each row tests a single allergy or a single
    // condition. "@asthma" becomes the condition key "asthma", as mid(1) drops the marker, while
    // "Penicillin" becomes an allergy with no reaction or severity. The lists for what was read
    // from the medical history stay empty.
    prescription_check::Known k;
    if (against.startsWith(QLatin1Char('@')))
        k.conditions << against.mid(1);
    else
        k.allergies.push_back({against, QString(), QString()});
    return k;
}

// Each row is one medicine as typed, what the patient has, and the outcome wanted. The rows come
// in contrasts that a change to the data or the matching can upset. Sporidex 500 warns against
// "Cephalosporins" but only cross-reacts with "Penicillin", and Taxim-O 200 gives nothing against
// "Penicillin". Salt and form words must not match on their own, so "Ferrous sulfate" gives
// nothing against "Sulfa". Short prefixes must not match either: "Ace" finds nothing in
// Aceclofenac.
TEST(PrescriptionCheck, MedicineAgainstAllergyOrConditionTable) {
    const struct {
        const char* medicine;
        // Either an allergy as a user may write it, slips and short forms included, or a condition
        // key behind "@". The key has to be spelled as the drug data spells it.
        const char* against;
        Expected expected;
    } cases[] = {
        {"Lignocaine 2% with adrenaline", "Local anaesthesia", Warn},
        {"Amoxyclav 625", "Penicillin", Warn},
        {"Amoxicillin 500", "Penicilin", Warn},
        {"Ibuprofin 400", "NSAIDs", Warn},
        {"Augmentin 625 Duo", "Penicillin", Warn},
        {"Cefadroxil 500", "Penicillin", Cross},
        {"Ferrous sulfate", "Sulfa", Nothing},
        {"Azithromycin 500", "Penicillin", Nothing},
        {"Ibuprofen 400", "@blood_thinners", Caution},
        {"Paracetamol 650", "NSAIDs", Nothing},
        {"Lidocaine 2%", "Local anesthesia", Warn},
        {"Articaine 4% with adrenaline", "Anaesthesia", Warn},
        {"Lignocaine", "LA", Warn},
        {"Benzocaine gel", "Local anaesthesia", Warn},
        {"Xylocaine 2%", "Lidocaine", Warn},
        {"Lox 2% with adrenaline", "Lignocaine", Warn},
        {"Septanest", "Local anaesthetic", Warn},
        {"Mepivacaine 3%", "LA", Warn},
        {"Paracetamol", "LA", Nothing},
        {"Latex gloves", "LA", Nothing},
        {"Amoxyclav 625", "Amoxicillin", Warn},
        {"Amoxiclav", "PCN", Warn},
        {"Amox-clav 625", "Penicillin", Warn},
        {"Co-amoxiclav 625", "Penicillin", Warn},
        {"Amoxyclav", "Beta-lactam", Warn},
        {"Ampiclox 500", "Penicillin", Warn},
        {"Amoxicilin 500", "Penicillin", Warn},
        {"Ibuprofin 400", "Aspirin", Warn},
        {"Diclofenic 50", "NSAID", Warn},
        {"Acelofenac 100", "NSAIDs", Warn},
        {"Azithromicin 500", "Erythromycin", Warn},
        {"Azithromicin 500", "Macrolides", Warn},
        {"Amoxicillin", "Pencillin", Warn},
        {"Ibuprofen", "Ibuprofin", Warn},
        {"Metronidazole 400", "Metronidazol", Warn},
        {"Augmentn 625", "Penicillin", Warn},
        {"Cefixime", "Penicilin", Nothing},
        {"Clindamycin 300", "Clindamicin", Warn},
        {"Paracetamol", "Paracetamal", Warn},
        {"Amoxicillin", "PCN", Warn},
        {"Cefixime 200", "Beta-lactam", Warn},
        {"Cephalexin", "Beta lactam", Warn},
        {"Ketorolac", "NSAID", Warn},
        {"Chlorhexidine mouthwash", "CHX", Warn},
        {"Hexidine mouthwash", "CHX", Warn},
        {"Betadine gargle", "PVP-I", Warn},
        {"Povidone-iodine 5%", "Iodine", Warn},
        {"Wokadine", "Povidone iodine", Warn},
        {"Co-trimoxazole", "Sulpha", Warn},
        {"Septran DS", "Sulfa", Warn},
        {"Amoxicillin", "Beta-lactams", Warn},
        {"Ciprofloxacin 500", "Quinolones", Warn},
        {"Ciplox 500", "Ofloxacin", Warn},
        {"Epinephrine 1:80000", "Adrenaline", Warn},
        {"Adrenaline", "Epinephrine", Warn},
        {"Acetaminophen 500", "Paracetamol", Warn},
        {"Crocin", "Acetaminophen", Warn},
        {"Lidocaine", "Lignocaine", Warn},
        {"Chlorhexidine gluconate 0.2%", "Chlorhexidine", Warn},
        {"Chlorhexidine", "Chlorhexidine gluconate", Warn},
        {"Povidone-iodine", "PVP-I", Warn},
        {"Acetylsalicylic acid 75", "Aspirin", Warn},
        {"Ecosprin 75", "Aspirin", Warn},
        {"Disprin", "Acetylsalicylic acid", Warn},
        {"Augmentin 625 Duo", "Amoxicillin", Warn},
        {"Clavam 625", "Penicillin", Warn},
        {"Moxikind-CV 625", "Penicillin", Warn},
        {"Novamox 500", "Penicillin", Warn},
        {"Mox 500", "Penicillin", Warn},
        {"Sporidex 500", "Cephalosporins", Warn},
        {"Sporidex 500", "Penicillin", Cross},
        {"Taxim-O 200", "Penicillin", Nothing},
        {"Zifi 200", "Cephalosporin", Warn},
        {"Azithral 500", "Macrolide", Warn},
        {"Azee 500", "Penicillin", Nothing},
        {"Combiflam", "Ibuprofen", Warn},
        {"Combiflam", "Paracetamol", Warn},
        {"Combiflam", "NSAIDs", Warn},
        {"Dolo 650", "NSAIDs", Nothing},
        {"Dolo 650", "Paracetamol", Warn},
        {"Crocin 500", "Aspirin", Nothing},
        {"Voveran 50", "Diclofenac", Warn},
        {"Zerodol-SP", "Aceclofenac", Warn},
        {"Zerodol SP", "NSAIDs", Warn},
        {"Hifenac-P", "NSAIDs", Warn},
        {"Ketorol-DT", "NSAIDs", Warn},
        {"Nimulid 100", "Aspirin", Warn},
        {"Meftal-Spas", "NSAIDs", Warn},
        {"Metrogyl 400", "Metronidazole", Warn},
        {"Flagyl 400", "Tinidazole", Cross},
        {"Tiniba 500", "Metronidazole", Cross},
        {"Dalacin C 300", "Clindamycin", Warn},
        {"Lincocin", "Clindamycin", Cross},
        {"Xylocaine with adrenaline", "Adrenaline", Warn},
        {"Lignox 2% A", "Local anaesthetic", Warn},
        {"Septanest", "Articaine", Warn},
        {"Scandonest 3%", "Lidocaine", Warn},
        {"Mucopain gel", "Benzocaine", Warn},
        {"Mucopain gel", "Lidocaine", Nothing},
        {"Hexidine", "Chlorhexidine", Warn},
        {"Rexidin-M Forte gel", "Metronidazole", Warn},
        {"Metrohex gel", "Chlorhexidine", Warn},
        {"Betadine", "Iodine", Warn},
        {"Pan 40", "Penicillin", Nothing},
        {"Pantocid 40", "Penicillin", Nothing},
        {"Ultracet", "Paracetamol", Warn},
        {"Ultracet", "NSAIDs", Nothing},
        {"Emla cream", "Prilocaine", Warn},
        {"Ciplox 500", "Penicillin", Nothing},
        {"Brufen 400", "Paracetamol", Nothing},
        {"Cephalexin 500", "Penicillin", Cross},
        {"Cefalexin", "Amoxicillin", Cross},
        {"Cefaclor 250", "Penicillin", Cross},
        {"Cefixime 200", "Penicillin", Nothing},
        {"Cefuroxime 500", "Penicillin", Nothing},
        {"Ceftriaxone", "Penicillin", Nothing},
        {"Amoxicillin", "Cephalexin", Cross},
        {"Celecoxib 200", "Sulfa", Cross},
        {"Celecoxib 200", "Sulfonamides", Cross},
        {"Celact 200", "Sulpha", Cross},
        {"Ibuprofen 400", "AERD", Cross},
        {"Diclofenac", "Aspirin-sensitive asthma", Warn},
        {"Zytee gel", "Aspirin", Cross},
        {"Metronidazole 400", "Tinidazole", Cross},
        {"Ornidazole 500", "Metronidazole", Cross},
        {"Tinidazole", "Ornidazole", Cross},
        {"Lincomycin 500", "Clindamycin", Cross},
        {"Clindamycin 300", "Lincomycin", Cross},
        {"Tetracycline 250", "Doxycycline", Cross},
        {"Minocycline", "Doxycycline", Cross},
        {"Doxy-1", "Tetracycline", Cross},
        {"Doxycycline 100", "Minocycline", Cross},
        {"Doxycycline 100", "Penicillin", Nothing},
        {"Ferrous sulphate", "Sulpha", Nothing},
        {"Zinc sulfate", "Sulfa", Nothing},
        {"Magnesium sulfate", "Sulfa", Nothing},
        {"Gentamicin sulfate", "Sulfa", Nothing},
        {"Neomycin sulphate", "Sulpha", Nothing},
        {"Framycetin sulphate", "Sulfa", Nothing},
        {"Salbutamol sulfate inhaler", "Sulfa", Nothing},
        {"Hydroxychloroquine sulfate", "Sulfa", Nothing},
        {"Ferrous sulfat", "Sulfa", Nothing},
        {"Sulfamethoxazole + Trimethoprim", "Sulfa", Warn},
        {"Sulfasalazine 500", "Sulpha", Warn},
        {"Lignocaine hydrochloride", "Hydrochloride", Nothing},
        {"Metformin hydrochloride", "Lignocaine hydrochloride", Nothing},
        {"Diclofenac sodium 50", "Sodium", Nothing},
        {"Paracetamol tablet", "Tablet", Nothing},
        {"Amoxicillin capsule", "Capsule", Nothing},
        {"Pantoprazole sodium", "Diclofenac sodium", Nothing},
        {"Ibuprofen syrup", "Syrup", Nothing},
        {"Chlorhexidine mouthwash", "Mouthwash", Nothing},
        {"Benzocaine gel", "Gel", Nothing},
        {"Aceclofenac 100", "Ace", Nothing},
        {"Acetaminophen", "Ace", Nothing},
        {"Cetirizine", "Cet", Nothing},
        {"Amoxicillin", "Amo", Nothing},
        {"Amox 500", "Amox", Warn},
        {"Vitamin C 500", "C", Warn},
        {"Ciprofloxacin", "C", Nothing},
        {"Ibuprofen 400", "@blood_thinners", Caution},
        {"Brufen 400", "@blood_thinners", Caution},
        {"Aspirin 75", "@blood_thinners", Caution},
        {"Paracetamol 650", "@blood_thinners", Nothing},
        {"Diclofenac", "@bleeding_disorder", Caution},
        {"Ibuprofen", "@pregnancy", Caution},
        {"Doxycycline 100", "@pregnancy", Caution},
        {"Tetracycline", "@pregnancy", Caution},
        {"Metronidazole 400", "@pregnancy", Caution},
        {"Amoxicillin 500", "@pregnancy", Nothing},
        {"Paracetamol", "@pregnancy", Nothing},
        {"Aspirin", "@asthma", Caution},
        {"Combiflam", "@asthma", Caution},
        {"Paracetamol", "@asthma", Nothing},
        {"Lignocaine 2% with adrenaline", "@heart_disease", Caution},
        {"Xylocaine with adrenaline", "@high_blood_pressure", Caution},
        {"Septanest", "@overactive_thyroid", Caution},
        {"Lignocaine 2% plain", "@heart_disease", Nothing},
        {"Lox 2%", "@high_blood_pressure", Nothing},
        {"Ibuprofen", "@kidney_disease", Caution},
        {"Amoxicillin", "@kidney_disease", Nothing},
        {"Tramadol 50", "@epilepsy", Caution},
        {"Ibuprofen", "@diabetes", Nothing},
        {"Epinephrine", "@high_blood_pressure", Caution},
        {"Metronidazole", "Penicillin", Nothing},
        {"Clindamycin 300", "Penicillin", Nothing},
        {"Azithromycin", "Cephalosporins", Nothing},
        {"Erythromycin", "NSAIDs", Nothing},
        {"Pantoprazole", "NSAIDs", Nothing},
        {"Chlorhexidine", "Iodine", Nothing},
        {"Betadine", "Chlorhexidine", Nothing},
        {"Latex gloves", "Latex", Warn},
        {"Rubber dam", "Latex", Warn},
        {"Benzocaine", "Lidocaine", Nothing},
        {"Lidocaine", "Benzocaine", Nothing},
        {"Bupivacaine", "Articaine", Warn},
        {"Ampicillin", "Penicillins", Warn},
        {"Erythromycin", "Azithromycin", Warn},
        {"Clarithromycin", "Erythromycin", Warn},
        {"Naproxen", "Ibuprofen", Warn},
        {"Ofloxacin", "Ciprofloxacin", Warn},
        {"Cephalexin", "Cefixime", Warn},
        {"Paracetamol", "Ibuprofen", Nothing},
        {"Metrogyl", "Penicillin", Nothing},
        {"Tiniba", "Penicillin", Nothing},
        {"Ornof", "Metronidazole", Cross},
        {"Ketorolac", "Ketorolac", Warn},
        {"Vitamin B complex", "Penicillin", Nothing},
        {"Calcium carbonate", "Sulfa", Nothing},
        {"Lignocaine 2% with adrenaline", "Sodium metabisulfite", Cross},
        {"Lignocaine 2% plain", "Sulphites", Nothing},
        {"Ferrous sulfates", "Sulfa", Nothing},
    };
    // Counts the rows that failed, for the summary after the loop.
    int wrong = 0;
    for (const auto& c : cases) {
        // A new checker for each row, so nothing known about the patient carries over from the row
        // before.
        const prescription_check::Checker checker(QStringLiteral("Asha Rao"),
                                                  known(QString::fromUtf8(c.against)));
        const auto findings = checker.check(QString::fromUtf8(c.medicine));
        const Expected got = answer(findings);
        // Rows that agree end here; the lines below build the report for a mismatch only.
        if (got == c.expected) continue;
        ++wrong;
        // ADD_FAILURE does not stop the test, so one run lists every wrong row, which helps when
        // one change to the data moves several of them. The text of the first finding is added to
        // show why the checker answered as it did, and it is read only when there is a finding.
        ADD_FAILURE() << c.medicine << " against " << c.against << ": expected " << name_of(c.expected)
                      << ", got " << name_of(got) << (findings.empty() ? "" : ": ")
                      << (findings.empty() ? std::string() : findings.front().text.toStdString());
    }
    // Repeats the failures as a total against the size of the table, to tell a single slip from a
    // broad change in matching.
    EXPECT_EQ(wrong, 0) << "of " << std::size(cases);
}

// Compares the whole wording, not parts of it, so any change to a phrase, a reason in the drug
// data or the order of sentences fails here. The cases cover an exact name, a brand that stands
// for its contents, a misspelling on either side, an entry found in the medical history, and
// several findings joined into one question.
TEST(PrescriptionCheck, QuestionsNameWhatTheyFoundAndWhy) {
    // Has a reaction but no severity. The reaction appears in brackets, as "Penicillin (Rash)";
    // the cases whose allergy has no reaction show no brackets.
    const alerts::Allergy penicillin{QStringLiteral("Penicillin"), QStringLiteral("Rash"), QString()};
    const struct {
        // The four lists are, in order, recorded allergies, allergies read from the history,
        // recorded conditions and conditions read from the history. Position alone tells them
        // apart: the same pregnancy key in the third list would lose the words "(written in the
        // medical history)" from its question.
        prescription_check::Known known;
        const char* medicine;
        const char* title;
        const char* question;
    } cases[] = {
        {{{penicillin}, {}, {}, {}},
         "Augmentin 625 Duo",
         "Allergy Warning",
         "Asha Rao is allergic to Penicillin (Rash). Augmentin contains amoxicillin, which belongs to "
         "penicillins. Prescribe anyway?"},
        // A slip shows the name it was taken for, on either side.
        {{{penicillin}, {}, {}, {}},
         "Amoxicilin 500",
         "Allergy Warning",
         "Asha Rao is allergic to Penicillin (Rash). Amoxicilin 500 belongs to penicillins. \"Amoxicilin\" "
         "was "
         "taken for amoxicillin. Prescribe anyway?"},
        {{{{QStringLiteral("Penicilin"), {}, {}}}, {}, {}, {}},
         "Amoxicillin 500",
         "Allergy Warning",
         "Asha Rao is allergic to Penicilin. Amoxicillin 500 belongs to penicillins. \"Penicilin\" was taken "
         "for "
         "penicillin. Prescribe anyway?"},
        {{{{QStringLiteral("Metronidazole"), {}, {}}}, {}, {}, {}},
         "Flagyl 400",
         "Allergy Warning",
         "Asha Rao is allergic to Metronidazole. Flagyl contains metronidazole. Prescribe anyway?"},
        {{{{QStringLiteral("CHX"), {}, {}}}, {}, {}, {}},
         "Hexigel gum paint",
         "Allergy Warning",
         "Asha Rao is allergic to CHX. Hexigel contains chlorhexidine. Prescribe anyway?"},
        // Found in the medical history: said so.
        {{{}, {{QStringLiteral("Penicillin"), {}, {}}}, {}, {}},
         "Amoxicillin 500",
         "Allergy Warning",
         "Asha Rao is allergic to Penicillin (written in the medical history). Amoxicillin 500 belongs to "
         "penicillins. Prescribe anyway?"},
        {{{penicillin}, {}, {}, {}},
         "Cefadroxil 500",
         "Possible Cross-Reaction",
         "Cefadroxil 500 may cross-react with Penicillin (it shares a side chain with amoxicillin and "
         "ampicillin). Prescribe anyway?"},
        {{{}, {}, {QStringLiteral("blood_thinners")}, {}},
         "Brufen 400",
         "Caution",
         "Asha Rao: Blood thinners. Brufen 400 calls for care: bleeding risk. Prescribe anyway?"},
        {{{}, {}, {}, {QStringLiteral("pregnancy")}},
         "Metrogyl 400",
         "Caution",
         "Asha Rao: Pregnancy (written in the medical history). Metrogyl 400 calls for care: to be avoided "
         "in the "
         "first trimester. Prescribe anyway?"},
        // Several findings, one question.
        {{{{QStringLiteral("Aspirin"), {}, {}}}, {}, {QStringLiteral("blood_thinners")}, {}},
         "Combiflam",
         "Allergy Warning",
         "Asha Rao is allergic to Aspirin. Combiflam contains ibuprofen, which belongs to NSAIDs. Asha Rao: "
         "Blood "
         "thinners. Combiflam calls for care: bleeding risk. Prescribe anyway?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.medicine);
        const auto findings = prescription_check::Checker(QStringLiteral("Asha Rao"), c.known)
                                  .check(QString::fromUtf8(c.medicine));
        // Fatal on purpose: title and question are meant for at least one finding, and the
        // comparisons below would say nothing useful without one.
        ASSERT_FALSE(findings.empty());
        // With several findings there is still one title. In the Combiflam case both an allergy
        // and a caution are found, and the title is the allergy's.
        EXPECT_EQ(prescription_check::title(findings), QString::fromUtf8(c.title));
        EXPECT_EQ(prescription_check::question(findings), QString::fromUtf8(c.question));
    }
    // The second half of the test covers the line that records a medicine prescribed in spite of a
    // finding.
    const auto warned = prescription_check::Checker(QStringLiteral("Asha"), {{penicillin}, {}, {}, {}})
                            .check(QStringLiteral("Augmentin 625"));
    // The medicine goes in with a leading space and a double space and comes out as "Augmentin
    // 625", so the line is tidied and not copied as typed. The reaction "Rash" is left out,
    // although the question shows it.
    EXPECT_EQ(prescription_check::allowance_line(warned.front(), QStringLiteral(" Augmentin  625")),
              QStringLiteral("Prescribed despite allergy to Penicillin: Augmentin 625"));
}

// Guards the link between the two halves of the shipped data, where a brand reaches its allergy
// groups only through the generics it names. A generic misspelled in the brand list would
// otherwise go unnoticed until a warning failed to appear.
TEST(DrugData, EveryBrandHoldsGenericsTheDataKnows) {
    const drug_data::Data& data = drug_data::shipped();
    const drug_index::Index& index = drug_index::Index::shipped();
    // A floor, not an exact count, so brands can be added freely while a list that loaded nearly
    // empty still fails. Without it the loop below would pass on no brands at all.
    ASSERT_GE(data.brands.size(), 100u);
    for (const drug_data::Brand& b : data.brands) {
        // An empty list would pass the loop over generics without a single check, so it is refused
        // first.
        ASSERT_FALSE(b.generics.isEmpty()) << b.brand.toStdString();
        for (const QString& g : b.generics)
            EXPECT_TRUE(index.knows_generic(g)) << b.brand.toStdString() << ": " << g.toStdString();
        // Read back as itself: no salt or form word swallowed the brand's name.
        const auto named = index.recognise(b.brand);
        // Must be fatal, because the next line reads front(). Exactly one result also means that
        // the brand's name is not split into two medicines.
        ASSERT_EQ(named.size(), 1u) << b.brand.toStdString();
        EXPECT_EQ(named.front().brand, b.brand);
    }
    // The names that cautions and cross-reactions use are generics or groups the data knows.
    for (const drug_data::Caution& c : data.cautions)
        for (const QString& name : c.medicines) {
            // Each name is resolved on its own, so one that resolves cannot hide another that does
            // not. Finding either a generic or a group is enough, as a caution may name a whole
            // group such as NSAIDs.
            const drug_index::Ids ids = index.resolve({name});
            EXPECT_FALSE(ids.generics.empty() && ids.groups.empty()) << name.toStdString();
        }
}

// Each case breaks one rule of the data and keeps the rest valid, so the message can only come
// from that rule. They run from JSON cut short, through a missing list, to entries that parse as
// JSON but lack something they need.
TEST(DrugData, MalformedDataIsRefusedWithTheReason) {
    // The smallest groups document that parses, shared by the cases whose fault lies in the
    // brands.
    const QByteArray groups = R"({"groups": [{"name": "g", "members": ["x"]}]})";
    const struct {
        QByteArray groups;
        QByteArray brands;
        // A part of the message, not all of it. For the unfinished "{" only the prefix "brands: "
        // is checked, which tells which of the two documents was at fault and leaves the parser's
        // own words free.
        const char* reason;
    } cases[] = {
        {groups, "{", "brands: "},
        {groups, "{}", "there is no list \"brands\""},
        {groups, R"({"brands": [{"brand": "B"}]})", "the brand B names no generic"},
        {R"({"groups": [{"name": "g", "members": ["x"]}], "synonyms": [["a"]]})", R"({"brands": []})",
         "fewer than two names"},
        {R"({"groups": [{"name": "g", "members": ["x"]}], "cautions": [{"condition": "c", "reason": "r"}]})",
         R"({"brands": []})", "a caution of c names no medicine"},
        {R"({"groups": [{"name": "g", "members": ["x"]}], "cross_reactions": [{"between": ["x"], "reason": "r"}]})",
         R"({"brands": []})", "the cross-reaction \"r\" lacks a side"},
    };
    for (const auto& c : cases) {
        try {
            drug_data::parse(c.groups, c.brands);
            // Reached only when parse returns without throwing, which would mean that the
            // malformed data was taken.
            ADD_FAILURE() << "accepted " << c.reason;
        } catch (const std::runtime_error& e) {
            // Only std::runtime_error is caught, so an exception of an unrelated type fails the
            // test instead of counting as a refusal.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// One edit is a letter added, dropped or replaced, or two neighbours swapped. "ibuprfoen" has one
// swap and counts, while "ibuprfn" lacks two letters of "ibuprofen" and does not. "abcdef" and
// "badcfe" differ by three swaps. Equal words give false, so a caller has to test for an exact
// match separately.
TEST(DrugIndex, OneEdit) {
    const struct {
        const char* a;
        const char* b;
        bool one;
    } cases[] = {
        {"penicilin", "penicillin", true},   {"ibuprofin", "ibuprofen", true},
        {"acelofenac", "aceclofenac", true}, {"ibuprfoen", "ibuprofen", true},
        {"ibuprofen", "ibuprofen", false},   {"ibuprfn", "ibuprofen", false},
        {"abcdef", "badcfe", false},         {"xpenicillin", "penicillin", true},
        {"penicillinx", "penicillin", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drug_index::one_edit(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.one)
            << c.a << " " << c.b;
}

// Expected names keep the writer's spelling apart from a capital first letter: "ibuprofin" stays
// misspelled as "Ibuprofin". Conditions come back as keys, whatever word stood for them, so
// warfarin gives "blood_thinners" and "DM" gives "diabetes". A negation covers its own phrase
// only: "Non-diabetic, hypertensive" still yields high blood pressure.
TEST(HistoryReader, ReadsAllergiesAndConditionsAsWritten) {
    const struct {
        const char* history;
        QStringList allergies;
        QStringList conditions;
    } cases[] = {
        {"Allergic to penicillin (rash), asthma", {"Penicillin"}, {"asthma"}},
        {"Allergic to penicillin, on warfarin", {"Penicillin"}, {"blood_thinners"}},
        {"Penicillin allergy. Known case of DM and HTN", {"Penicillin"}, {"diabetes", "high_blood_pressure"}},
        {"allergies: sulfa drugs, latex and Augmentin", {"Sulfa", "Latex", "Augmentin"}, {}},
        {"Sensitive to ibuprofin; BP under control", {"Ibuprofin"}, {"high_blood_pressure"}},
        {"Reaction to LA last year", {"LA"}, {}},
        {"Had a reaction to local anaesthesia", {"Local anaesthesia"}, {}},
        {"Sugar patient, pregnant 3 months", {}, {"diabetes", "pregnancy"}},
        {"Heart patient with stent, on clopidogrel", {}, {"heart_disease", "blood_thinners"}},
        // Negations read nothing.
        {"No known drug allergies. Not diabetic", {}, {}},
        {"NKDA, no asthma", {}, {}},
        {"Non-diabetic, hypertensive", {}, {"high_blood_pressure"}},
        // Words that name no substance, or substances with no allergy word near.
        {"Allergic to dust and pollen", {}, {}},
        {"Took amoxicillin last month without trouble", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        const history_reader::Findings f = history_reader::read(QString::fromUtf8(c.history));
        QStringList allergies;
        // Only the substances are compared, so the "(rash)" of the first case is not checked by
        // this test.
        for (const alerts::Allergy& a : f.allergies) allergies << a.substance;
        // List equality includes order and duplicates, so a substance reported twice or out of
        // turn fails.
        EXPECT_EQ(allergies, c.allergies);
        EXPECT_EQ(f.conditions, c.conditions);
    }
}

// The strip shows what is recorded, followed by whatever the history mentions that is not recorded
// yet, marked "History:". The same findings are shown twice, before and after recording, so the
// difference comes from the record alone.
TEST(HistoryReader, WhatIsRecordedLeavesTheStrip) {
    // Yields two allergies and two conditions, of which one of each kind is recorded later.
    const history_reader::Findings found =
        history_reader::read(QStringLiteral("Allergic to amoxicillin and latex, on warfarin, asthma"));
    alerts::PatientAlerts recorded;
    // Nothing is recorded yet, so all four findings appear with their mark, allergies before
    // conditions.
    EXPECT_EQ(history_reader::strip_text(recorded, history_reader::unrecorded(found, recorded)),
              QStringLiteral(
                  "History: allergy to amoxicillin \u00B7 History: allergy to latex \u00B7 History: Blood "
                  "thinners \u00B7 History: Asthma"));
    // Recorded as the group it belongs to, and a condition checked: only the rest stays marked.
    recorded.allergies = {{QStringLiteral("Penicillin"), {}, {}}};
    // The key must equal the one the reader produces for asthma, or the finding would stay in the
    // strip beside the recorded condition.
    recorded.conditions = {QStringLiteral("asthma")};
    // Recorded Penicillin covers the amoxicillin of the history, and recorded asthma covers its
    // own mention, so two of the four findings drop out. Latex and blood thinners remain marked.
    // Recorded entries lead, here with the condition ahead of the allergy, the reverse of the
    // order among the history's findings.
    EXPECT_EQ(
        history_reader::strip_text(recorded, history_reader::unrecorded(found, recorded)),
        QStringLiteral("Asthma \u00B7 Allergy: Penicillin \u00B7 History: allergy to latex \u00B7 History: "
                       "Blood thinners"));
}

}  // namespace
