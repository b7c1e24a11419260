#pragma once
// Whether a medicine may be one the patient is allergic to. A pure rule, and
// a generous one: a false warning costs the desk a click, a missed one can
// cost a life. Salt and form words (sulfate, sodium, tablet, gel, …) never
// make a match on their own.

#include "core/alerts/alerts.h"
#include "core/alerts/drug_index.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace allergy_match {

// An allergy, read once for all the medicines it is checked against.
struct Allergy {
    alerts::Allergy allergy;
    bool from_history = false;  // found in the medical history, not recorded under the alerts
    QString compact;            // its words joined, without salt and form words
    QStringList words;          // those words
    std::vector<int> generics;  // the generics it names
    std::vector<int> groups;    // the groups it names, itself or through its generics
    QString slip;               // how its text was read when one letter away from a known name
};
Allergy read_allergy(const alerts::Allergy& allergy, bool from_history, const drug_index::Index& index);

// A medicine's text, read once for all the allergies it is checked against.
struct Medicine {
    QString text;  // as written, its spaces simplified
    std::vector<drug_index::Named> named;
    QString compact;
    QStringList words;
    std::vector<int> generics;  // every generic named, through brands too
    std::vector<int> groups;    // every group those belong to or the text names
};
Medicine read_medicine(const QString& text, const drug_index::Index& index);

struct Match {
    alerts::Allergy allergy;
    QString group;  // the group the medicine shares with the allergy; empty when it names the substance
    QString brand;  // the brand the medicine was read as, with the generic it holds that matched
    QString generic;
    QString slip;  // "\"Ibuprofin\" was taken for ibuprofen." when a text was one letter away
    bool from_history = false;
};

// Whether the medicine matches the allergy: it names a generic of a group the
// allergy names or is a member of, or the generic the allergy names; or
// (neither being known) it holds the substance's text. A substance of fewer
// than four letters ("Ace", "C") matches only as a whole word or a known name.
std::optional<Match> match(const Medicine& medicine, const Allergy& allergy, const drug_index::Index& index);

// The first of `allergies` that `medicine` matches.
std::optional<Match> find(const QString& medicine, const std::vector<alerts::Allergy>& allergies,
                          const drug_index::Index& index = drug_index::Index::shipped());

// "{patient} is allergic to {substance} ({reaction}). {medicine} belongs to {group}."; without a
// reaction its brackets are left out; "(written in the medical history)" follows the substance
// when it was found there; a brand reads "{brand} contains {generic}, which belongs to {group}."
// (or "{brand} contains {generic}." without a group), a medicine of no group shared "{medicine} may
// contain {substance}.", and a slip adds "\"{written}\" was taken for {name}.".
QString warning_sentences(const QString& patient_name, const QString& medicine, const Match& match);

// The warning's sentences and " Prescribe anyway?".
QString warning_text(const QString& patient_name, const QString& medicine, const Match& match);

}  // namespace allergy_match
