#pragma once
// Finding a patient by the OPD number on the card: as typed ("0012"), or as
// its number ("12" finds "0012"; an imported card's own number as it stands).

#include <QString>
#include <vector>

namespace database {
class Session;
}

namespace opd_lookup {

// The index the lookup reads through; init_db creates it.
void create_index(database::Session& s);

// The ids of the patients with that OPD number, oldest file first (several
// only where imported records share a number); none for an empty text.
std::vector<qint64> find(const QString& opd);

// The statements, for the test that reads their query plans.
std::vector<const char*> _statements();

}  // namespace opd_lookup
