/*
 * Decides whether a medicine's text may be something the patient is allergic to, and words the
 * warning. Both texts go through the drug index first: read_medicine and read_allergy turn them
 * into generic ids, group ids and a compact key, and match compares those results. It looks for a
 * shared group, then a shared generic, and falls back on comparing letters when the index knows
 * nothing of the allergy. The ids are positions within one index, so both sides must be read with
 * the same index that is handed to match.
 */
#include "core/alerts/allergy_match.h"

#include <algorithm>

namespace allergy_match {
namespace {

constexpr qsizetype SHORTEST_PART = 4;   // a shorter substance matches only as a whole word
constexpr qsizetype SHORTEST_START = 4;  // a shorter word of a medicine begins too much

void add_unique(std::vector<int>& to, int id) {
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
}

QStringList keys(const std::vector<drug_index::Word>& words) {
    QStringList out;
    for (const drug_index::Word& w : words)
        if (!w.form) out << w.key;
    return out;
}

QString slip_sentence(const drug_index::Named& n) {
    return n.slip ? QStringLiteral("\"%1\" was taken for %2.").arg(n.written, n.name) : QString();
}

}  // namespace

// Each generic the substance names brings in its groups, so an allergy to one member later matches
// the other members of that group. The first slip found is the one kept, since a match carries a
// single slip sentence.
Allergy read_allergy(const alerts::Allergy& allergy, bool from_history, const drug_index::Index& index) {
    Allergy a{allergy, from_history, {}, keys(index.words(allergy.substance)), {}, {}, {}};
    a.compact = a.words.join(QString());
    for (const drug_index::Named& n : index.recognise_substance(allergy.substance)) {
        for (int g : n.generics) {
            add_unique(a.generics, g);
            for (int group : index.groups_of(g)) add_unique(a.groups, group);
        }
        for (int group : n.groups) add_unique(a.groups, group);
        if (a.slip.isEmpty()) a.slip = slip_sentence(n);
    }
    return a;
}

Medicine read_medicine(const QString& text, const drug_index::Index& index) {
    Medicine m{text.simplified(), index.recognise(text), {}, keys(index.words(text)), {}, {}};
    m.compact = m.words.join(QString());
    for (const drug_index::Named& n : m.named) {
        for (int g : n.generics) {
            add_unique(m.generics, g);
            for (int group : index.groups_of(g)) add_unique(m.groups, group);
        }
        for (int group : n.groups) add_unique(m.groups, group);
    }
    return m;
}

std::optional<Match> match(const Medicine& m, const Allergy& a, const drug_index::Index& index) {
    // A key is empty when the text is blank or holds nothing but salt and form words, digits or
    // signs. There is then nothing to compare.
    if (a.compact.isEmpty() || m.compact.isEmpty()) return std::nullopt;
    // The generic is used for a brand alone; without a brand the match leaves it empty. The
    // medicine's own slip goes first, and the allergy's fills in when the medicine was read
    // without one.
    const auto found = [&](const drug_index::Named& n, int generic, const QString& group) {
        Match out{a.allergy,        group,
                  n.brand,          n.brand.isEmpty() ? QString() : index.generic_name(generic),
                  slip_sentence(n), a.from_history};
        if (out.slip.isEmpty()) out.slip = a.slip;
        return out;
    };
    // A generic of a group the allergy names, then the generic it names itself.
    for (const drug_index::Named& n : m.named) {
        // Groups are tried over the whole medicine before generics. As a.groups also holds the
        // groups of the allergy's generics, two texts naming the same grouped generic report the
        // group, and the later loop serves generics that share none.
        for (int g : n.generics)
            for (int group : index.groups_of(g))
                if (std::find(a.groups.begin(), a.groups.end(), group) != a.groups.end())
                    return found(n, g, index.group_name(group));
        for (int group : n.groups)
            if (std::find(a.groups.begin(), a.groups.end(), group) != a.groups.end())
                return found(n, n.generics.empty() ? 0 : n.generics.front(), index.group_name(group));
    }
    for (const drug_index::Named& n : m.named)
        for (int g : n.generics)
            if (std::find(a.generics.begin(), a.generics.end(), g) != a.generics.end())
                return found(n, g, QString());
    // Neither known: the medicine holds the substance's text, or abbreviates it.
    if (!a.generics.empty() || !a.groups.empty()) return std::nullopt;
    // The key "ace" has 3 letters, so it matches the word "ace" but not the inside of
    // "aceclofenac". From 4 letters on, the key may sit anywhere in the joined words, even across
    // a space.
    const bool holds =
        a.compact.size() < SHORTEST_PART ? m.words.contains(a.compact) : m.compact.contains(a.compact);
    // The other direction, for a medicine written short: the word "latex" has 5 letters and begins
    // the key "latexgloves", so it counts.
    const bool begins = std::any_of(m.words.begin(), m.words.end(), [&](const QString& w) {
        return w.size() >= SHORTEST_START && a.compact.startsWith(w);
    });
    // Group, brand and generic stay empty, which makes the warning say "may contain".
    if (holds || begins) return Match{a.allergy, {}, {}, {}, a.slip, a.from_history};
    return std::nullopt;
}

std::optional<Match> find(const QString& medicine, const std::vector<alerts::Allergy>& allergies,
                          const drug_index::Index& index) {
    const Medicine m = read_medicine(medicine, index);
    for (const alerts::Allergy& allergy : allergies)
        if (auto found = match(m, read_allergy(allergy, false, index), index)) return found;
    return std::nullopt;
}

QString warning_sentences(const QString& patient_name, const QString& medicine, const Match& match) {
    const QString substance = match.allergy.substance.simplified();
    const QString reaction = match.allergy.reaction.simplified();
    // Both values go into one arg() call, so a "%2" inside the patient's name is not replaced by
    // the substance.
    QString text = QStringLiteral("%1 is allergic to %2").arg(patient_name.simplified(), substance);
    if (!reaction.isEmpty()) text += QStringLiteral(" (%1)").arg(reaction);
    if (match.from_history) text += QStringLiteral(" (written in the medical history)");
    text += QStringLiteral(". ");
    const QString name = medicine.simplified();
    // A group named as its one generic ("chlorhexidine") is not said twice.
    if (!match.brand.isEmpty())
        text += match.group.isEmpty() || match.group.compare(match.generic, Qt::CaseInsensitive) == 0
                    ? QStringLiteral("%1 contains %2.").arg(match.brand, match.generic)
                    : QStringLiteral("%1 contains %2, which belongs to %3.")
                          .arg(match.brand, match.generic, match.group);
    else
        text += match.group.isEmpty() ? QStringLiteral("%1 may contain %2.").arg(name, substance)
                                      : QStringLiteral("%1 belongs to %2.").arg(name, match.group);
    if (!match.slip.isEmpty()) text += QLatin1Char(' ') + match.slip;
    return text;
}

QString warning_text(const QString& patient_name, const QString& medicine, const Match& match) {
    return warning_sentences(patient_name, medicine, match) + QStringLiteral(" Prescribe anyway?");
}

}  // namespace allergy_match
