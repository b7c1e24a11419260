/*
 * Runs the clinic's data store against a real database, the SQLite file or the server, and checks
 * the shape of its tables, its transactions, searches, sums and lists, and what happens when the
 * file is replaced under a kept connection. Small helpers add patients and visits and turn rows
 * into strings, so that one comparison covers content and order. Raw SQL goes through with_session
 * where a test needs a state the store's own calls do not make. Where the engines differ, a test
 * takes that engine's expectation or skips. The tests count on an empty database at the start, so
 * ids such as 1 or 301 are written out.
 */
#include "core/config.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "support/temp_env.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using database::Session;

namespace {

// Year first, the form in which dates are stored, so that text order is also date order.
QString today_iso() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

qint64 add_patient(const QString& name, const QString& mobile = QString()) {
    return database::save_patient(Patient{.name = name, .mobile = mobile});
}

// Date and time are stored as given, with no check of their form, so a test can store "05-03-2024"
// or an empty time. For a visit with no time at all, the tests call save_workdone and leave the
// field out.
qint64 add_visit(qint64 patient, const QString& date, const QString& time, qint64 fees = 0, qint64 paid = 0) {
    return database::save_workdone(
        WorkDone{.patient_id = patient, .work_date = date, .work_time = time, .fees = fees, .paid = paid});
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the content.
QStringList names(const Rows& rows, const char* key = "name") {
    QStringList out;
    for (const Row& r : rows) out << r.text(QString::fromLatin1(key));
    return out;
}

// Each column of a table as the file's engine reports it. The server's
// catalogue is read in the same terms: its whole numbers and texts under the
// file's type names, a default without its cast, and the key column not
// counted as "not null" (the file's is not).
const char* const SERVER_TABLE_INFO =
    "SELECT c.column_name AS name,"
    " CASE c.data_type WHEN 'bigint' THEN 'INTEGER' WHEN 'text' THEN 'TEXT' ELSE c.data_type END AS type,"
    " CASE WHEN c.is_nullable = 'NO' AND k.column_name IS NULL THEN 1 ELSE 0 END AS notnull,"
    " REPLACE(c.column_default, '::text', '') AS dflt_value,"
    " CASE WHEN k.column_name IS NULL THEN 0 ELSE 1 END AS pk"
    " FROM information_schema.columns c LEFT JOIN information_schema.key_column_usage k"
    " ON k.table_schema = c.table_schema AND k.table_name = c.table_name AND k.column_name = c.column_name"
    " AND k.constraint_name = c.table_name || '_pkey'"
    " WHERE c.table_schema = current_schema() AND c.table_name = ? ORDER BY c.ordinal_position";

// (name, type, notnull, default, pk) of each column.
QStringList table_info(const char* table) {
    return database::with_session([&](Session& s) {
        QStringList out;
        const Rows rows = s.server() ? s.query(SERVER_TABLE_INFO, {QString::fromLatin1(table)})
                                     : s.query((std::string("PRAGMA table_info(") + table + ")").c_str());
        // Both queries name their columns alike, so one loop serves both. A required name column
        // comes out as "name TEXT 1 - 0": the dash means no default, while a default of empty text
        // shows as two quotes.
        for (const Row& r : rows)
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(r.text(QStringLiteral("name")), r.text(QStringLiteral("type")))
                       .arg(r.integer(QStringLiteral("notnull")))
                       .arg(r.is_null(QStringLiteral("dflt_value")) ? QStringLiteral("-")
                                                                    : r.text(QStringLiteral("dflt_value")))
                       .arg(r.integer(QStringLiteral("pk")));
        return out;
    });
}

}  // namespace

// Adds nothing to DbTest but the suite's name. The tests written with plain TEST make their own
// TempEnv instead, because they choose when init_db runs.
class Database : public DbTest {};

TEST_F(Database, SchemaIsExactlyTheFileFormat) {
    // The position of a column counts too, since both engines list columns in table order; one
    // added in the middle fails here even if its definition is right.
    EXPECT_EQ(table_info("patients"),
              (QStringList{"id INTEGER 0 - 1", "opd_no TEXT 0 - 0", "name TEXT 1 - 0", "dob TEXT 0 - 0",
                           "sex TEXT 0 'Male' 0", "mobile TEXT 0 '' 0", "address TEXT 0 '' 0",
                           "medical_history TEXT 0 '' 0", "photo_path TEXT 0 - 0", "status TEXT 0 'Open' 0",
                           "created_date TEXT 0 - 0"}));
    // A visit must name its patient, but its date and time may be NULL. The ordering tests below
    // depend on that.
    EXPECT_EQ(table_info("workdone"),
              (QStringList{"id INTEGER 0 - 1", "patient_id INTEGER 1 - 0", "work_date TEXT 0 - 0",
                           "work_time TEXT 0 - 0", "notes TEXT 0 '' 0", "fees INTEGER 0 0 0",
                           "paid INTEGER 0 0 0", "payment_mode TEXT 0 '' 0", "print_flag INTEGER 0 0 0"}));
    // The change log, beside the tables above: nothing refers to it, nor it to them.
    EXPECT_EQ(table_info("visit_changes"),
              (QStringList{"id INTEGER 0 - 1", "changed_at TEXT 1 - 0", "workdone_id INTEGER 1 - 0",
                           "patient_id INTEGER 1 - 0", "visit_date TEXT 0 - 0", "action TEXT 1 - 0",
                           "field TEXT 1 '' 0", "value_before TEXT 0 - 0", "value_after TEXT 0 - 0"}));
    EXPECT_EQ(table_info("prescriptions"),
              (QStringList{"id INTEGER 0 - 1", "workdone_id INTEGER 1 - 0", "medicine TEXT 0 '' 0",
                           "dosage TEXT 0 '' 0", "frequency TEXT 0 '' 0", "days TEXT 0 '' 0"}));
    // Medical alerts: records only ever added, each with its items.
    EXPECT_EQ(table_info("alert_records"), (QStringList{"id INTEGER 0 - 1", "patient_id INTEGER 1 - 0",
                                                        "recorded_on TEXT 1 - 0", "recorded_at TEXT 1 - 0"}));
    // These texts are both required and empty by default, so leaving one out gives empty text and
    // storing NULL is refused. In patients and prescriptions the defaults are the same, but NULL
    // is allowed.
    EXPECT_EQ(table_info("alert_items"),
              (QStringList{"id INTEGER 0 - 1", "record_id INTEGER 1 - 0", "kind TEXT 1 - 0",
                           "name TEXT 1 '' 0", "reaction TEXT 1 '' 0", "severity TEXT 1 '' 0"}));
    // The lines kept despite their check, and the clinic's own medicine names.
    EXPECT_EQ(table_info("prescription_allowances"),
              (QStringList{"id INTEGER 0 - 1", "workdone_id INTEGER 1 - 0", "medicine TEXT 1 - 0",
                           "question TEXT 1 - 0", "allowed_on TEXT 1 - 0", "allowed_at TEXT 1 - 0",
                           "staff TEXT 1 '' 0"}));
    EXPECT_EQ(table_info("medicine_names"),
              (QStringList{"id INTEGER 0 - 1", "brand TEXT 1 - 0", "generics TEXT 1 - 0"}));

    // The reminders sent, each of one appointment.
    EXPECT_EQ(table_info("reminders_sent"),
              (QStringList{"id INTEGER 0 - 1", "appointment_id INTEGER 1 - 0", "sent_at TEXT 1 - 0"}));

    // The idx prefix picks out the indexes named by the schema and leaves out those the engine
    // makes for itself, such as the ones behind primary keys.
    database::with_session([](Session& s) {
        const auto indexes =
            s.server() ? s.query(
                             "SELECT indexname AS name, tablename AS tbl_name FROM pg_indexes"
                             " WHERE schemaname = current_schema() AND indexname LIKE 'idx%' ORDER BY name")
                       : s.query(
                             "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND name LIKE "
                             "'idx%' ORDER BY name");
        // Each entry joins index and table, as in "idx_workdone_date/workdone", so an index of the
        // right name on the wrong table is noticed.
        QStringList got;
        for (const Row& r : indexes)
            got << r.text(QStringLiteral("name")) + "/" + r.text(QStringLiteral("tbl_name"));
        // The server's search has trigram indexes of its own (the file reads its register whole).
        if (s.server()) {
            // removeOne returns false when the entry is absent, so each line checks that the index
            // exists and also takes it out, leaving a list that can be compared with the file's.
            EXPECT_TRUE(got.removeOne("idx_patients_name_trgm/patients"));
            EXPECT_TRUE(got.removeOne("idx_patients_mobile_trgm/patients"));
            EXPECT_TRUE(got.removeOne("idx_write_tokens_when/write_tokens"));  // the writes' tokens
        }
        // Sorted by name, as both queries return it; a new index has to be entered at its sorted
        // place.
        EXPECT_EQ(got, (QStringList{"idx_access_log_at/access_log",
                                    "idx_alert_items_record/alert_items",
                                    "idx_alert_records_patient/alert_records",
                                    "idx_appointments_day/appointments",
                                    "idx_appointments_patient/appointments",
                                    "idx_appointments_unlinked/appointments",
                                    "idx_change_people_row/change_people",
                                    "idx_chart_findings_patient/chart_findings",
                                    "idx_combined_receipts_visits/combined_receipts",
                                    "idx_patients_mobile/patients",
                                    "idx_patients_name/patients",
                                    "idx_patients_opd/patients",
                                    "idx_prescription_allowances_visit/prescription_allowances",
                                    "idx_prescriptions_visit/prescriptions",
                                    "idx_recalls_due/recalls",
                                    "idx_recalls_patient/recalls",
                                    "idx_reminders_sent_appointment/reminders_sent",
                                    "idx_sensor_attached_hash/sensor_attached",
                                    "idx_staff_events_at/staff_events",
                                    "idx_treatment_plan_patient/treatment_plan",
                                    "idx_treatment_plan_visit/treatment_plan",
                                    "idx_visit_changes_visit/visit_changes",
                                    "idx_visit_changes_when/visit_changes",
                                    "idx_workdone_date/workdone",
                                    "idx_workdone_patient/workdone",
                                    "idx_workdone_patient_date/workdone",
                                    "idx_workdone_unsettled/workdone",
                                    "idx_xray_views_file/xray_views"}));
        if (s.server()) {
            // Text sorts and compares byte by byte there too, as in the file.
            EXPECT_EQ(s.query_one("SELECT COUNT(*) AS n FROM information_schema.columns"
                                  " WHERE table_schema = current_schema() AND data_type = 'text'"
                                  " AND collation_name IS DISTINCT FROM 'C'")
                          ->integer(QStringLiteral("n")),
                      0);
            return;
        }
        for (const char* t : {"patients", "workdone", "prescriptions"}) {
            // table_info does not report AUTOINCREMENT, so the stored CREATE statement is searched
            // for the word.
            const auto sql =
                s.query_one("SELECT sql FROM sqlite_master WHERE name=?", {QString::fromLatin1(t)});
            EXPECT_TRUE(sql->text(QStringLiteral("sql")).contains(QStringLiteral("AUTOINCREMENT"))) << t;
        }
        const auto fks = s.query("PRAGMA foreign_key_list(workdone)");
        ASSERT_EQ(fks.size(), 1u);
        EXPECT_EQ(fks[0].text(QStringLiteral("table")), QStringLiteral("patients"));
        // With a write-ahead log, readers carry on beside an open write transaction, which the
        // test on reads during an import needs.
        EXPECT_EQ(s.query_one("PRAGMA journal_mode")->text(QStringLiteral("journal_mode")),
                  QStringLiteral("wal"));
        // SQLite leaves foreign keys unenforced unless each connection switches them on, so this
        // checks the connection and not the file.
        EXPECT_EQ(s.query_one("PRAGMA foreign_keys")->integer(QStringLiteral("foreign_keys")), 1);
        // A negative cache size is counted in KiB instead of pages, so this is about 32 MB.
        EXPECT_EQ(s.query_one("PRAGMA cache_size")->integer(QStringLiteral("cache_size")), -32000);
        // 1 is NORMAL: in write-ahead mode the log is synced at checkpoints and not at each
        // commit.
        EXPECT_EQ(s.query_one("PRAGMA synchronous")->integer(QStringLiteral("synchronous")), 1);
    });
    // Preparing the database must not create the photos folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("photos"))));
    // A desk on the clinic server makes no database file.
    EXPECT_EQ(QFileInfo::exists(env.path(QStringLiteral("tuskvale.db"))), !test_server::running_on_server());
}

TEST_F(Database, InitTwiceChangesNothingAndDropsTheLegacyDoctorColumn) {
    const qint64 p = add_patient(QStringLiteral("Asha"));
    const qint64 v = add_visit(p, QStringLiteral("2024-03-05"), QStringLiteral("10:00"), 500, 200);
    // Only files of earlier versions carry the column; no server database ever did.
    if (!test_server::running_on_server()) {
        // Puts the file back into its earlier form by hand, so that init_db has something to
        // remove.
        database::with_session([](Session& s) { s.exec_raw("ALTER TABLE workdone ADD COLUMN doctor TEXT"); });
        // The column is given a value, so it has to be dropped from a row that uses it and not
        // just from an empty table.
        database::with_session(
            [&](Session& s) { s.write("UPDATE workdone SET doctor='Dr X' WHERE id=?", {v}); });
    }
    // The first call drops the column; the second meets a finished schema and must neither fail
    // nor change anything.
    database::init_db();
    database::init_db();
    EXPECT_FALSE(table_info("workdone").join(' ').contains(QStringLiteral("doctor")));
    const Rows rows = database::get_workdone(p);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].keys(), (QStringList{"id", "patient_id", "work_date", "work_time", "notes", "fees",
                                           "paid", "payment_mode", "print_flag"}));
    // The visit's other values must survive the removal of the column, under the same names as
    // before.
    EXPECT_EQ(rows[0].integer(QStringLiteral("fees")), 500);
    EXPECT_EQ(rows[0].text(QStringLiteral("work_date")), QStringLiteral("2024-03-05"));
}

TEST_F(Database, FailedSecondStatementLeavesNoTraceOfTheFirst) {
    // The first insert succeeds; the second names patient 999, who does not exist. The exception
    // leaves with_session, and the whole operation is rolled back, the valid insert included.
    EXPECT_THROW(database::with_session([](Session& s) {
                     s.write("INSERT INTO patients (name) VALUES ('Ghost')");
                     s.write("INSERT INTO workdone (patient_id) VALUES (999)");  // refused reference
                 }),
                 std::runtime_error);
    // A search without a text lists the whole register, so an empty result means that no Ghost is
    // left.
    EXPECT_TRUE(database::search_patients().empty());

    // A row inserted with RETURNING belongs to the transaction as well (the
    // file takes its id back; the server's sequence moves on regardless).
    EXPECT_THROW(database::with_session([](Session& s) {
                     const qint64 id =
                         s.query_one("INSERT INTO patients (name) VALUES ('Ghost') RETURNING id")
                             ->integer(QStringLiteral("id"));
                     // On the file, the insert rolled back above gave its id 1 back. The server's
                     // sequence had already spent 1 on it and hands out 2.
                     EXPECT_EQ(id, s.server() ? 2 : 1);
                     // query_one is a reading call, yet this statement writes. If it did not open
                     // a transaction, the row would be committed on its own and outlive the
                     // failure below.
                     EXPECT_TRUE(s.in_transaction());
                     s.write("INSERT INTO workdone (patient_id) VALUES (999)");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(database::search_patients().empty());

    // delete_workdone's two deletes go together, and prescriptions go first.
    const qint64 p = add_patient(QStringLiteral("Asha"));
    const qint64 v = add_visit(p, QStringLiteral("2024-01-01"), QStringLiteral("09:00"));
    database::with_session([&](Session& s) {
        s.write("INSERT INTO prescriptions (workdone_id, medicine) VALUES (?, 'Amox')", {v});
    });
    database::delete_workdone(v);
    database::with_session([](Session& s) {
        // One line was added in this test, so a count over the whole table is enough to show that
        // it went with its visit.
        EXPECT_EQ(s.query_one("SELECT COUNT(*) AS n FROM prescriptions")->integer(QStringLiteral("n")), 0);
    });
    EXPECT_TRUE(database::get_workdone(p).empty());
    // Deleting a visit that does not exist is no error.
    EXPECT_NO_THROW(database::delete_workdone(12345));
}

TEST_F(Database, ReferencesAreEnforced) {
    // No patient has the id 0, so the visit is refused, not stored without an owner.
    EXPECT_THROW(add_visit(0, QStringLiteral("2024-01-01"), QStringLiteral("09:00")), std::runtime_error);
    const qint64 p = add_patient(QStringLiteral("Asha"));
    add_visit(p, QStringLiteral("2024-01-01"), QStringLiteral("09:00"));
    // A patient who has visits cannot be deleted. The delete neither takes the visits along nor
    // leaves them behind, as the two checks below show.
    EXPECT_THROW(database::with_session([&](Session& s) { s.write("DELETE FROM patients WHERE id=?", {p}); }),
                 std::runtime_error);
    EXPECT_EQ(database::get_workdone(p).size(), 1u);
    EXPECT_TRUE(database::get_patient(p).has_value());
}

TEST_F(Database, SearchLimitOrderAndVisitCounts) {
    // One patient more than a search returns, to show which end of the list is cut off.
    for (int i = 1; i <= 301; ++i) add_patient(QStringLiteral("P%1").arg(i));
    const Rows all = database::search_patients(QString());
    ASSERT_EQ(all.size(), 300u);
    // The newest come first: 300 rows run from id 301 down to id 2, and patient 1 is the one left
    // out.
    EXPECT_EQ(all.front().integer(QStringLiteral("id")), 301);
    EXPECT_EQ(all.back().integer(QStringLiteral("id")), 2);
    EXPECT_EQ(all.front().keys(),
              (QStringList{"id", "opd_no", "created_date", "name", "sex", "mobile", "visits"}));
    // A patient without visits is still listed, with a count that reads as 0; a plain join to the
    // visits would have dropped the row.
    EXPECT_EQ(all.front().integer(QStringLiteral("visits")), 0);
    for (int i = 0; i < 3; ++i)
        add_visit(301, QStringLiteral("2024-01-0%1").arg(i + 1), QStringLiteral("09:00"));
    EXPECT_EQ(database::search_patients(QStringLiteral("P301")).at(0).integer(QStringLiteral("visits")), 3);
}

TEST_F(Database, SearchUsesLikeSemantics) {
    add_patient(QStringLiteral("ASHA Rao"), QStringLiteral("98450 12345"));  // 1
    add_patient(QStringLiteral("Ravi"), QStringLiteral("70000"));            // 2
    add_patient(QStringLiteral("\u00C9lodie"), QString());                   // 3
    add_patient(QStringLiteral("x"), QString());                             // 4
    add_patient(QStringLiteral("C:\\ana"), QStringLiteral("\\5"));           // 5
    // A comparison with NULL matches nothing, so patient 4 must still be found through the name,
    // by "_" or by the empty search.
    database::with_session([](Session& s) { s.write("UPDATE patients SET mobile=NULL WHERE id=4"); });
    // The text may stand anywhere in the name or the mobile, and the newest match comes first. A
    // percent sign and an underscore keep their LIKE meaning, so "a%o" finds "ASHA Rao" and "_"
    // finds whatever has at least one character. The query "0" finds only the two with a 0 in
    // their mobile: the OPD numbers 0001 to 0005 contain one as well, so they are not searched.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"asha", {"ASHA Rao"}},
        {"12345", {"ASHA Rao"}},
        {"0", {"Ravi", "ASHA Rao"}},
        {"a%o", {"ASHA Rao"}},
        {"_", {"C:\\ana", "x", "\u00C9lodie", "Ravi", "ASHA Rao"}},
        {"\\a", {"C:\\ana"}},  // a backslash is itself, on both engines
        {"\\5", {"C:\\ana"}},
        {"\\%", {"C:\\ana"}},
        {"\u00E9lodie", {}},  // non-ASCII letters match only in the same case
        {"\u00C9lodie", {"\u00C9lodie"}},
        {"zzz", {}},
        {" asha", {}},  // the data store does not trim
        {"", {"C:\\ana", "x", "\u00C9lodie", "Ravi", "ASHA Rao"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(database::search_patients(QString::fromUtf8(c.query))), c.expected) << c.query;
}

TEST_F(Database, SavePatientInsertStampsAndPadsThenUpdateKeepsCreatedDate) {
    // The number and the date handed in are both ignored for a new patient: the number is made
    // from the id, 1 becoming "0001", and the date is today's.
    const qint64 id = database::save_patient(Patient{.opd_no = QStringLiteral("X9"),
                                                     .name = QStringLiteral("Asha"),
                                                     .created_date = QStringLiteral("1999-01-01")});
    auto row = database::get_patient(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->keys(), (QStringList{"id", "opd_no", "name", "dob", "sex", "mobile", "address",
                                        "medical_history", "photo_path", "status", "created_date"}));
    EXPECT_EQ(row->text(QStringLiteral("opd_no")), QStringLiteral("0001"));
    EXPECT_EQ(row->text(QStringLiteral("created_date")), today_iso());
    EXPECT_EQ(row->text(QStringLiteral("sex")), QStringLiteral("Male"));
    EXPECT_EQ(row->text(QStringLiteral("status")), QStringLiteral("Open"));
    // A missing birth date stays NULL, whereas a missing mobile is stored as empty text.
    EXPECT_TRUE(row->is_null(QStringLiteral("dob")));
    // A null QString equals an empty one, so this line alone would accept NULL too; the next one
    // tells them apart.
    EXPECT_EQ(row->value(QStringLiteral("mobile")).toString(), QString());
    EXPECT_FALSE(row->is_null(QStringLiteral("mobile")));

    // The row brings its id along, which makes the next save an update and not an insert.
    Patient p = Patient::from_row(*row);
    // An update writes the OPD number as it is given, even none, and makes no new one. The date of
    // creation is left alone whatever the patient object holds.
    p.opd_no.reset();
    p.created_date = QStringLiteral("2000-01-01");
    p.status = QStringLiteral("Closed");
    EXPECT_EQ(database::save_patient(p), id);
    row = database::get_patient(id);
    EXPECT_TRUE(row->is_null(QStringLiteral("opd_no")));
    EXPECT_EQ(row->text(QStringLiteral("created_date")), today_iso());
    EXPECT_EQ(row->text(QStringLiteral("status")), QStringLiteral("Closed"));

    // Updating an id that names nobody changes nothing and is no error.
    p.id = 999;
    // The id comes back although no row was touched, so the return value of an update is no proof
    // that the patient exists.
    EXPECT_EQ(database::save_patient(p), 999);
    EXPECT_FALSE(database::get_patient(999));
    // The same holds for visits: 777 is returned, and the missing visit is not added.
    WorkDone w{.id = 777, .patient_id = id};
    EXPECT_EQ(database::save_workdone(w), 777);
}

TEST(DatabasePadding, OpdNumberHasAtLeastFourDigits) {
    TempEnv env;
    database::init_db();
    // Shorter numbers are filled up with zeros to four digits; longer ones are kept whole, not
    // cut.
    const std::pair<qint64, const char*> cases[] = {
        {7, "0007"}, {123, "0123"}, {1000, "1000"}, {123456, "123456"}};
    // The ids rise from case to case because the file's engine continues from the largest id in
    // the table, so a smaller one could not follow.
    for (const auto& [id, opd] : cases) {
        database::with_session([&](Session& s) {
            if (s.server()) {
                // The false means that the value has not been used yet, so the next insert gets
                // exactly this id.
                s.query("SELECT setval(pg_get_serial_sequence('patients', 'id'), ?, false)", {id});
                return;
            }
            // This table has no unique key on the name, so an insert without the delete could
            // leave two counters for patients.
            s.write("DELETE FROM sqlite_sequence");
            // The file's counter holds the last id given out, so it is set one lower: 6 makes the
            // next patient 7.
            s.write("INSERT INTO sqlite_sequence (name, seq) VALUES ('patients', ?)", {id - 1});
        });
        EXPECT_EQ(database::save_patient(Patient{.name = QStringLiteral("N")}), id);
        EXPECT_EQ(database::get_patient(id)->text(QStringLiteral("opd_no")), QString::fromLatin1(opd));
    }
}

TEST_F(Database, AutoincrementNeverReusesIds) {
    const qint64 p = add_patient(QStringLiteral("Asha"));
    const qint64 v1 = add_visit(p, QStringLiteral("2024-01-01"), QStringLiteral("09:00"));
    database::delete_workdone(v1);
    // The table is empty again, and without AUTOINCREMENT the file would start over at the same
    // id. The change log keeps visit ids without a reference, so a reused id would tie old entries
    // to a new visit.
    EXPECT_GT(add_visit(p, QStringLiteral("2024-01-01"), QStringLiteral("09:00")), v1);
}

TEST_F(Database, VisitsOrderAndSummary) {
    const qint64 p = add_patient(QStringLiteral("Asha"));
    // The visits are saved out of order, so that neither the ids nor the order of saving can
    // produce the expected list by chance.
    add_visit(p, QStringLiteral("2024-01-05"), QStringLiteral("10:30"), 500, 200);
    add_visit(p, QStringLiteral("2024-01-05"), QStringLiteral("09:00"), 300, 300);
    add_visit(p, QStringLiteral("2023-12-31"), QStringLiteral(""));
    // Imported visits may have no date or no time at all: they come first, on either engine.
    database::save_workdone(WorkDone{.patient_id = p, .work_date = QStringLiteral("2024-01-05")});
    database::save_workdone(WorkDone{.patient_id = p, .work_time = QStringLiteral("11:00")});
    QStringList order;
    // A dash marks NULL, so that a missing time and an empty one can be told apart in the list.
    const auto shown = [](const Row& r, const char* key) {
        return r.is_null(QLatin1String(key)) ? QStringLiteral("-") : r.text(QLatin1String(key));
    };
    for (const Row& r : database::get_workdone(p))
        order << shown(r, "work_date") + " " + shown(r, "work_time");
    // SQLite sorts NULL before other values and PostgreSQL after them, so the order holds on both
    // only if the query settles it. Empty text is a value and sorts before "09:00".
    EXPECT_EQ(order, (QStringList{"- 11:00", "2023-12-31 ", "2024-01-05 -", "2024-01-05 09:00",
                                  "2024-01-05 10:30"}));

    const Row sum = database::get_patient_summary(p);
    EXPECT_EQ(sum.keys(), (QStringList{"total_fees", "total_paid", "total_visits", "balance"}));
    // The fees are 500 + 300 = 800 and the payments 200 + 300 = 500, which leaves 300. The three
    // visits without money still count towards the five.
    EXPECT_EQ(sum.integer(QStringLiteral("total_fees")), 800);
    EXPECT_EQ(sum.integer(QStringLiteral("total_paid")), 500);
    EXPECT_EQ(sum.integer(QStringLiteral("total_visits")), 5);
    EXPECT_EQ(sum.integer(QStringLiteral("balance")), 300);

    const qint64 q = add_patient(QStringLiteral("Ravi"));
    add_visit(q, QStringLiteral("2024-01-05"), QStringLiteral("09:00"), 0, 100);
    // An overpayment shows as a negative balance and is not cut off at zero.
    EXPECT_EQ(database::get_patient_summary(q).integer(QStringLiteral("balance")), -100);
    // An id that names nobody still gives a summary, and its values read as 0, so a caller need
    // not handle a missing row.
    const Row none = database::get_patient_summary(4242);
    for (const auto& [k, v] : none.items()) EXPECT_EQ(v.toLongLong(), 0) << k.toStdString();
}

TEST_F(Database, DailyAndMonthlyLists) {
    const qint64 a = add_patient(QStringLiteral("Asha"));
    const qint64 b = add_patient(QStringLiteral("Ravi"));
    // Ravi's visit is saved before Asha's of the same time, so the order of saving has to settle
    // their tie.
    add_visit(b, QStringLiteral("2024-03-05"), QStringLiteral("10:00"), 100, 50);
    add_visit(a, QStringLiteral("2024-03-05"), QStringLiteral("09:00"));
    add_visit(a, QStringLiteral("2024-03-05 18:00"), QStringLiteral("10:00"));  // same time, stored later
    add_visit(a, QStringLiteral("05-03-2024"), QStringLiteral("08:00"));        // unreadable form
    add_visit(a, QStringLiteral("2024-03-31"), QStringLiteral("08:00"));
    add_visit(a, QStringLiteral("2024-04-01"), QStringLiteral("08:00"));
    add_visit(a, QString(), QStringLiteral("08:00"));
    // No time at all: first in the day and in its month, on either engine.
    const qint64 c = add_patient(QStringLiteral("Kiran"));
    database::save_workdone(WorkDone{.patient_id = c, .work_date = QStringLiteral("2024-03-05")});

    // The date alone decides which visits belong to the day, so the one stored as "2024-03-05
    // 18:00" is included.
    const Rows day = database::get_daily_workdone(QStringLiteral("2024-03-05"));
    ASSERT_EQ(day.size(), 4u);
    EXPECT_EQ(day[0].keys(), (QStringList{"work_time", "name", "notes", "fees", "paid", "payment_mode"}));
    // Kiran has no time and comes first, then Asha at 09:00, then Ravi and Asha, both at 10:00, in
    // the order they were saved.
    EXPECT_EQ(names(day), (QStringList{"Kiran", "Asha", "Ravi", "Asha"}));
    EXPECT_EQ(day[2].integer(QStringLiteral("paid")), 50);
    // Text that is no date gives an empty list, not an error.
    EXPECT_TRUE(database::get_daily_workdone(QStringLiteral("garbage")).empty());

    const Rows month = database::get_monthly_workdone(2024, 3);
    EXPECT_EQ(month[0].keys(), (QStringList{"work_date", "name", "notes", "fees", "paid", "payment_mode"}));
    QStringList dates;
    for (const Row& r : month)
        dates << r.text(QStringLiteral("work_date")) + " " + r.text(QStringLiteral("name"));
    // The month sorts by the stored date text first, so "2024-03-05 18:00" follows the plain
    // "2024-03-05" rows. The visit written day first, the one without a date and the one of 1
    // April are left out.
    EXPECT_EQ(dates, (QStringList{"2024-03-05 Kiran", "2024-03-05 Asha", "2024-03-05 Ravi",
                                  "2024-03-05 18:00 Asha", "2024-03-31 Asha"}));
    EXPECT_EQ(database::get_monthly_workdone(2024, 4).size(), 1u);
}

TEST(DatabaseFolders, ConfiguredFoldersAreUsedOnlyWhenTheyExist) {
    TempEnv env;
    const QString data = env.path(QStringLiteral("data"));
    const QString pics = env.path(QStringLiteral("pics"));
    // The setting names a folder that does not exist: the default is used in its place, and the
    // missing folder is not created.
    config::set_value("db_dir", env.path(QStringLiteral("missing")).toStdString());
    EXPECT_EQ(database::get_data_dir(), env.dir());
    EXPECT_EQ(database::get_photos_dir(), QDir(env.dir()).filePath(QStringLiteral("photos")));
    EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("missing"))));

    QDir().mkpath(data);
    config::set_value("db_dir", data.toStdString());
    EXPECT_EQ(database::get_db_path(), QDir(data).filePath(QStringLiteral("tuskvale.db")));
    // With no photos folder configured, the photos follow the data folder to its new place.
    EXPECT_EQ(database::get_photos_dir(), QDir(data).filePath(QStringLiteral("photos")));

    QDir().mkpath(pics);
    config::set_value("photos_dir", pics.toStdString());
    // A configured photos folder is used as it is, with no "photos" added below it.
    EXPECT_EQ(database::get_photos_dir(), pics);
    // The database is made only now, after the settings, so it must land in the configured folder.
    database::init_db();
    EXPECT_EQ(QFileInfo::exists(QDir(data).filePath(QStringLiteral("tuskvale.db"))),
              !test_server::running_on_server());
}

TEST_F(Database, ReadsAreNotBlockedByAnOpenWriteTransaction) {
    add_patient(QStringLiteral("Asha"));
    // An import holds its write transaction open while the desk keeps reading.
    Session writer;
    // The first write opens the transaction. It is not committed in this test, and the session
    // stays open until the end.
    writer.write("INSERT INTO patients (name) VALUES ('Imported')");
    // This search must run on another connection than the writer's, since a connection sees its
    // own uncommitted rows.
    const Rows rows = database::search_patients();
    ASSERT_EQ(rows.size(), 1u);  // the uncommitted row is not visible
    EXPECT_EQ(rows[0].text(QStringLiteral("name")), QStringLiteral("Asha"));
    EXPECT_TRUE(database::get_patient(1).has_value());
}

// Connections outlive their operations; nothing else may.
TEST_F(Database, KeptConnectionsHoldNoTransactionAndFollowTheFile) {
    if (test_server::running_on_server()) GTEST_SKIP() << "about the database file";
    // A failed operation leaves no lock behind: another connection writes at once.
    EXPECT_THROW(database::with_session([](Session& s) {
                     // The write itself succeeds; the exception comes from the caller's own code
                     // and must end the transaction just as a database error would.
                     s.write("INSERT INTO patients (name) VALUES ('Ghost')");
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    {
        const auto other = database::get_connection();
        // With no waiting time a lock left behind fails at once, instead of being waited for.
        other->exec("PRAGMA busy_timeout = 0");
        // BEGIN IMMEDIATE asks for the write lock straight away, where a plain BEGIN would wait
        // for the first statement and prove nothing. The rollback hands it back.
        EXPECT_NO_THROW(other->exec("BEGIN IMMEDIATE; ROLLBACK"));
    }
    add_patient(QStringLiteral("Asha"));
    EXPECT_EQ(database::search_patients().size(), 1u);

    // Every commit reaches the database file itself: a copy of that file alone has it.
    const QString copy = env.path(QStringLiteral("copy.db"));
    // In write-ahead mode a fresh commit first sits in the -wal file. Only the main file is copied
    // here, so the patient is missing unless the log has been moved into it.
    ASSERT_TRUE(QFile::copy(database::get_db_path(), copy));
    {
        SQLite::Database backup(copy.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(backup.execAndGet("SELECT name FROM patients").getString(), "Asha");
    }

    // A database file deleted and made anew under the same name is read anew.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(database::get_db_path() + QString::fromLatin1(suffix));
    // The connection kept from before belongs to the deleted file. If it were used again, the
    // search below would still find Asha.
    database::init_db();
    EXPECT_TRUE(database::search_patients().empty());
    add_patient(QStringLiteral("Ravi"));
    ASSERT_EQ(database::search_patients().size(), 1u);
    EXPECT_EQ(database::search_patients()[0].text(QStringLiteral("name")), QStringLiteral("Ravi"));
}

// A backup copied over the database file while the program runs keeps the
// file (its inode) and so fooled a check of the file's identity alone.
TEST_F(Database, AFileOverwrittenInPlaceIsReadAfreshAndNothingStaleIsWrittenIntoIt) {
    if (test_server::running_on_server()) GTEST_SKIP() << "about the database file";
    add_patient(QStringLiteral("Backed up"));
    const QString db = database::get_db_path();
    QFile source(db);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Taken after the patient was committed. The bytes of this one file make a full backup because
    // commits do not stay behind in the log.
    const QByteArray backup = source.readAll();
    source.close();

    database::with_session([](Session& s) {
        // Enough rows to spread over several pages, so that the live file differs from the backup
        // in many places.
        for (int i = 0; i < 200; ++i)
            s.write("INSERT INTO patients (name) VALUES (?)", {QStringLiteral("Later %1").arg(i)});
    });
    ASSERT_EQ(database::search_patients().size(), 201u);  // every page now in the kept connection's cache

    // Taken before the overwriting, to show afterwards that the inode alone gives no sign of it.
    const database::FileIdentity before = database::FileIdentity::of(db);
    {
        QFile live(db);
        // Truncating and rewriting keeps the same file, where a delete or rename would make
        // another. The block closes it, so the bytes are written out before the store looks again.
        ASSERT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(live.write(backup), backup.size());
    }
    ASSERT_EQ(database::FileIdentity::of(db).inode, before.inode) << "the same file, overwritten";

    // Pages kept from before the overwriting would still give 201 rows.
    EXPECT_EQ(names(database::search_patients()), QStringList{QStringLiteral("Backed up")});
    // Writing is the harder case: a change based on old cached pages would mix them into the
    // restored file and damage it.
    add_patient(QStringLiteral("After the restore"));

    // The file alone is whole and holds the restored row and the new one.
    const QString copy = env.path(QStringLiteral("after.db"));
    ASSERT_TRUE(QFile::copy(db, copy));
    SQLite::Database check(copy.toStdString(), SQLite::OPEN_READONLY);
    // Walks through the whole file, so pages that do not belong together are found even where the
    // query below would not touch them.
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
    QStringList stored;
    SQLite::Statement rows(check, "SELECT name FROM patients ORDER BY id");
    while (rows.executeStep()) stored << QString::fromStdString(rows.getColumn(0).getString());
    // No "Later" row may come back, neither from the cache nor from a log left over from before
    // the restore.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("Backed up"), QStringLiteral("After the restore")}));
}

// A copy from an older installation, put in place while the program runs,
// has only the first tables; the connection opened for it makes the rest.
TEST_F(Database, AnOlderDatabasePutInPlaceGetsTheTablesItLacks) {
    if (test_server::running_on_server()) GTEST_SKIP() << "about the database file";
    const auto tables = [] {
        return names(database::with_session([](Session& s) {
            return s.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        }));
    };
    // The tables of a complete database, kept as the measure for the upgraded one.
    const QStringList made = tables();
    // Makes sure that the list contains a table the older file lacks; otherwise the comparison
    // below could pass without an upgrade.
    ASSERT_TRUE(made.contains(QStringLiteral("alert_records")));
    add_patient(QStringLiteral("Asha"));  // the thread's connection is kept

    const QString older = env.path(QStringLiteral("older.db"));
    {
        // Built with SQLite directly, because the store would complete the schema as soon as it
        // opened the file.
        SQLite::Database db(older.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE patients (id INTEGER PRIMARY KEY AUTOINCREMENT, opd_no TEXT, name TEXT NOT NULL,"
            " dob TEXT, sex TEXT DEFAULT 'Male', mobile TEXT DEFAULT '', address TEXT DEFAULT '',"
            " medical_history TEXT DEFAULT '', photo_path TEXT, status TEXT DEFAULT 'Open',"
            " created_date TEXT)");
        // Besides lacking the later tables, this form still has the doctor column, so the upgrade
        // has something to remove as well as to add.
        db.exec(
            "CREATE TABLE workdone (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL,"
            " work_date TEXT, work_time TEXT, notes TEXT DEFAULT '', fees INTEGER DEFAULT 0,"
            " paid INTEGER DEFAULT 0, payment_mode TEXT DEFAULT '', print_flag INTEGER DEFAULT 0,"
            " doctor TEXT)");
        db.exec("INSERT INTO patients (name) VALUES ('From the old desk')");
    }
    const QString live = database::get_db_path();
    // The log files go too, since they belong to the old database and not to the one moved in. The
    // database itself has to go because QFile::rename does not replace an existing file.
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(live + QString::fromLatin1(suffix));
    ASSERT_TRUE(QFile::rename(older, live));

    // init_db is not called after the exchange, so this ordinary search is what has to notice the
    // new file and bring it up to date.
    EXPECT_EQ(names(database::search_patients()), QStringList{QStringLiteral("From the old desk")});
    EXPECT_EQ(tables(), made);
    // The added table can be queried and starts out empty.
    EXPECT_EQ(database::with_session([](Session& s) {
                  return s.query("SELECT COUNT(*) AS n FROM alert_records")[0].integer(QStringLiteral("n"));
              }),
              0);
    // Opening the file also drops the old column, as init_db does.
    EXPECT_FALSE(table_info("workdone").join(QLatin1Char(' ')).contains(QStringLiteral("doctor")));
}

// A file without the register's own tables is damaged, not old: it is never
// given empty ones, so the failure shows instead of an empty register.
TEST_F(Database, AFilePutInPlaceWithoutTheVisitsTableIsNotGivenAnEmptyOne) {
    if (test_server::running_on_server()) GTEST_SKIP() << "about the database file";
    add_patient(QStringLiteral("Asha"));
    // Renaming keeps the rest of the database whole, so the missing table is the one thing wrong
    // with it.
    database::with_session([](Session& s) { s.exec_raw("ALTER TABLE workdone RENAME TO workdone_gone"); });
    const QString live = database::get_db_path();
    const QString copy = env.path(QStringLiteral("copy.db"));
    // VACUUM INTO writes the committed content into one new file, so no log has to be moved with
    // it. It cannot run inside a transaction, which is why it goes through exec_raw and not write.
    database::with_session(
        [&](Session& s) { s.exec_raw(("VACUUM INTO '" + copy.toStdString() + "'").c_str()); });
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(live + QString::fromLatin1(suffix));
    ASSERT_TRUE(QFile::rename(copy, live));
    // The failure has to reach the caller: an empty list would look like a patient who has had no
    // visits.
    EXPECT_THROW(database::get_workdone(1), std::exception);
    // Looks into the file once more, to be sure that the failed read did not create the table on
    // its way.
    EXPECT_FALSE(database::with_session([](Session& s) {
        return s.query_one("SELECT name FROM sqlite_master WHERE name = 'workdone'").has_value();
    }));
}
