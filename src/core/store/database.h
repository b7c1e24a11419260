#pragma once
// The clinical data store: where the data lives, the schema, and every query
// and update on patients and visits. Each operation runs in one Session
// (core/store/connection.h): at most one transaction, on the thread's kept connection.

#include "core/store/edits.h"
#include "core/store/models.h"
#include "core/store/row.h"

#include <QString>
#include <QVariant>
#include <optional>

namespace database {

class Session;

QString get_data_dir();
QString get_photos_dir();
QString get_db_path();

void init_db();
// The same on the caller's session (a copy being made elsewhere).
void create_schema(Session& s);

// Opens the database as every operation does and reads its schema, scanning
// nothing: fails as they would when the file cannot be used.
void check_open();

Rows search_patients(const QString& query = QString());
std::optional<Row> get_patient(qint64 patient_id);
qint64 save_patient(const Patient& p);
// The same, inside the caller's session (core/store/connection.h), for an operation
// that stores a patient together with more changes.
qint64 save_patient(Session& s, const Patient& p);
Rows get_workdone(qint64 patient_id);
qint64 save_workdone(const WorkDone& w);
// The same, inside the caller's session, for an operation that stores several visits together.
qint64 save_workdone(Session& s, const WorkDone& w);
void delete_workdone(qint64 workdone_id);

// The fields of a stored visit that an in-place correction sets. A field left
// empty keeps its stored value exactly as it is.
struct VisitCorrection {
    std::optional<QString> work_date;
    std::optional<QString> work_time;
    std::optional<qint64> fees;
    std::optional<qint64> paid;
    // The visit as the desk showed it. When given, the correction is made only
    // while the stored visit still holds these values (another desk may have
    // changed it since): otherwise nothing is written and VisitChanged is thrown.
    std::optional<Row> shown;
};

// A correction refused because the visit was changed at another desk (or
// deleted there) after it was shown (core/store/edits.h).
class VisitChanged : public edits::ChangedElsewhere {
public:
    VisitChanged();
};
// Updates only the fields given, each changed value logged in the same
// transaction (core/store/visit_changes.h). Nothing for an id that names no visit.
void correct_workdone(qint64 workdone_id, const VisitCorrection& c);
Row get_patient_summary(qint64 patient_id);
Rows get_daily_workdone(const QString& date_str);
// The same day's visits for the cash-up, which checks its own role.
Rows daily_visits(const QString& date_str);
Rows get_monthly_workdone(int year, int month);

}  // namespace database
