#pragma once
// The drug groups the allergy check knows (penicillins, NSAIDs, …), shipped
// as data in drug_groups.json: readable, and extended by editing that file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace drug_groups {

struct DrugGroup {
    QString name;             // as a sentence names it: "penicillins"
    QStringList also_called;  // what an allergy to the whole group is written as
    QStringList members;      // generic names of the group's medicines
};

// The groups shipped with the program, read once.
const std::vector<DrugGroup>& shipped();

// Groups from JSON text in the shipped file's form; throws std::runtime_error
// naming what is wrong when the text is not in that form.
std::vector<DrugGroup> parse(const QByteArray& json);

}  // namespace drug_groups
