/*
 * Compares one medicine with a patient's allergies and conditions and words what it finds. The
 * constructor does the work that does not depend on the medicine: it reads the allergies and
 * resolves the names in the data's rules to ids. Each check then reads the medicine once and
 * mostly compares lists of ids. Allergies are tested first, then cross-reactions, then cautions,
 * and the free functions turn the findings into a question, its title and a line for the record.
 */
#include "core/alerts/prescription_check.h"

#include "core/alerts/drug_data.h"

#include <algorithm>

namespace prescription_check {
namespace {

bool shares(const std::vector<int>& a, const std::vector<int>& b) {
    return std::any_of(a.begin(), a.end(),
                       [&](int x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

// Generic and group ids are separate number series, so each is compared only with its own kind. A
// rule whose names resolved to nothing overlaps nothing.
bool overlaps(const std::vector<int>& generics, const std::vector<int>& groups, const drug_index::Ids& ids) {
    return shares(generics, ids.generics) || shares(groups, ids.groups);
}

}  // namespace

// The checker keeps a reference to the index, so the index must outlive it. Recorded allergies go
// in before those from the history, and that order decides which one is named when the medicine
// matches several.
Checker::Checker(const QString& patient_name, const Known& known, const drug_index::Index& index)
    : patient_(patient_name.simplified()), index_(index) {
    for (const alerts::Allergy& a : known.allergies)
        allergies_.push_back(allergy_match::read_allergy(a, false, index));
    for (const alerts::Allergy& a : known.history_allergies)
        allergies_.push_back(allergy_match::read_allergy(a, true, index));
    for (const QString& key : known.conditions) conditions_.push_back({key, false});
    for (const QString& key : known.history_conditions)
        if (!known.conditions.contains(key)) conditions_.push_back({key, true});
    for (const drug_data::CrossReaction& c : index.data().cross_reactions) {
        Cross cross{index.resolve(c.between), index.resolve(c.and_also), {}, c.reason};
        // A side named by words that are no generic or group ("aspirin-sensitive asthma") is compared as
        // text.
        for (const QString& name : c.between) cross.between_texts << index.compact(name);
        cross_.push_back(std::move(cross));
    }
    for (const drug_data::Caution& c : index.data().cautions)
        cautions_.push_back({c.condition, index.resolve(c.medicines), c.reason});
}

std::vector<Finding> Checker::check(const QString& medicine) const {
    std::vector<Finding> out;
    if (allergies_.empty() && conditions_.empty()) return out;
    const allergy_match::Medicine m = allergy_match::read_medicine(medicine, index_);
    // A text that leaves no words once salt and form words are taken out names no medicine to
    // compare.
    if (m.compact.isEmpty()) return out;
    const auto add = [&](Kind kind, const QString& substance, const QString& text) {
        // Findings with the same text are added once, so the question does not repeat a sentence.
        if (std::none_of(out.begin(), out.end(), [&](const Finding& f) { return f.text == text; }))
            out.push_back({kind, substance, text});
    };
    bool warned = false;
    for (const allergy_match::Allergy& a : allergies_) {
        // One direct match is enough for the warning, so the remaining allergies are not tested
        // here.
        if (warned) break;
        if (const auto match = allergy_match::match(m, a, index_)) {
            add(Kind::Allergy, a.allergy.substance.simplified(),
                allergy_match::warning_sentences(patient_, medicine, *match));
            warned = true;
        }
    }
    for (const allergy_match::Allergy& a : allergies_) {
        // An allergy that matches the medicine directly gets no cross-reaction question, including
        // a second match that the loop above did not name.
        if (allergy_match::match(m, a, index_)) continue;
        for (const Cross& c : cross_) {
            const bool allergy_between =
                overlaps(a.generics, a.groups, c.between) || c.between_texts.contains(a.compact);
            const bool allergy_and = overlaps(a.generics, a.groups, c.and_also);
            const bool medicine_between = overlaps(m.generics, m.groups, c.between);
            const bool medicine_and = overlaps(m.generics, m.groups, c.and_also);
            // A rule works in both directions: the allergy may be on either side as long as the
            // medicine is on the other. Both on the same side is not a cross-reaction.
            if (!((allergy_between && medicine_and) || (allergy_and && medicine_between))) continue;
            // The places are filled in a single call, so a percent sign and digit inside a
            // medicine's name are not taken as a place to fill.
            QString text = QStringLiteral("%1 may cross-react with %2 (%3).")
                               .arg(m.text, a.allergy.substance.simplified(), c.reason);
            if (a.from_history) text += QStringLiteral(" The allergy is written in the medical history.");
            add(Kind::CrossReaction, a.allergy.substance.simplified(), text);
            // Only the first rule that fits is reported for each allergy.
            break;
        }
    }
    for (const Condition& condition : conditions_) {
        for (const Caution& c : cautions_) {
            // No break follows a hit, so a medicine that falls under two cautions of one condition
            // gives a finding for each different reason.
            if (c.condition != condition.key || !overlaps(m.generics, m.groups, c.medicines)) continue;
            const QString label = drug_data::condition_label(condition.key);
            add(Kind::Caution, label,
                QStringLiteral("%1: %2%3. %4 calls for care: %5.")
                    .arg(patient_, label,
                         condition.from_history ? QStringLiteral(" (written in the medical history)")
                                                : QString(),
                         m.text, c.reason));
        }
    }
    return out;
}

QString question(const std::vector<Finding>& findings) {
    QStringList texts;
    for (const Finding& f : findings) texts << f.text;
    // The closing question is added even to an empty list, so callers should ask only when there
    // are findings.
    return texts.join(QLatin1Char(' ')) + QStringLiteral(" Prescribe anyway?");
}

QString title(const std::vector<Finding>& findings) {
    const auto any = [&](Kind k) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.kind == k; });
    };
    // The gravest kind present names the whole list: an allergy with two cautions is still titled
    // as an allergy.
    if (any(Kind::Allergy)) return QStringLiteral("Allergy Warning");
    if (any(Kind::CrossReaction)) return QStringLiteral("Possible Cross-Reaction");
    return QStringLiteral("Caution");
}

QString allowance_line(const Finding& finding, const QString& medicine) {
    // A cross-reaction is worded like a direct allergy, since its substance is also the allergy's;
    // only a caution names a condition.
    return finding.kind == Kind::Caution
               ? QStringLiteral("Prescribed despite %1: %2").arg(finding.substance, medicine.simplified())
               : QStringLiteral("Prescribed despite allergy to %1: %2")
                     .arg(finding.substance, medicine.simplified());
}

}  // namespace prescription_check
