#pragma once
// Reads a patient's free-text medical history for the allergies and
// conditions the drug data knows: an allergy word (allergic, allergy,
// "sensitive to", "reaction to", …) near a substance, group or brand, and a
// condition's name or its common forms ("on warfarin", "BP", "sugar"). A
// negation just before ("no known allergies", "not diabetic") reads nothing.

#include "core/alerts/alerts.h"
#include "core/alerts/drug_index.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace history_reader {

struct Findings {
    std::vector<alerts::Allergy>
        allergies;           // the substance as the history writes it, its first letter capital
    QStringList conditions;  // condition keys, in the order written
    bool empty() const { return allergies.empty() && conditions.empty(); }
    bool operator==(const Findings&) const = default;
};

Findings read(const QString& history, const drug_index::Index& index = drug_index::Index::shipped());

// The findings that the recorded alerts do not hold yet: an allergy whose
// substance, generics or groups no recorded allergy names, a condition not checked.
Findings unrecorded(const Findings& found, const alerts::PatientAlerts& recorded,
                    const drug_index::Index& index = drug_index::Index::shipped());

// The strip's words for the recorded alerts followed by what the history adds:
// "… · History: allergy to penicillin · History: Blood thinners".
QString strip_text(const alerts::PatientAlerts& recorded, const Findings& unrecorded);
// The same, reading `medical_history` for what it adds.
QString strip_text(const alerts::PatientAlerts& recorded, const QString& medical_history);

}  // namespace history_reader
