#pragma once
// The clinic's own medicine names: a brand the desk writes and the generics it
// holds, kept in the database so that every desk's allergy check knows them.
// A save writes only the entries its user changed, over what the editor showed.

#include "core/alerts/drug_data.h"

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace database {
class Session;
}

namespace medicine_names {

struct Entry {
    qint64 id = 0;  // 0 for one not stored yet
    QString brand;
    QStringList generics;
    bool operator==(const Entry&) const = default;
};

// Creates the table where it is missing.
void create_table(database::Session& s);

// Every entry, in the order the brands sort (without letter case).
std::vector<Entry> all();

// The entries as brands for the allergy check.
std::vector<drug_data::Brand> brands(const std::vector<Entry>& entries);

// The generics of a text as the editor takes them: "Amoxicillin + clavulanic acid, x" -> three names.
QStringList generics_of(const QString& text);
// And as the editor shows them.
QString generics_text(const QStringList& generics);

// The refusal of a save over an entry another desk changed since it was shown.
struct ChangedElsewhere : std::runtime_error {
    ChangedElsewhere();
};

// Stores what changed from `shown` (the entries as the editor read them) to
// `edited` (the editor's entries, by id; id 0 for new ones): new entries are
// added, changed ones updated, missing ones removed, in one transaction.
// Throws, storing nothing, when an entry changed at another desk since it
// was shown: "Medicine names were changed at another desk. They have been reloaded."
void save_changes(const std::vector<Entry>& shown, const std::vector<Entry>& edited);

}  // namespace medicine_names
