#pragma once
// Whether a medicine may be one the patient is allergic to. A pure rule, and
// a generous one: a false warning costs the desk a click, a missed one can
// cost a life.

#include "core/alerts/alerts.h"
#include "core/alerts/drug_groups.h"

#include <QString>
#include <optional>
#include <vector>

namespace allergy_match {

struct Match {
    alerts::Allergy allergy;
    QString group;  // the group the medicine shares with the substance; empty when it names the substance
};

// The first of `allergies` that `medicine` matches. Names are compared
// without letter case, spaces or punctuation. A medicine matches an allergy
// when it holds the substance (a part of a word is enough; a substance of
// fewer than three letters must be a whole word), when one of its words of at
// least four letters begins the substance ("Amox" for amoxicillin), or when it
// belongs, in the same ways, to a group the substance names or is a member of.
std::optional<Match> find(const QString& medicine, const std::vector<alerts::Allergy>& allergies,
                          const std::vector<drug_groups::DrugGroup>& groups);

// "{patient} is allergic to {substance} ({reaction}). {medicine} belongs to {group}. Prescribe anyway?";
// without a reaction its brackets are left out, and without a group the
// second sentence reads "{medicine} may contain {substance}.".
QString warning_text(const QString& patient_name, const QString& medicine, const Match& match);

}  // namespace allergy_match
