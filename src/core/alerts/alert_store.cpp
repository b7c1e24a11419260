/*
 * Keeps medical alerts as whole snapshots: a save adds one alert_records row plus an alert_items
 * row for each condition, other text and allergy, and leaves earlier records alone. Reads choose a
 * record by highest id, optionally up to a given day, and rebuild it through read_record. Both
 * ways of saving end in add_record, which works inside the session its caller opened. record_over
 * first compares the id its editor was given with the newest one.
 */
#include "core/alerts/alert_store.h"

#include "core/dates.h"
#include "core/staff/change_people.h"
#include "core/staff/roles.h"
#include "core/store/connection.h"
#include "core/store/edits.h"

#include <atomic>
#include <stdexcept>
#include <tuple>

namespace alert_store {
namespace {

using database::Session;

// The kinds of an item of a record.
const QString CONDITION = QStringLiteral("condition");
const QString OTHER = QStringLiteral("other");
const QString ALLERGY = QStringLiteral("allergy");

// The items of one record, with its review date.
alerts::PatientAlerts read_record(Session& s, const Row& record) {
    alerts::PatientAlerts a;
    // A recorded_on that read_ymd cannot read leaves the review date at its default; the items are
    // still returned.
    if (const auto day = dates::read_ymd(record.text(QStringLiteral("recorded_on")))) a.reviewed_on = *day;
    const Rows items =
        s.query("SELECT kind, name, reaction, severity FROM alert_items WHERE record_id=? ORDER BY id",
                {record.integer(QStringLiteral("id"))});
    for (const Row& item : items) {
        const QString kind = item.text(QStringLiteral("kind"));
        const QString name = item.text(QStringLiteral("name"));
        // A kind other than these three is skipped, and of several "other" rows the last one wins.
        if (kind == CONDITION)
            a.conditions << name;
        else if (kind == OTHER)
            a.other = name;
        else if (kind == ALLERGY)
            a.allergies.push_back(
                {name, item.text(QStringLiteral("reaction")), item.text(QStringLiteral("severity"))});
    }
    return a;
}

// Newest means highest id, not latest day: record 8 dated 2 March wins over record 7 dated 10
// March. Views and record_over share this query, so they agree on which record is current.
const char* const NEWEST =
    "SELECT id, recorded_on FROM alert_records WHERE patient_id=? ORDER BY id DESC LIMIT 1";

// Counts calls of newest_with_id only; known_on, history and the check in record_over do not add
// to it.
std::atomic<int> newest_readings{0};

// The newest record and its id (0 when none).
std::pair<alerts::PatientAlerts, qint64> newest_with_id(Session& s, qint64 patient_id) {
    ++newest_readings;
    const auto record = s.query_one(NEWEST, {patient_id});
    if (!record) return {alerts::PatientAlerts{}, 0};
    return {read_record(s, *record), record->integer(QStringLiteral("id"))};
}

alerts::PatientAlerts newest(Session& s, qint64 patient_id) {
    return newest_with_id(s, patient_id).first;
}

void add_record(Session& s, qint64 patient_id, const alerts::PatientAlerts& alerts, const QDate& day,
                const QString& time) {
    // Comes before begin_write and the inserts, so a throw here leaves nothing written.
    staff::require(staff::Operation::edit_alerts);
    s.begin_write();
    const auto inserted = s.query_one(
        "INSERT INTO alert_records (patient_id, recorded_on, recorded_at) VALUES (?, ?, ?) RETURNING id",
        {patient_id, dates::to_iso(day), time});
    if (!inserted)
        throw std::runtime_error("The medical alerts were not stored: the database gave no record.");
    // Items point at this id. Alerts with nothing in them still get a record without items, which
    // then replaces the earlier alerts as the newest.
    const qint64 id = inserted->integer(QStringLiteral("id"));
    const char* insert_item =
        "INSERT INTO alert_items (record_id, kind, name, reaction, severity) VALUES (?, ?, ?, ?, ?)";
    for (const QString& key : alerts.conditions)
        s.write(insert_item, {id, CONDITION, key, QString(), QString()});
    // An "other" that is set but blank is stored with an empty name, so it reads back as set and
    // not as absent.
    if (alerts.other) s.write(insert_item, {id, OTHER, alerts.other->trimmed(), QString(), QString()});
    for (const alerts::Allergy& a : alerts.allergies)
        s.write(insert_item, {id, ALLERGY, a.substance.trimmed(), a.reaction.trimmed(), a.severity});
    change_people::stamp(s, "alert_records", id, QStringLiteral("Recorded"));
}

}  // namespace

void create_tables(Session& s) {
    // AUTOINCREMENT keeps ids growing without reuse, which choosing the newest by highest id
    // depends on. An existing table is left as it stands, so a column added here would not reach
    // it.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS alert_records ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL,"
        " recorded_on TEXT NOT NULL,"
        " recorded_at TEXT NOT NULL)");
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS alert_items ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " record_id INTEGER NOT NULL REFERENCES alert_records(id),"
        " kind TEXT NOT NULL,"
        " name TEXT NOT NULL DEFAULT '',"
        " reaction TEXT NOT NULL DEFAULT '',"
        " severity TEXT NOT NULL DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_alert_records_patient ON alert_records(patient_id)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_alert_items_record ON alert_items(record_id)");
}

alerts::PatientAlerts current(qint64 patient_id) {
    return database::with_session([&](Session& s) { return newest(s, patient_id); });
}

alerts::PatientAlerts known_on(qint64 patient_id, const QDate& day) {
    // Days are compared as ISO text, whose alphabetical order is date order: 2025-03-09 sorts
    // before 2025-03-10. Among the records that qualify, the highest id wins, even over a later
    // day.
    return database::with_session([&](Session& s) {
        const auto record = s.query_one(
            "SELECT id, recorded_on FROM alert_records WHERE patient_id=? AND recorded_on<=?"
            " ORDER BY id DESC LIMIT 1",
            {patient_id, dates::to_iso(day)});
        return record ? read_record(s, *record) : alerts::PatientAlerts{};
    });
}

FileAlerts for_patient_file(qint64 patient_id) {
    return database::with_session([&](Session& s) {
        FileAlerts out;
        // The alerts and the id come from one row, so a save over that id is checked against
        // exactly what was shown.
        std::tie(out.alerts, out.record) = newest_with_id(s, patient_id);
        out.has_visits =
            s.query_one("SELECT id FROM workdone WHERE patient_id=? LIMIT 1", {patient_id}).has_value();
        if (const auto p = s.query_one("SELECT medical_history FROM patients WHERE id=?", {patient_id}))
            out.medical_history = p->text(QStringLiteral("medical_history"));
        return out;
    });
}

// Saves whatever the newest record is; only record_over compares it with what an editor showed.
void record(qint64 patient_id, const alerts::PatientAlerts& alerts, const QDate& day, const QString& time) {
    database::with_session([&](Session& s) { add_record(s, patient_id, alerts, day, time); });
}

Shown shown(qint64 patient_id) {
    return database::with_session([&](Session& s) {
        auto [alerts, record] = newest_with_id(s, patient_id);
        return Shown{std::move(alerts), record};
    });
}

void record_over(qint64 patient_id, const alerts::PatientAlerts& alerts, qint64 shown_record,
                 const QDate& day, const QString& time) {
    const QString what = QStringLiteral("These alerts");
    database::with_session([&](Session& s) {
        // Records are only added: under the patient's row, the newest must still be the one shown.
        if (!edits::hold(s, "patients", patient_id)) throw edits::ChangedElsewhere(what);
        // Read after the hold, because a record added between this check and the insert would
        // otherwise go unnoticed. If the editor showed 12 and another desk has added 13, the save
        // is refused; a patient without records gives 0, matching an editor that showed none.
        const auto newest_record = s.query_one(NEWEST, {patient_id});
        if ((newest_record ? newest_record->integer(QStringLiteral("id")) : 0) != shown_record)
            throw edits::ChangedElsewhere(what);
        add_record(s, patient_id, alerts, day, time);
    });
}

std::vector<alerts::PatientAlerts> history(qint64 patient_id) {
    return database::with_session([&](Session& s) {
        std::vector<alerts::PatientAlerts> out;
        for (const Row& record : s.query(
                 "SELECT id, recorded_on FROM alert_records WHERE patient_id=? ORDER BY id", {patient_id}))
            out.push_back(read_record(s, record));
        return out;
    });
}

int _newest_readings() {
    return newest_readings;
}

}  // namespace alert_store
