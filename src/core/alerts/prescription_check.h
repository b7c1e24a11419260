#pragma once
// The check of a prescription's line against everything known of the
// patient: the recorded allergies and those the medical history mentions
// (a warning), the cross-reactions of the drug data (a softer question), and
// the conditions' cautions. Prepared once for a patient, then asked per line.

#include "core/alerts/alerts.h"
#include "core/alerts/allergy_match.h"
#include "core/alerts/drug_index.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace prescription_check {

// What is known of the patient when the prescription is written.
struct Known {
    std::vector<alerts::Allergy> allergies;          // recorded under the alerts
    std::vector<alerts::Allergy> history_allergies;  // found in the medical history only
    QStringList conditions;                          // keys recorded (or written as the other condition)
    QStringList history_conditions;                  // keys found in the medical history only
};

enum class Kind { Allergy, CrossReaction, Caution };

struct Finding {
    Kind kind;
    QString substance;  // the allergy's substance, or the condition's words
    QString text;       // the finding's sentences
};

class Checker {
public:
    Checker(const QString& patient_name, const Known& known,
            const drug_index::Index& index = drug_index::Index::shipped());

    // Every finding for the medicine: the first allergy it matches, the
    // cross-reactions of the other allergies, then the cautions of the
    // conditions; empty when there is nothing to ask.
    std::vector<Finding> check(const QString& medicine) const;

private:
    QString patient_;
    const drug_index::Index& index_;
    std::vector<allergy_match::Allergy> allergies_;
    struct Condition {
        QString key;
        bool from_history;
    };
    std::vector<Condition> conditions_;
    struct Cross {
        drug_index::Ids between;
        drug_index::Ids and_also;
        QStringList between_texts;  // the names of `between` as compact texts
        QString reason;
    };
    std::vector<Cross> cross_;
    struct Caution {
        QString condition;
        drug_index::Ids medicines;
        QString reason;
    };
    std::vector<Caution> cautions_;
};

// The question a line's findings ask: their sentences and " Prescribe anyway?".
QString question(const std::vector<Finding>& findings);
// Its title: "Allergy Warning" for an allergy, "Possible Cross-Reaction", or "Caution".
QString title(const std::vector<Finding>& findings);

// "Prescribed despite allergy to {substance}: {medicine}" (or "despite {condition}" for a caution).
QString allowance_line(const Finding& finding, const QString& medicine);

}  // namespace prescription_check
