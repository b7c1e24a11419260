#pragma once
// The numbers of receipts that cover several visits of one patient: one
// number for each set of visits (the same set receipted again keeps its
// number), printed as "C" and the number so that it never reads as a
// one-visit receipt's (which is numbered by its visit).

#include <QString>
#include <vector>

namespace database {
class Session;
}

namespace combined_receipts {

void create_table(database::Session& s);

// The number of the receipt for these visits of the patient (any order), given
// now if the set has none; "C12". Throws for fewer than two visits.
QString number_for(qint64 patient_id, std::vector<qint64> visit_ids);

std::vector<const char*> _statements();

}  // namespace combined_receipts
