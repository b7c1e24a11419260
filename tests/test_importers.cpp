/*
 * Runs the two workbook importers end to end: a test writes a patient sheet and a visit sheet,
 * imports both, then compares the returned summary and the stored rows with literal expectations.
 * The row structs and their writers fix which column a value lands in, while dump turns query
 * results into text that can be compared. Visits find their patient through the legacy id in the
 * sheets, so the patient sheet has to be right before a visit expectation means anything. Rows
 * pile up in the database over the imports of one test, and expected ids and counts depend on
 * that.
 */
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/dialect.h"
#include "core/store/pg.h"
#include "core/store/server.h"
#include "migration/import_access.h"
#include "support/import_workbooks.h"
#include "support/printers.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <libpq-fe.h>

using database::Session;
using import_access::ImportSummary;

namespace {

// Decodes as UTF-8, which the Devanagari, accented and emoji texts further down need to reach the
// workbook as the intended characters.
QString T(const char* s) {
    return QString::fromUtf8(s);
}

// A field left out of a row keeps a default CellInput, which the tests use as an empty cell.
// Designated initialisers must follow declaration order, so moving a field here stops the rows
// below from compiling.
struct Pt {  // current layout
    CellInput id, opd, created, name, sex, mobile, history, address, dob, status;
};
// Unlike the current layout, the date of birth is spread over three cells, which the importer has
// to put together itself.
struct OldPt {
    CellInput id, opd, created, name, sex, mobile, day, month, year, history, address, status;
};
// The patient field holds the legacy id from the patient sheet, not a database id, and its type
// counts: the number 12 and the text "12" are different ids.
struct Visit {
    CellInput patient, date, time, notes, fees, paid, mode;
};

// The header is row 0, so data starts at row 1, and the default width of 124 just takes in the
// last column, 123. A smaller width drops the cells beyond it, giving a sheet that really lacks
// those columns: width 20 keeps the address at 18 but loses the date of birth at 86 and the status
// at 123.
void write_pt(const QString& path, const std::vector<Pt>& rows, int width = 124) {
    TestWorkbook wb(path);
    wb.header(width);
    int r = 1;
    for (const Pt& p : rows) {
        const std::pair<int, const CellInput*> cells[] = {
            {0, &p.id},     {1, &p.opd},      {2, &p.created},  {3, &p.name}, {5, &p.sex},
            {6, &p.mobile}, {16, &p.history}, {18, &p.address}, {86, &p.dob}, {123, &p.status}};
        for (const auto& [c, v] : cells)
            if (c < width) wb.put(r, c, *v);
        ++r;
    }
    wb.close();
}

// The default width of 25 ends exactly at the status in column 24, so a width of 24 removes the
// status and nothing else the row holds.
void write_old_pt(const QString& path, const std::vector<OldPt>& rows, int width = 25) {
    TestWorkbook wb(path);
    wb.header(width);
    int r = 1;
    for (const OldPt& p : rows) {
        const std::pair<int, const CellInput*> cells[] = {
            {0, &p.id},  {1, &p.opd},   {2, &p.created}, {3, &p.name},     {5, &p.sex},      {6, &p.mobile},
            {7, &p.day}, {8, &p.month}, {9, &p.year},    {16, &p.history}, {18, &p.address}, {24, &p.status}};
        for (const auto& [c, v] : cells)
            if (c < width) wb.put(r, c, *v);
        ++r;
    }
    wb.close();
}

// Columns 1 and 5 get no value. Width 5 keeps everything up to the notes and loses fees, paid and
// mode; width 8 loses just the mode.
void write_visits(const QString& path, const std::vector<Visit>& rows, int width = 9) {
    TestWorkbook wb(path);
    wb.header(width);
    int r = 1;
    for (const Visit& v : rows) {
        const std::pair<int, const CellInput*> cells[] = {{0, &v.patient}, {2, &v.date}, {3, &v.time},
                                                          {4, &v.notes},   {6, &v.fees}, {7, &v.paid},
                                                          {8, &v.mode}};
        for (const auto& [c, value] : cells)
            if (c < width) wb.put(r, c, *value);
        ++r;
    }
    wb.close();
}

// Every row of a table as "a|b|..." with "-" for null, in id order.
QStringList dump(const char* sql) {
    return database::with_session([&](Session& s) {
        QStringList out;
        for (const Row& row : s.query(sql)) {
            QStringList cells;
            // Null and empty text must stay distinguishable: "-" is a null and nothing between two
            // bars is an empty text. In "Male||||-|Open" the mobile, address and history are
            // empty, while the photo path is null.
            for (const auto& [key, value] : row.items())
                cells << (value.isNull() ? T("-") : value.toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    });
}

// The order of the selected columns is the order of the fields in the expected strings, so a
// change here means rewriting those strings.
QStringList patients() {
    return dump(
        "SELECT id, opd_no, name, dob, sex, mobile, address, medical_history, photo_path, status,"
        " created_date FROM patients ORDER BY id");
}
QStringList visits() {
    return dump(
        "SELECT patient_id, work_date, work_time, notes, fees, paid, payment_mode, print_flag"
        " FROM workdone ORDER BY id");
}
// Lists tables and indexes in name order, so that two calls can be compared to show that an import
// left them as they were. Index definitions are included, which catches an index rebuilt
// differently under its old name. On the server the tables carry an empty third column because
// both halves of the UNION need the same number of columns.
QStringList schema() {
    if (test_server::running_on_server())
        return dump(
            "SELECT 'table', tablename, '' FROM pg_tables WHERE schemaname = current_schema()"
            " UNION ALL SELECT 'index', indexname, indexdef FROM pg_indexes WHERE schemaname = "
            "current_schema()"
            " ORDER BY 2");
    return dump("SELECT type, name, sql FROM sqlite_master ORDER BY name");
}

struct Recorder {
    QStringList texts;
    // The returned function holds a pointer to this Recorder, so the Recorder must stay in place
    // and outlive the import. Texts are appended, and a test that imports twice has to clear them
    // in between.
    import_access::ProgressCallback callback() {
        return [this](const QString& t) { texts << t; };
    }
};

}  // namespace

// Both paths are reused: writing a workbook again within a test replaces what the next import
// reads.
class Importers : public DbTest {
protected:
    QString pt = env.path(T("pt.xlsx"));
    QString wd = env.path(T("workdone.xlsx"));
};

TEST_F(Importers, CurrentLayoutStoresEachColumnAndASecondImportDuplicates) {
    // Takes database id 1, so the imported patients start at 2. The first sheet row carries the
    // same OPD number and is still expected to keep it.
    database::save_patient(Patient{.name = T("Already Here")});  // OPD 0001
    const QStringList before = patients();
    write_pt(pt, {
                     {.id = 1.0,
                      .opd = T("0001"),
                      .created = QDate(2019, 4, 2),
                      .name = T("  Ravi Kumar "),
                      .sex = T("f"),
                      .mobile = 9876543210.0,
                      .history = T("BP"),
                      .address = T("12 Main St"),
                      .dob = QDate(1980, 5, 6),
                      .status = T("closed")},
                     // Ends at column G: the sheet's width still reaches its status and date of birth.
                     {.id = 12.0, .created = T("02/03/2020"), .sex = T("Other"), .mobile = T("")},
                     {.id = 0.0, .name = T("Legacy id zero")},
                     {.id = T("A7"), .name = T("Text Id"), .status = T("Open")},
                 });
    // Three of the eight visits find no patient and are dropped without an error: legacy id 0,
    // whose patient row was itself skipped, the text "12" against the number 12, and the unknown
    // 99.
    write_visits(
        wd,
        {
            {.patient = 1.0,
             .date = QDate(2024, 3, 5),
             .time = 0.5,
             .notes = T(" Scaling "),
             .fees = 1500.0,
             .paid = 1000.0,
             .mode = T("Cash")},
            {.patient = 12.0,
             .date = T("05/03/2000 10:00"),
             .time = 1.5,
             .notes = T("RCT"),
             .fees = T("1,500"),
             .paid = 150.75,
             .mode = T("UPI")},
            {.patient = 12.0, .time = QTime(9, 45, 30), .fees = T("150.00")},
            {.patient = T("A7"), .date = QDateTime(QDate(2024, 3, 6), QTime(18, 30)), .time = T("9:30 AM")},
            {.patient = T("A7"), .time = QDateTime(QDate(2024, 3, 5), QTime(10, 20)), .fees = T(" 700 ")},
            {.patient = 0.0, .notes = T("legacy id zero")},
            {.patient = T("12"), .notes = T("text never matches a number")},
            {.patient = 99.0, .notes = T("no such patient")},
        });

    const ImportSummary first = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(first.patients, 3);
    EXPECT_EQ(first.workdone, 5);
    EXPECT_EQ(first.errors, QStringList());
    // A missing OPD number is made from the legacy id, padded to four characters: 12 gives "0012"
    // and "A7" gives "00A7". A missing name becomes "Patient-12", a sex of "Other" or none becomes
    // Male, and the status keeps its spelling, so "closed" stays in lower case here.
    const QStringList imported_patients{
        "2|0001|Ravi Kumar|1980-05-06|Female|9876543210|12 Main St|BP|-|closed|2019-04-02",
        "3|0012|Patient-12|-|Male||||-|Open|02/03/2020",
        "4|00A7|Text Id|-|Male||||-|Open|-",
    };
    // A numeric time is a fraction of a day: 0.5 gives 12:00 and 1.5 gives 36:00. Text times are
    // cut to five characters, so "9:30 AM" becomes "9:30 " with its space, and a full date and
    // time leaves "2024-". The amount 150.75 loses its fraction, " 700 " is read as 700, but the
    // texts "1,500" and "150.00" count as 0.
    const QStringList imported_visits{
        "2|2024-03-05|12:00|Scaling|1500|1000|Cash|0",
        "3|05/03/2000|36:00|RCT|0|150|UPI|0",
        "3|-|09:45||0|0||0",
        "4|2024-03-06|9:30 ||0|0||0",
        "4|-|2024-||700|0||0",
    };
    QStringList expected_patients = before + imported_patients;
    EXPECT_EQ(patients(), expected_patients);
    EXPECT_EQ(visits(), imported_visits);

    // Nothing is remembered between runs: everything comes in again, with new ids.
    const ImportSummary second = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(second.patients, 3);
    EXPECT_EQ(second.workdone, 5);
    // Three patients came in per run, so ids 2, 3 and 4 return as 5, 6 and 7. Taking one character
    // as the id works because these ids have a single digit.
    for (const QString& p : imported_patients) {
        QString again = p;
        expected_patients << again.replace(0, 1, QString::number(p.left(1).toInt() + 3));
    }
    EXPECT_EQ(patients(), expected_patients);
    QStringList expected_visits = imported_visits;
    // The leading number is the patient's id, so the same shift by 3 shows that the second run's
    // visits belong to the second run's patients, not to the first ones.
    for (const QString& v : imported_visits) {
        QString again = v;
        expected_visits << again.replace(0, 1, QString::number(v.left(1).toInt() + 3));
    }
    EXPECT_EQ(visits(), expected_visits);
}

TEST_F(Importers, DuplicateLegacyIdsTakeTheLastPatientAndTextIdsMatchOnlyTexts) {
    write_pt(pt, {{.id = 12.0, .name = T("First")},
                  {.id = 12.0, .name = T("Second")},
                  {.id = T("12 "), .name = T("Spaced text")}});
    // Visits "a" and "d" both go to the second patient, since the later row with legacy id 12
    // replaces the earlier one. The text "12 " matches with its trailing space intact, and "12"
    // matches neither that text nor the number, so "c" is dropped.
    write_visits(wd, {{.patient = 12.0, .notes = T("a")},
                      {.patient = T("12 "), .notes = T("b")},
                      {.patient = T("12"), .notes = T("c")},
                      {.patient = 12.0, .notes = T("d")}});
    const ImportSummary s = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(s.patients, 3);
    EXPECT_EQ(s.workdone, 3);
    EXPECT_EQ(dump("SELECT patient_id, notes FROM workdone ORDER BY id"), (QStringList{"2|a", "3|b", "2|d"}));
}

TEST_F(Importers, ShortRowsFailInTheCurrentLayoutAndAreSkippedInTheOldOne) {
    // The first row fails on the date of birth, index 86 or column CI. The second has no legacy id
    // and is skipped before any wide column is read, so it adds no error.
    write_pt(pt, {{.id = 5.0, .name = T("Narrow")}, {.name = T("No legacy id")}}, 20);
    write_visits(wd, {});
    ImportSummary s = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(s.patients, 0);
    EXPECT_EQ(s.errors, QStringList{"Patient row 1: no column CI: the sheet is only 20 columns wide"});

    write_pt(pt, {{.id = 5.0, .name = T("Wide")}});
    // The patient sheet is full width again, and the visits stop before the fees in column G. Row
    // 2 names an unknown patient and is passed over before its fees are read, so errors come from
    // rows 1 and 3 alone.
    write_visits(wd, {{.patient = 5.0}, {.patient = 6.0}, {.patient = 5.0}}, 5);
    s = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(s.patients, 1);
    EXPECT_EQ(s.workdone, 0);
    EXPECT_EQ(s.errors, (QStringList{"WorkDone row 1: no column G: the sheet is only 5 columns wide",
                                     "WorkDone row 3: no column G: the sheet is only 5 columns wide"}));

    const QString old_pt = env.path(T("old-pt.xlsx")), old_wd = env.path(T("old-workdone.xlsx"));
    // Both loops try one column too few and then just enough. A short patient row also costs its
    // visit, because no patient is left to attach it to, so one combination of the four stores a
    // visit. The counts come from the summary because patients from earlier passes stay in the
    // database.
    for (const int width : {24, 25}) {
        write_old_pt(old_pt, {{.id = 7.0, .name = T("Old")}}, width);
        for (const int visit_width : {8, 9}) {
            write_visits(old_wd, {{.patient = 7.0, .notes = T("old visit")}}, visit_width);
            s = import_access::import_from_old_xlsx(old_pt, old_wd);
            EXPECT_EQ(s.errors, QStringList());
            EXPECT_EQ(s.patients, width == 25 ? 1 : 0) << width;
            EXPECT_EQ(s.workdone, width == 25 && visit_width == 9 ? 1 : 0) << width << " " << visit_width;
        }
    }
}

TEST_F(Importers, OldLayoutStatusSexAndDateOfBirth) {
    write_old_pt(pt, {
                         {.id = 1.0,
                          .opd = T("OP1"),
                          .created = QDate(2001, 2, 3),
                          .name = T("A"),
                          .sex = T("F"),
                          .mobile = T("99"),
                          .day = 31.0,
                          .month = 2.0,
                          .year = 2000.0,
                          .history = T("h"),
                          .address = T("x"),
                          .status = T("CLOSED")},
                         {.id = 2.0,
                          .name = T("B"),
                          .sex = T("female"),
                          .day = 1.0,
                          .month = 1.0,
                          .year = 1899.0,
                          .status = T("inactive")},
                         {.id = 3.0, .name = T("C"), .day = 5.0, .year = 2000.0},
                         {.id = 4.0,
                          .name = T("D"),
                          .sex = T("m"),
                          .day = T("05"),
                          .month = 3.0,
                          .year = 2000.0,
                          .status = T("Closed")},
                     });
    write_visits(wd, {});
    const ImportSummary s = import_access::import_from_old_xlsx(pt, wd);
    EXPECT_EQ(s.patients, 4);
    EXPECT_EQ(s.errors, QStringList());
    // The date parts are joined without a calendar check, so 31 February 2000 is kept as
    // 2000-02-31, while the year 1899 or a missing month gives null. Text parts work too: "05"
    // counts as day 5. "CLOSED" and "Closed" are both stored as Closed, and "inactive" becomes
    // Open.
    EXPECT_EQ(patients(), (QStringList{"1|OP1|A|2000-02-31|Female|99|x|h|-|Closed|2001-02-03",
                                       "2|0002|B|-|Female||||-|Open|-", "3|0003|C|-|Male||||-|Open|-",
                                       "4|0004|D|2000-03-05|Male||||-|Closed|-"}));
}

TEST_F(Importers, ProgressOnlyAtImportedMultiplesOf500And1000) {
    // Row 1000 has no legacy id, so 1198 of the 1199 patients come in. It would have been the next
    // multiple of 500, and being skipped it reports nothing.
    std::vector<Pt> rows;
    for (int i = 1; i < 1200; ++i) rows.push_back({.id = i == 1000 ? CellInput{} : CellInput{double(i)}});
    write_pt(pt, rows);
    std::vector<Visit> v;
    // Visit 2000 names an unknown patient, which leaves 2099 to store and suppresses the message
    // for 2000. The totals shown in the messages, 1200 and 2101, include the header row.
    for (int i = 1; i <= 2100; ++i) v.push_back({.patient = i == 2000 ? 5000.0 : 1.0});
    write_visits(wd, v);

    Recorder progress;
    const ImportSummary s = import_access::import_from_xlsx(pt, wd, progress.callback());
    EXPECT_EQ(s.patients, 1198);
    EXPECT_EQ(s.workdone, 2099);
    EXPECT_EQ(progress.texts, (QStringList{"Importing patients... 500/1200", "Preparing records... 1000/2101",
                                           "Saving 2099 records to database..."}));

    // Only the header: nothing to import, and the empty batch is still announced.
    write_pt(pt, {});
    progress.texts.clear();
    // The visit sheet still has its 2100 rows and patient 1 is still in the database from the
    // first run, yet nothing is stored: visits are matched against the patients of their own run.
    const ImportSummary empty = import_access::import_from_xlsx(pt, wd, progress.callback());
    EXPECT_EQ(empty.patients, 0);
    EXPECT_EQ(empty.workdone, 0);
    EXPECT_EQ(progress.texts, QStringList{"Saving 0 records to database..."});
}

TEST_F(Importers, ARefusedBatchStoresNoVisitButKeepsThePatients) {
    // Must come before the schema is recorded, so that whatever the refusal adds to the schema is
    // in both listings.
    test_server::refuse(T("workdone"), T("INSERT"), T("visit refused"), T("NEW.notes = 'refuse'"));
    const QStringList schema_before = schema();
    write_pt(pt, {{.id = 1.0, .name = T("A")}, {.id = 2.0, .name = T("B")}});

    struct Case {
        std::vector<Visit> rows;
        QString error;
    };
    // Notes long enough for the batch to reach the server in several pieces.
    std::vector<Visit> large(12000, Visit{.patient = 1.0, .notes = QString(120, QLatin1Char('n'))});
    // The refused row is the last of 12000, so a good part of the batch has gone out before the
    // failure and has to be undone.
    large.back().notes = T("refuse");
    // The amounts lie beyond a signed 64-bit integer, which ends near 9.2e18. The large batch is
    // copied into its case here, so changing its last note afterwards does not affect the loop.
    const Case cases[] = {
        {{{.patient = 1.0, .notes = T("fine")}, {.patient = 2.0, .notes = T("refuse")}}, "visit refused"},
        {{{.patient = 1.0}, {.patient = 2.0, .fees = 1e19}},
         "visit row 2: the fees value is too large to store as a whole number"},
        {{{.patient = 1.0, .paid = T("-99999999999999999999")}},
         "visit row 1: the paid value is too large to store as a whole number"},
        // Large enough for the indexes to be rebuilt inside the transaction: they come back too.
        {large, "visit refused"},
    };
    // Each pass imports the same two patients again, giving 2, 4, 6 and 8 in total. The growing
    // count proves that a failed visit batch does not take the patients with it.
    qint64 stored_patients = 0;
    for (const Case& c : cases) {
        write_visits(wd, c.rows);
        const ImportSummary s = import_access::import_from_xlsx(pt, wd);
        stored_patients += 2;
        EXPECT_EQ(s.patients, 2);
        EXPECT_EQ(s.workdone, 0);
        // One line stands for the whole batch, and even the good visits in it are missing
        // afterwards.
        EXPECT_EQ(s.errors, QStringList{"Batch workdone insert: " + c.error});
        EXPECT_EQ(patients().size(), stored_patients);
        EXPECT_EQ(visits(), QStringList());
        EXPECT_EQ(schema(), schema_before);
    }

    // The same large batch, accepted: every visit, the same indexes, a sound file.
    large.back().notes = T("fine");
    write_visits(wd, large);
    EXPECT_EQ(import_access::import_from_xlsx(pt, wd).workdone, 12000);
    EXPECT_EQ(visits().size(), 12000);
    EXPECT_EQ(schema(), schema_before);
    if (test_server::running_on_server()) return;  // what follows is about the file and its indexes
    EXPECT_EQ(dump("PRAGMA integrity_check"), QStringList{"ok"});
    // SQLite refuses a query whose INDEXED BY index is absent or unusable, and the condition on
    // patient_id gives the index something to serve. A count of 12000 therefore shows that the
    // index exists and covers the loaded rows.
    EXPECT_EQ(dump("SELECT COUNT(*) FROM workdone INDEXED BY idx_workdone_patient WHERE patient_id > 0"),
              QStringList{"12000"});
}

// Texts are stored exactly as read, whatever the bulk load's own format makes
// of backslashes, tabs, line ends and its mark for null.
TEST_F(Importers, VisitTextsAreStoredExactlyAsWritten) {
    // After C++ escaping, the fifth text is a backslash and N, the null mark of PostgreSQL's text
    // COPY format, and the sixth has two backslashes, N, a backslash and t. The last one mixes
    // scripts and ends with a character outside the basic plane, which takes two QChars.
    const char* const texts[] = {"back\\slash",
                                 "tab\there",
                                 "two\nlines",
                                 "carriage\rreturn",
                                 "\\N",
                                 "\\\\N\\t",
                                 "\u0930\u0935\u093f \u00e9\U0001F9B7"};
    write_pt(pt, {{.id = 1.0, .name = T("A")}});
    std::vector<Visit> rows;
    QStringList expected;
    for (const char* text : texts) {
        // The same text goes into both notes and mode, so both columns have to survive unchanged.
        // No date is given, hence the leading "-" for null.
        rows.push_back({.patient = 1.0, .notes = T(text), .mode = T(text)});
        expected << T("-|") + T(text) + T("|") + T(text);
    }
    rows.push_back({.patient = 1.0, .date = QDate(2024, 3, 5)});  // empty texts stay empty
    expected << T("2024-03-05||");
    write_visits(wd, rows);
    const ImportSummary s = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(s.errors, QStringList());
    EXPECT_EQ(dump("SELECT work_date, notes, payment_mode FROM workdone ORDER BY id"), expected);
}

// The other desks hear of an import's patients and of its visits, each when committed.
TEST_F(Importers, OtherDesksAreToldOfTheImportedRecords) {
    if (!test_server::running_on_server()) GTEST_SKIP() << "change notices come from the clinic server";
    pg::Connection other(server::conninfo(*server::current()));
    // Has to run before the import: PostgreSQL delivers a notice only to sessions already
    // listening when it is sent. A connection of its own stands in for another desk.
    other.exec(QByteArray("LISTEN ") + dialect::change_channel());
    write_pt(pt, {{.id = 1.0, .name = T("A")}});
    write_visits(wd, {{.patient = 1.0}, {.patient = 1.0}});
    EXPECT_EQ(import_access::import_from_xlsx(pt, wd).workdone, 2);

    // Two visits are imported but one workdone notice is expected, after the one for patients. The
    // payload joins the sending desk's id and the table name.
    const QStringList expected{database::desk_id() + "|patients", database::desk_id() + "|workdone"};
    QStringList heard;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Takes in whatever has arrived without waiting for more; PQnotifies then hands out
            // the notices one by one until it returns null. The caller owns each notice and must
            // release it with PQfreemem.
            PQconsumeInput(other.handle());
            while (PGnotify* notice = PQnotifies(other.handle())) {
                heard << QString::fromUtf8(notice->extra);
                PQfreemem(notice);
            }
            return heard.size() >= expected.size();
        },
        10000));
    EXPECT_EQ(heard, expected);
}

TEST_F(Importers, UnreadableWorkbooksGiveOneLineAndLeaveTheDatabaseAlone) {
    QFile junk(env.path(T("junk.xlsx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a workbook");
    junk.close();
    write_pt(pt, {{.id = 1.0, .name = T("A")}});
    write_visits(wd, {{.patient = 1.0}});

    for (const QString& bad : {env.path(T("missing.xlsx")), junk.fileName()}) {
        Recorder progress;
        ImportSummary s = import_access::import_from_xlsx(bad, wd, progress.callback());
        ASSERT_EQ(s.errors.size(), 1);
        EXPECT_TRUE(s.errors[0].startsWith("Cannot open " + bad + ": ")) << s.errors[0].toStdString();
        // Requires some reason after the prefix without fixing its wording.
        EXPECT_GT(s.errors[0].size(), ("Cannot open " + bad + ": ").size());
        EXPECT_EQ(s.patients, 0);
        EXPECT_EQ(patients(), QStringList());
        EXPECT_EQ(progress.texts, QStringList());

        // A bad visit workbook: the patients stay, no visit, no batch announced.
        s = import_access::import_from_old_xlsx(pt, bad, progress.callback());
        // The sheet read here has the current layout, but the old importer finds its id and name
        // in the same columns and the sheet is wide enough, so the visit workbook is the one thing
        // that fails.
        ASSERT_EQ(s.errors.size(), 1);
        EXPECT_TRUE(s.errors[0].startsWith("Cannot open " + bad + ": "));
        EXPECT_EQ(s.workdone, 0);
        // Clears the patient just stored; otherwise the next pass would not find the patients
        // table empty after its failed import.
        database::with_session([](Session& s) { s.write("DELETE FROM patients"); });
    }

    // With the right visit workbook the patients come in again, now with their visits.
    const ImportSummary s = import_access::import_from_xlsx(pt, wd);
    EXPECT_EQ(s.patients, 1);
    EXPECT_EQ(s.workdone, 1);
}

TEST(ImportersUncaught, APatientConnectionThatCannotOpenEscapesTheImporter) {
    TempEnv env;
    const QString pt = env.path(T("pt.xlsx"));
    // The patient workbook is readable, so the failure can come from the connection alone. It is
    // also passed as the visit workbook, since the run is expected to throw before visits matter.
    write_pt(pt, {{.id = 1.0, .name = T("A")}});
    ASSERT_TRUE(QDir().mkpath(env.path(T("tuskvale.db"))));  // the database file cannot be opened
    // On the server: a database that is not there.
    const std::optional<server::Settings> chosen = server::current();
    if (chosen) server::use(test_server::settings_for(T("no_such_database")));
    // An unreadable workbook ends up as a line in the summary, but a connection that cannot open
    // reaches the caller as an exception.
    EXPECT_THROW(import_access::import_from_xlsx(pt, pt), std::exception);
    // Puts the earlier server settings back, or later tests in this process would go on connecting
    // to the missing database.
    if (chosen) server::use(chosen);
}

TEST_F(Importers, APatientTransactionUndoneByTheDatabaseEndsTheRunWithNothingStored) {
    // This refusal undoes the whole transaction and not just one statement. The importer cannot
    // note the row and carry on, because the patients inserted before it are gone as well.
    test_server::refuse(T("patients"), T("INSERT"), T("transaction undone"), T("NEW.name = 'undo'"),
                        test_server::Refusal::Transaction);
    // Undone at a later row, and at the very first insert of the run.
    for (const int undone_row : {2, 1}) {
        SCOPED_TRACE(undone_row);
        std::vector<Pt> rows = {
            {.id = 1.0, .name = T("A")}, {.id = 2.0, .name = T("B")}, {.id = 3.0, .name = T("C")}};
        // Rows are numbered from 1 in the error message and from 0 in the vector. With row 2
        // refused, patient A has already been inserted and must vanish too.
        rows[static_cast<std::size_t>(undone_row - 1)].name = T("undo");
        write_pt(pt, rows);
        write_visits(wd, {{.patient = 1.0}, {.patient = 3.0}});
        try {
            import_access::import_from_xlsx(pt, wd);
            // Reached when the import returns normally. It records the failure without throwing,
            // so the table checks below still run.
            ADD_FAILURE() << "the run went on";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "The database undid the patients' transaction: Patient row " +
                                                 std::to_string(undone_row) + ": transaction undone");
        }
        EXPECT_EQ(patients(), QStringList());
        EXPECT_EQ(visits(), QStringList());
    }
}
