/*
 * Creates the clinic's tables and serves the reads and writes of patients, visits and visit money.
 * An operation on the data runs in one session through with_session, so its checks, log lines and
 * writes commit together or roll back together; the overloads that take a Session& join the
 * caller's transaction and leave the commit to it. Changes to visits follow a fixed order:
 * permission and day lock, then the hold on the row, then the change log, then the statement
 * itself. The same SQL serves the SQLite file and the PostgreSQL server, with a branch on
 * s.server() where the two differ.
 */
#include "core/store/database.h"

#include "core/alerts/alert_store.h"
#include "core/alerts/allowances.h"
#include "core/alerts/medicine_names.h"
#include "core/appointments/appointments.h"
#include "core/appointments/recalls.h"
#include "core/appointments/reminder_run.h"
#include "core/calendar.h"
#include "core/chart/chart_store.h"
#include "core/config.h"
#include "core/dates.h"
#include "core/documents/combined_receipts.h"
#include "core/paths.h"
#include "core/patients/merge.h"
#include "core/staff/roles.h"
#include "core/staff/staff_store.h"
#include "core/store/connection.h"
#include "core/store/day_test.h"
#include "core/store/dialect.h"
#include "core/store/edits.h"
#include "core/store/opd_lookup.h"
#include "core/store/visit_changes.h"
#include "core/store/write_token.h"
#include "core/xray/sensor_folder.h"
#include "core/xray/view_store.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace database {
namespace {

// Gives the folder stored under `key` only when it is a non-empty string naming a directory that
// exists now. Anything else, including an exception while reading the setting, gives an empty
// string, which callers take as "use the default".
QString configured_folder(const char* key) {
    try {
        const config::Json value = config::get(key, "");
        if (value.is_string() && !value.get<std::string>().empty()) {
            const QString dir = QString::fromStdString(value.get<std::string>());
            if (QFileInfo(dir).isDir()) return dir;
        }
    } catch (...) {
        // An unusable configuration means the default folder.
    }
    return {};
}

// Pads the id with zeros to at least four digits and never cuts it: 42 gives "0042", 12345 stays
// "12345".
QString opd_for(qint64 id) {
    return QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0'));
}

// An absent value becomes a null QVariant and so is stored as NULL, which keeps it distinct from
// an empty string.
QVariant opt(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}

}  // namespace

// Only the fallback folder is created here; a configured folder must already exist, or
// configured_folder passes it over.
QString get_data_dir() {
    const QString configured = configured_folder("db_dir");
    if (!configured.isEmpty()) return configured;
    const QString exe_dir = paths::executable_dir();
    QDir().mkpath(exe_dir);
    return exe_dir;
}

// Without a photos folder of its own the setting follows the data folder, so moving db_dir moves
// the default photos path too. The folder is not created here.
QString get_photos_dir() {
    const QString configured = configured_folder("photos_dir");
    if (!configured.isEmpty()) return configured;
    return QDir(get_data_dir()).filePath(QStringLiteral("photos"));
}

QString get_db_path() {
    return QDir(get_data_dir()).filePath(QStringLiteral("tuskvale.db"));
}

void init_db() {
    const QStringList objects = with_session([](Session& s) {
        create_schema(s);
        QStringList names;
        // The list stays empty on a server, since it describes what a database file must contain.
        // Names beginning with "sqlite" are left out because SQLite makes those objects itself and
        // no CREATE statement here could supply them.
        if (!s.server())
            for (const Row& r : s.query("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')"
                                        " AND name NOT LIKE 'sqlite%'"))
                names << r.text(QStringLiteral("name"));
        return names;
    });
    // Reached only after with_session has committed, so a schema that failed to be made is never
    // registered as the one to compare files against.
    make_schema_on_open(&create_schema, objects);
}

namespace {

// A server without PostgreSQL's contrib (or a role that may not add the
// extension) searches without the index, more slowly, but the same.
void create_search_indexes(Session& s) {
    // In PostgreSQL a failed statement blocks the rest of its transaction. The savepoint confines
    // such a failure to the search indexes, so the schema statements that follow can still run and
    // commit.
    s.exec_raw("SAVEPOINT search_indexes");
    try {
        for (const char* sql : dialect::search_indexes()) s.exec_raw(sql);
        s.exec_raw("RELEASE SAVEPOINT search_indexes");
    } catch (const pg::Error& e) {
        // With the connection gone there is no transaction left to return to, so the error must
        // reach the caller.
        if (e.lost()) throw;
        // Undoes every search index made since the savepoint, including those that succeeded: the
        // set is kept whole or not at all.
        s.exec_raw("ROLLBACK TO SAVEPOINT search_indexes");
    }
}

}  // namespace

// Runs at start and again on files opened later that lack an object, so each statement must be
// harmless when repeated. IF NOT EXISTS leaves an existing table as it is: a column added to a
// CREATE text below reaches new databases only, and older ones need a step of their own. Tables
// come in the order of their references: patients, then workdone, then prescriptions.
void create_schema(Session& s) {
    if (s.server()) {
        // Made in one transaction under a lock: two desks starting at once make them once.
        s.begin_write();
        s.query(dialect::schema_lock());
    }
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS patients ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " opd_no TEXT,"
        " name TEXT NOT NULL,"
        " dob TEXT,"
        " sex TEXT DEFAULT 'Male',"
        " mobile TEXT DEFAULT '',"
        " address TEXT DEFAULT '',"
        " medical_history TEXT DEFAULT '',"
        " photo_path TEXT,"
        " status TEXT DEFAULT 'Open',"
        " created_date TEXT)");
    // The balance is not stored; it is worked out as fees minus paid wherever it is needed. Date
    // and time may be NULL, which is why the queries below say where such visits sort.
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS workdone ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " patient_id INTEGER NOT NULL REFERENCES patients(id),"
        " work_date TEXT,"
        " work_time TEXT,"
        " notes TEXT DEFAULT '',"
        " fees INTEGER DEFAULT 0,"
        " paid INTEGER DEFAULT 0,"
        " payment_mode TEXT DEFAULT '',"
        " print_flag INTEGER DEFAULT 0)");
    s.exec_raw(
        "CREATE TABLE IF NOT EXISTS prescriptions ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " workdone_id INTEGER NOT NULL REFERENCES workdone(id),"
        " medicine TEXT DEFAULT '',"
        " dosage TEXT DEFAULT '',"
        " frequency TEXT DEFAULT '',"
        " days TEXT DEFAULT '')");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_patients_name ON patients(name)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_patients_mobile ON patients(mobile)");
    if (s.server()) {
        create_search_indexes(s);
        s.exec_raw(write_token::create_table());
        s.exec_raw(write_token::create_index());
    }
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_workdone_patient ON workdone(patient_id)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_workdone_date ON workdone(work_date)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_prescriptions_visit ON prescriptions(workdone_id)");
    // The balances due: the visits not settled in full, and each patient's visit dates.
    s.exec_raw(
        "CREATE INDEX IF NOT EXISTS idx_workdone_unsettled ON workdone(patient_id, fees, paid)"
        " WHERE COALESCE(fees, 0) <> COALESCE(paid, 0)");
    s.exec_raw("CREATE INDEX IF NOT EXISTS idx_workdone_patient_date ON workdone(patient_id, work_date)");
    visit_changes::create_table(s);
    create_chart_tables(s);
    alert_store::create_tables(s);
    allowances::create_table(s);
    medicine_names::create_table(s);
    appointments::create_table(s);
    recalls::create_table(s);
    opd_lookup::create_index(s);
    reminder_run::create_table(s);
    combined_receipts::create_table(s);
    staff_store::create_tables(s);
    xray_views::create_table(s);
    sensor_folder::create_table(s);
    // Databases from earlier versions carry a doctor column on visits.
    if (s.server()) return;
    // SQLite has no IF EXISTS for dropping a column, so the attempt is itself the test. On a file
    // without the column it fails each time, and that failure is expected.
    try {
        s.exec_raw("ALTER TABLE workdone DROP COLUMN doctor");
    } catch (const SQLite::Exception&) {
        // No such column: nothing to migrate.
    }
}

// Reports by exception: it returns normally when both tables can be read and throws otherwise.
// LIMIT 0 keeps the unjoined pair of tables from producing any rows.
void check_open() {
    // Preparing the statement reads the schema: the file must be a database with both tables.
    with_session([](Session& s) { s.query("SELECT 1 FROM workdone, patients LIMIT 0"); });
}

// Matches the text anywhere in the name or the mobile number: "ra" is bound as "%ra%", once for
// each placeholder. An empty query becomes "%%" and so lists the 300 newest patients, by highest
// id.
Rows search_patients(const QString& query) {
    const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
    return with_session([&](Session& s) {
        return s.query(
            // The visits are counted for the 300 shown only, not for every match.
            "SELECT p.id AS id, p.opd_no AS opd_no, p.created_date AS created_date, p.name AS name,"
            " p.sex AS sex, p.mobile AS mobile,"
            " (SELECT COUNT(*) FROM workdone w WHERE w.patient_id = p.id) AS visits"
            " FROM patients p WHERE (p.name LIKE ? OR p.mobile LIKE ?)"
            " ORDER BY p.id DESC LIMIT 300",
            {pattern, pattern});
    });
}

std::optional<Row> get_patient(qint64 patient_id) {
    return with_session(
        [&](Session& s) { return s.query_one("SELECT * FROM patients WHERE id = ?", {patient_id}); });
}

namespace {

// The signed-in person may change this visit: its day is not locked for them,
// and a change of its money is today's or theirs to make on earlier days.
void may_change_visit(Session& s, qint64 workdone_id, bool money) {
    const auto visit = s.query_one("SELECT work_date FROM workdone WHERE id=?", {workdone_id});
    // An id with no visit passes, as there is no day or money to protect; an UPDATE or DELETE by
    // that id then matches no row.
    if (!visit) return;
    const auto day = dates::read_stored_day(visit->text(QStringLiteral("work_date")));
    if (day) staff::require_unlocked(*day);
    // A visit whose date is missing or unreadable does not count as today's, so changing its money
    // needs the permission for earlier days.
    if (money)
        staff::require(day && *day == calendar::today() ? staff::Operation::correct_money_today
                                                        : staff::Operation::correct_money_earlier);
}

}  // namespace

qint64 save_patient(const Patient& p) {
    return with_session([&](Session& s) { return save_patient(s, p); });
}

// An absent id and an id of 0 both mean a new patient; any other id is a correction. Both paths
// return the patient's id, and the permission asked for depends on the same test, so the two
// conditions must stay alike.
qint64 save_patient(Session& s, const Patient& p) {
    staff::require(!p.id || *p.id == 0 ? staff::Operation::register_patient
                                       : staff::Operation::correct_details);
    if (!p.id || *p.id == 0) {
        s.write(
            "INSERT INTO patients (opd_no, name, dob, sex, mobile, address, medical_history,"
            " photo_path, status, created_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {opt(p.opd_no), p.name, opt(p.dob), p.sex, p.mobile, p.address, p.medical_history,
             opt(p.photo_path), p.status, dates::to_iso(QDate::currentDate())});
        // Read straight after the INSERT, before another statement can insert a row and change the
        // answer.
        const qint64 id = s.last_insert_rowid();
        // The number comes from the id, which exists only once the row is in, hence the second
        // statement. It replaces whatever p.opd_no held: the patient given id 7 gets "0007". Both
        // statements share the transaction, so the interim number is never committed.
        s.write("UPDATE patients SET opd_no=? WHERE id=?", {opd_for(id), id});
        return id;
    }
    // Writes every listed column, so the caller must pass the whole patient: an absent optional
    // here clears its column to NULL. created_date is set at registration only and is left alone.
    s.write(
        "UPDATE patients SET opd_no=?, name=?, dob=?, sex=?, mobile=?, address=?,"
        " medical_history=?, photo_path=?, status=? WHERE id=?",
        {opt(p.opd_no), p.name, opt(p.dob), p.sex, p.mobile, p.address, p.medical_history, opt(p.photo_path),
         p.status, *p.id});
    return *p.id;
}

Rows get_workdone(qint64 patient_id) {
    return with_session([&](Session& s) {
        // Visits without a date or time first, as the file sorts them; the server would put them last.
        return s.query(
            "SELECT * FROM workdone WHERE patient_id=? ORDER BY work_date NULLS FIRST, work_time NULLS FIRST",
            {patient_id});
    });
}

qint64 save_workdone(const WorkDone& w) {
    return with_session([&](Session& s) { return save_workdone(s, w); });
}

qint64 save_workdone(Session& s, const WorkDone& w) {
    // The check reads the stored row, so it judges the day the visit has now and not the date in
    // `w`.
    if (w.id && *w.id != 0) may_change_visit(s, *w.id, true);
    if (!w.id || *w.id == 0) {
        staff::require(staff::Operation::add_visit);
        // The file is taken first: a merge at another desk cannot move its visits from under this one.
        edits::hold(s, "patients", w.patient_id);
        // Asked only after the hold, so that a merge cannot come between this answer and the
        // INSERT.
        patient_merge::refuse_merged_away(s, w.patient_id);
        s.write(
            "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid,"
            " payment_mode, print_flag) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {w.patient_id, opt(w.work_date), opt(w.work_time), w.notes, w.fees, w.paid, w.payment_mode,
             w.print_flag});
        return s.last_insert_rowid();
    }
    // The change log's line is written in the correction's own transaction.
    visit_changes::log_correction(s, w);
    // Follows the log call, which runs while the row still holds its earlier values. patient_id is
    // not among the columns, so a correction never moves a visit to another patient.
    s.write(
        "UPDATE workdone SET work_date=?, work_time=?, notes=?, fees=?, paid=?, payment_mode=?,"
        " print_flag=? WHERE id=?",
        {opt(w.work_date), opt(w.work_time), w.notes, w.fees, w.paid, w.payment_mode, w.print_flag, *w.id});
    return *w.id;
}

// Thrown from inside with_session, so it also rolls back the correction that met the changed
// visit.
VisitChanged::VisitChanged() : edits::ChangedElsewhere(QStringLiteral("This visit")) {}

namespace {

// Takes the visit for this transaction only while the whole visit holds what
// the desk was shown: a payment is corrected against the fee it was shown with.
void hold_as_shown(Session& s, qint64 workdone_id, const Row& shown) {
    edits::Edit visit("workdone", workdone_id, shown);
    // All six columns are compared even when the correction sets just one. If a desk was shown
    // fees 500 and paid 200, and another desk has since made the fees 800, setting paid to 500 is
    // refused rather than recorded as full payment.
    for (const char* column : {"work_date", "work_time", "notes", "fees", "paid", "payment_mode"})
        visit.guard(QLatin1String(column));
    if (!edits::hold(s, visit)) throw VisitChanged();
}

}  // namespace

// Changes only the fields that are present. With fees and paid given, the statement becomes
// "UPDATE workdone SET fees=?, paid=? WHERE id=?", bound to the fees, the paid amount and the id
// in that order.
void correct_workdone(qint64 workdone_id, const VisitCorrection& c) {
    std::vector<visit_changes::NewValue> values;
    QByteArray sql = "UPDATE workdone SET ";
    Params params;
    // Adds one field to the log's list, the SQL text and the parameters together, so placeholders
    // and values stay in step. The comma test must come before the push: empty params mark the
    // first field.
    const auto set = [&](const char* field, const char* column, const QVariant& value) {
        values.push_back({QLatin1String(field), value});
        if (params.size() > 0) sql += ", ";
        sql += QByteArray(column) + "=?";
        params.push_back(value);
    };
    if (c.work_date) set("Date", "work_date", *c.work_date);
    if (c.work_time) set("Time", "work_time", *c.work_time);
    if (c.fees) set("Fees", "fees", *c.fees);
    if (c.paid) set("Paid", "paid", *c.paid);
    // With no field to set, the SQL would be malformed; nothing is checked, logged or written.
    if (values.empty()) return;
    sql += " WHERE id=?";
    // The id is bound last because its placeholder stands after all the SET columns.
    params.push_back(workdone_id);
    with_session([&](Session& s) {
        // Money counts as changed even when only the date or time is given, since the visit
        // carries its fees and payment with it. This covers the day it leaves; the block below
        // covers the day it arrives on.
        may_change_visit(s, workdone_id, true);
        // A visit moved to another day changes that day's money too.
        if (const auto moved_to = c.work_date ? dates::read_stored_day(*c.work_date) : std::nullopt) {
            staff::require_unlocked(*moved_to);
            if (*moved_to != calendar::today()) staff::require(staff::Operation::correct_money_earlier);
        }
        // Comes before the log so that a refused correction leaves no line there. Without `shown`
        // there is no comparison, and the new values replace whatever the visit holds.
        if (c.shown) hold_as_shown(s, workdone_id, *c.shown);
        visit_changes::log_correction(s, workdone_id, values);
        s.write(sql.constData(), params);
    });
}

void delete_workdone(qint64 workdone_id) {
    // Asked before a session is opened. Inside, the visit's day lock is still checked, but the
    // money permission is not asked for as well, hence `false`.
    staff::require(staff::Operation::delete_visit);
    with_session([&](Session& s) {
        may_change_visit(s, workdone_id, false);
        // Logged while the visit's row still exists, as the statements below remove it.
        visit_changes::log_deletion(s, workdone_id);
        release_plan_visit(s, workdone_id);
        // Prescription lines go first: their reference to the visit is enforced.
        s.write("DELETE FROM prescriptions WHERE workdone_id=?", {workdone_id});
        s.write("DELETE FROM workdone WHERE id=?", {workdone_id});
    });
}

Row get_patient_summary(qint64 patient_id) {
    return with_session([&](Session& s) {
        // An aggregate without GROUP BY gives exactly one row, so `row` is used without a test.
        // SUM over no visits is NULL, which COALESCE turns into 0: a patient without visits gets
        // zeros throughout.
        const auto row = s.query_one(
            "SELECT COALESCE(SUM(fees), 0) AS total_fees, COALESCE(SUM(paid), 0) AS total_paid,"
            " COUNT(*) AS total_visits FROM workdone WHERE patient_id=?",
            {patient_id});
        Row summary;
        const qint64 fees = row->integer(QStringLiteral("total_fees"));
        const qint64 paid = row->integer(QStringLiteral("total_paid"));
        summary.append(QStringLiteral("total_fees"), fees);
        summary.append(QStringLiteral("total_paid"), paid);
        summary.append(QStringLiteral("total_visits"), row->integer(QStringLiteral("total_visits")));
        // Fees of 1500 with 1200 paid leave 300; a patient who has paid more than the fees gets a
        // negative balance.
        summary.append(QStringLiteral("balance"), fees - paid);
        return summary;
    });
}

// The report permission is asked here; daily_visits itself asks for none.
Rows get_daily_workdone(const QString& date_str) {
    staff::require(staff::Operation::workdone_reports);
    return daily_visits(date_str);
}

Rows daily_visits(const QString& date_str) {
    return with_session([&](Session& s) {
        // The condition brings its own parameters, and they are the only ones in the query. A
        // placeholder added to the text around it would need its value placed in matching order.
        const day_test::Condition on_day = day_test::on(QStringLiteral("w.work_date"), date_str, s.server());
        const QByteArray sql =
            "SELECT w.work_time AS work_time, p.name AS name, w.notes AS notes, w.fees AS fees,"
            " w.paid AS paid, w.payment_mode AS payment_mode"
            " FROM workdone w JOIN patients p ON p.id = w.patient_id WHERE " +
            on_day.sql.toUtf8() + " ORDER BY w.work_time NULLS FIRST, w.id";
        return s.query(sql.constData(), on_day.params);
    });
}

Rows get_monthly_workdone(int year, int month) {
    staff::require(staff::Operation::workdone_reports);
    // Zero-padded to a fixed width, so March 2024 is "2024-03". The key fills the one placeholder
    // that month_condition puts into the SQL.
    const QString key =
        QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    return with_session([&](Session& s) {
        const QByteArray sql =
            "SELECT w.work_date AS work_date, p.name AS name, w.notes AS notes, w.fees AS fees,"
            " w.paid AS paid, w.payment_mode AS payment_mode"
            " FROM workdone w JOIN patients p ON p.id = w.patient_id WHERE " +
            dialect::month_condition(s.server(), "w.work_date") +
            " ORDER BY w.work_date, w.work_time NULLS FIRST, w.id";
        return s.query(sql.constData(), {key});
    });
}

}  // namespace database
