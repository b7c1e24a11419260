#include "core/alerts/allergy_match.h"

#include <QStringList>

namespace allergy_match {
namespace {

// Letters and digits only, in one letter case: "Co-Amoxiclav 625" -> "coamoxiclav625".
QString compact(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toCaseFolded())
        if (c.isLetterOrNumber()) out += c;
    return out;
}

// The runs of letters, in one letter case: "Amox500 mg" -> {"amox", "mg"}.
QStringList words(const QString& text) {
    QStringList out;
    QString word;
    for (const QChar c : text.toCaseFolded() + QLatin1Char(' ')) {
        if (c.isLetter()) {
            word += c;
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    return out;
}

constexpr qsizetype SHORTEST_PART = 3;   // a shorter substance matches only as a whole word
constexpr qsizetype SHORTEST_START = 4;  // a shorter word of a medicine begins too much

// A medicine, prepared once for all its comparisons.
struct Medicine {
    QString compact;
    QStringList words;

    // Whether the medicine holds `name` (compact) or abbreviates it.
    bool holds(const QString& name) const {
        if (name.isEmpty()) return false;
        if (name.size() < SHORTEST_PART ? words.contains(name) : compact.contains(name)) return true;
        for (const QString& w : words)
            if (w.size() >= SHORTEST_START && name.startsWith(w)) return true;
        return false;
    }
};

// Whether a substance (compact) is written as `name`: either holds the other.
bool names(const QString& substance, const QString& name) {
    const QString n = compact(name);
    if (substance.size() < SHORTEST_PART) return substance == n;
    return n.contains(substance) || substance.contains(n);
}

bool substance_in_group(const QString& substance, const drug_groups::DrugGroup& group) {
    for (const QStringList* list : {&group.also_called, &group.members})
        for (const QString& name : *list)
            if (names(substance, name)) return true;
    return false;
}

bool medicine_in_group(const Medicine& medicine, const drug_groups::DrugGroup& group) {
    for (const QString& member : group.members)
        if (medicine.holds(compact(member))) return true;
    return false;
}

}  // namespace

std::optional<Match> find(const QString& medicine, const std::vector<alerts::Allergy>& allergies,
                          const std::vector<drug_groups::DrugGroup>& groups) {
    const Medicine m{compact(medicine), words(medicine)};
    if (m.compact.isEmpty()) return std::nullopt;
    for (const alerts::Allergy& allergy : allergies) {
        const QString substance = compact(allergy.substance);
        if (substance.isEmpty()) continue;
        for (const drug_groups::DrugGroup& group : groups)
            if (substance_in_group(substance, group) && medicine_in_group(m, group))
                return Match{allergy, group.name};
        if (m.holds(substance)) return Match{allergy, QString()};
    }
    return std::nullopt;
}

QString warning_text(const QString& patient_name, const QString& medicine, const Match& match) {
    const QString substance = match.allergy.substance.simplified();
    const QString reaction = match.allergy.reaction.simplified();
    QString text = QStringLiteral("%1 is allergic to %2").arg(patient_name.simplified(), substance);
    if (!reaction.isEmpty()) text += QStringLiteral(" (%1)").arg(reaction);
    text += QStringLiteral(". ");
    const QString name = medicine.simplified();
    text += match.group.isEmpty() ? QStringLiteral("%1 may contain %2.").arg(name, substance)
                                  : QStringLiteral("%1 belongs to %2.").arg(name, match.group);
    return text + QStringLiteral(" Prescribe anyway?");
}

}  // namespace allergy_match
