#pragma once
// Everything the allergy and condition checks know, shipped as readable data
// in drug_groups.json and indian_brands.json: the drug groups, other generic
// names, synonyms, brands with their contents, cross-reactions, the words a
// condition is written as and the cautions it calls for, and the salt and form
// words that never name a medicine on their own.

#include "core/alerts/drug_groups.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace drug_data {

struct Brand {
    QString brand;
    QStringList generics;
    bool operator==(const Brand&) const = default;
};

// An allergy to one of `between` (generic or group names) may cross-react with
// a medicine holding one of `and_also`, and the other way round.
struct CrossReaction {
    QStringList between;
    QStringList and_also;
    QString reason;
};

// A condition's key (as alerts store it), its words when the alerts list does
// not know it, and how a medical history writes it.
struct ConditionWords {
    QString key;
    QString label;
    QStringList written_as;
};

// A medicine holding one of `medicines` (generic or group names) calls for
// care with the condition `condition`, for `reason`.
struct Caution {
    QString condition;
    QStringList medicines;
    QString reason;
};

struct Data {
    std::vector<drug_groups::DrugGroup> groups;
    QStringList generics;
    std::vector<QStringList> synonyms;  // the first of each list is the name shown
    QStringList form_words;
    std::vector<CrossReaction> cross_reactions;
    std::vector<ConditionWords> conditions;
    std::vector<Caution> cautions;
    std::vector<Brand> brands;
};

// The data shipped with the program, read once.
const Data& shipped();

// Data from the two files' JSON texts; throws std::runtime_error naming what
// is wrong when a text is not in the shipped form.
Data parse(const QByteArray& groups_json, const QByteArray& brands_json);

// The words of a condition key: the alerts' own, else the data's label, else the key.
QString condition_label(const QString& key);

}  // namespace drug_data
