#pragma once
// What recording a visit sets going, in the visit's own transaction: the
// patient's booking of that day is finished, and the next recall is set when
// the patient has none ahead of the visit.

#include "core/store/models.h"

#include <QDate>
#include <optional>
#include <vector>

namespace database {
class Session;
}

namespace after_visit {

struct Added {
    qint64 visit_id = 0;
    std::optional<QDate> recall_set;  // the due date set with this visit, if one was
};

// Stores a new visit (database::save_workdone) and, in the same session:
// - finishes the patient's entries of the visit's day that are in the clinic
//   ("Arrived", "In Chair"); when none is, the first one still "Booked";
// - sets the recall `months` after `today` (its reason kept) when the patient
//   has no recall date, or the visit is on or after that date.
Added add(database::Session& s, const WorkDone& visit, const QDate& today, int months);

// The same in one transaction of its own, today and the recall's months from the settings.
Added add(const WorkDone& visit);

// The steps after a visit already stored in `s` (a plan line linked to it, say).
std::optional<QDate> follow_up(database::Session& s, const WorkDone& visit, const QDate& today, int months);

// The module's statements, for checking that each one finds its rows through an index.
std::vector<const char*> _statements();

}  // namespace after_visit
