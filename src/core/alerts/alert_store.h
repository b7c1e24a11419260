#pragma once
// Where a patient's medical alerts are kept: one record per save of the
// alerts dialog, holding everything known then and the day it was reviewed.
// Records are only ever added; the newest wins, and the records of earlier
// days answer what was known on the day of a visit.

#include "core/alerts/alerts.h"

#include <QDate>
#include <QString>
#include <vector>

namespace database {
class Session;
}

namespace alert_store {

// Creates the tables and their indexes where they are missing.
void create_tables(database::Session& s);

// The patient's alerts as last recorded; nothing, and no review date, when never recorded.
alerts::PatientAlerts current(qint64 patient_id);

// The alerts as they were known at the end of `day`.
alerts::PatientAlerts known_on(qint64 patient_id, const QDate& day);

// What opening the patient file (or its alerts' editor) needs, read together:
// the alerts and their record's id (0 when none; an editor saves over it),
// whether the patient has visits, and the medical history's text (read for
// allergies and conditions).
struct FileAlerts {
    alerts::PatientAlerts alerts;
    bool has_visits = false;
    QString medical_history;
    qint64 record = 0;
};
FileAlerts for_patient_file(qint64 patient_id);

// Records `alerts` (their review date aside) as the patient's alerts, reviewed
// on `day` at `time` (HH:MM), in one transaction: a failure records nothing.
void record(qint64 patient_id, const alerts::PatientAlerts& alerts, const QDate& day, const QString& time);

// The alerts as an editor shows them: the newest record and its id (0 when none).
struct Shown {
    alerts::PatientAlerts alerts;
    qint64 record = 0;
};
Shown shown(qint64 patient_id);

// Records `alerts` as record() does, over the record its editor showed:
// refused whole (edits::ChangedElsewhere, "These alerts") where another desk
// recorded alerts since, or the patient is no longer registered.
void record_over(qint64 patient_id, const alerts::PatientAlerts& alerts, qint64 shown_record,
                 const QDate& day, const QString& time);

// Every record of the patient, oldest first.
std::vector<alerts::PatientAlerts> history(qint64 patient_id);

// How many times the newest record of a patient has been read (for tests: what opening a view costs).
int _newest_readings();

}  // namespace alert_store
