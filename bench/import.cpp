// How fast a clinic's whole history comes over, and at what memory cost.
//
// Writes a current-layout workbook pair (libxlsxwriter, constant-memory mode):
// patients x 124 columns and visits x 9 columns, imports it into an empty
// database and prints the wall time, the peak resident memory and each
// phase. In the same run it measures the floor: inflating and tokenising the
// two worksheet parts (libzip + expat, nothing else), and inserting as many
// rows of the same shape into the same schema with one prepared statement in
// one transaction. Then the visit insert as the importer does it, against
// that naive insert.
//
// Usage: import [patients=100000] [visits=1000000] [--variants]
//   --variants  also times the batch with only the larger page cache and
//               with only the index rebuild.

#include "core/paths.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "migration/import_access.h"
#include "migration/import_batch.h"
#include "support/support.h"
#include "xlsx/xlsx_reader.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

using Clock = std::chrono::steady_clock;

// Gives the seconds elapsed since `start` as a fraction. The clock is steady, so a change of the
// system time during a long run cannot bend a figure.
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The draws below use literal counts: pick(16) here, pick(12) for last_names, pick(10) for
// treatments, pick(6) for modes and pick(7) for histories. Change a count together with its table,
// or a draw reads past the end or leaves entries out.
const char* const first_names[] = {"Ravi",  "Anita", "Suresh", "Lakshmi", "Arjun", "Priya", "Kiran", "Meena",
                                   "Vijay", "Deepa", "Rahul",  "Sneha",   "Manoj", "Kavya", "Ajay",  "Divya"};
const char* const last_names[] = {"Kumar", "Reddy", "Sharma", "Iyer",  "Nair",   "Rao",
                                  "Patel", "Menon", "Das",    "Singh", "Pillai", "Joshi"};
const char* const treatments[] = {"Scaling and polishing", "RCT 36 first sitting",
                                  "RCT 36 completed",      "Extraction 48 under LA",
                                  "Composite filling 26",  "Crown prep 46",
                                  "Crown cementation 46",  "Consultation, OPG advised",
                                  "Denture try-in",        "Review after extraction, healing well"};
// Repeated entries act as weights: Cash comes up two times in six, and one visit in six has no
// mode.
const char* const modes[] = {"Cash", "UPI", "Card", "Cash", "", "Cheque"};
// Three of the seven entries are empty, so about 43% of the patients have no medical history.
const char* const histories[] = {
    "", "", "", "Diabetic", "Hypertension", "Allergic to penicillin", "On blood thinners"};

// The values the importer reads, shared by the workbook writer and the insert floor.
struct Data {
    // The seed is fixed, so each new Data restarts the same sequence. The values drawn also depend
    // on the order of the calls: adding a draw anywhere shifts what follows it.
    std::mt19937 rng{20240601};
    // Returns 0 to n - 1, and n must be above zero. The remainder is taken on unsigned values, so
    // it cannot be negative.
    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    std::string name() { return std::string(first_names[pick(16)]) + " " + last_names[pick(12)]; }
    // Ten digits, from 9100000000 to 9999999998. The sum does not fit in 32 bits, hence the LL.
    std::string mobile() { return std::to_string(9100000000LL + pick(899999999)); }
    std::string address() {
        return std::to_string(1 + pick(400)) + ", " + last_names[pick(12)] + " Street, Hyderabad";
    }
    // Years run from from_year to from_year + years - 1, so date(2005, 19) covers 2005 to 2023.
    // Days stop at 28, which makes each drawn date valid in February too.
    lxw_datetime date(int from_year, int years) {
        return {from_year + pick(years), 1 + pick(12), 1 + pick(28), 0, 0, 0};
    }
};

// The date as text for the direct inserts, for example 2015-03-04. The workbook holds the same
// kind of date as a formatted number instead.
std::string iso(const lxw_datetime& d) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buffer;
}

// In constant-memory mode a row is flushed as soon as a cell of a later row is written, so callers
// must fill the sheet from top to bottom. Strings go inline into the worksheet part rather than
// into a shared table, so the part that tokenise() reads also holds the texts.
lxw_workbook* open_workbook(const std::string& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    return workbook_new_opt(path.c_str(), &options);
}

// Row 0 takes the headings and row r takes patient r, so patient numbers run from 1 to count
// without gaps. write_visits draws its patient numbers from that same range.
void write_patients(const std::string& path, int count, Data& data) {
    lxw_workbook* wb = open_workbook(path);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd-mm-yyyy");
    for (int c = 0; c < 124; ++c)
        worksheet_write_string(ws, 0, c, ("Field " + std::to_string(c)).c_str(), nullptr);
    for (int r = 1; r <= count; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        // At least six digits, so patient 42 becomes OPD000042. Even a ten-digit number needs only
        // 14 bytes with its terminator.
        char opd[16];
        std::snprintf(opd, sizeof opd, "OPD%06d", r);
        lxw_datetime created = data.date(2005, 19);
        lxw_datetime dob = data.date(1940, 75);
        for (int c = 0; c < 124; ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            switch (c) {
                case 0:
                    worksheet_write_number(ws, row, col, r, nullptr);
                    break;
                case 1:
                    worksheet_write_string(ws, row, col, opd, nullptr);
                    break;
                case 2:
                    // The cell stores a serial number, and only the format marks it as a date.
                    // Without the format it would be a plain number to a reader.
                    worksheet_write_datetime(ws, row, col, &created, date);
                    break;
                case 3:
                    worksheet_write_string(ws, row, col, data.name().c_str(), nullptr);
                    break;
                case 4:
                    // Birth years run from 1940 to 2014, which gives ages from 10 to 84.
                    worksheet_write_number(ws, row, col, 2024 - dob.year, nullptr);
                    break;
                case 5:
                    worksheet_write_string(ws, row, col, data.pick(2) ? "M" : "F", nullptr);
                    break;
                case 6:
                    worksheet_write_string(ws, row, col, data.mobile().c_str(), nullptr);
                    break;
                case 16:
                    // libxlsxwriter writes no cell for an empty string without a format, so a
                    // patient with no history has a gap in the row here.
                    worksheet_write_string(ws, row, col, histories[data.pick(7)], nullptr);
                    break;
                case 18:
                    worksheet_write_string(ws, row, col, data.address().c_str(), nullptr);
                    break;
                case 86:
                    worksheet_write_datetime(ws, row, col, &dob, date);
                    break;
                case 123:
                    worksheet_write_string(ws, row, col, data.pick(5) ? "Open" : "Closed", nullptr);
                    break;
                default:
                    // The columns nobody reads still cost the reader their parsing.
                    if (c % 2)
                        worksheet_write_number(ws, row, col, data.pick(1000), nullptr);
                    else
                        worksheet_write_string(ws, row, col, "n/a", nullptr);
            }
        }
    }
    // Closing is what assembles the xlsx file, so a full disk or a bad path shows up here. It also
    // frees the workbook with its sheets and formats, so none of them may be used afterwards.
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + path);
}

// Patients are drawn at random for each visit, so one patient's visits lie scattered over the
// sheet. `patients` must be at least 1, as it is the divisor in pick().
void write_visits(const std::string& path, int count, int patients, Data& data) {
    lxw_workbook* wb = open_workbook(path);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd-mm-yyyy");
    lxw_format* time = workbook_add_format(wb);
    format_set_num_format(time, "hh:mm");
    const char* titles[] = {"PatientID", "VisitID", "Date", "Time", "Notes",
                            "Doctor",    "Fees",    "Paid", "Mode"};
    for (int c = 0; c < 9; ++c) worksheet_write_string(ws, 0, c, titles[c], nullptr);
    for (int r = 1; r <= count; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        lxw_datetime day = data.date(2005, 19);
        // Fees are whole hundreds from 0 to 4900.
        const int fees = 100 * data.pick(50);
        worksheet_write_number(ws, row, 0, 1 + data.pick(patients), nullptr);
        worksheet_write_number(ws, row, 1, r, nullptr);
        worksheet_write_datetime(ws, row, 2, &day, date);
        // A spreadsheet time is a fraction of a day. The minute runs from 540 to 1139, so 09:00 is
        // stored as 540 / 1440 = 0.375 and the latest time is 18:59.
        worksheet_write_number(ws, row, 3, (9 * 60 + data.pick(600)) / 1440.0, time);
        worksheet_write_string(ws, row, 4, treatments[data.pick(10)], nullptr);
        worksheet_write_string(ws, row, 5, "Dr. Rao", nullptr);
        worksheet_write_number(ws, row, 6, fees, nullptr);
        // The payment falls short of the fees by 0, 100 or 200: fees of 1500 give 1500, 1400 or
        // 1300 paid.
        worksheet_write_number(ws, row, 7, fees - 100 * data.pick(3), nullptr);
        worksheet_write_string(ws, row, 8, modes[data.pick(6)], nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write " + path);
}

// These three do nothing, but registering them makes expat deliver each element and run of text,
// so the floor includes the cost of those calls.
void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

// Inflates one worksheet part and runs expat over it with empty handlers.
double tokenise(const std::string& path) {
    // The clock starts before the archive is opened, so reading the zip directory counts towards
    // the floor as well.
    const auto start = Clock::now();
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("cannot open " + path);
    // libxlsxwriter gives this name to the first sheet, and both workbooks have just one.
    zip_file_t* part = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
    if (!part) throw std::runtime_error("no worksheet in " + path);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // 1 << 18 bytes is 256 KiB. Only one such chunk of the inflated part is held at a time,
    // however large the sheet is.
    std::vector<char> buffer(1 << 18);
    zip_int64_t n = 0;
    // A chunk may end in the middle of a tag, as expat keeps its state between calls. The loop
    // runs until zip_fread has no more bytes to give.
    while ((n = zip_fread(part, buffer.data(), buffer.size())) > 0)
        if (XML_Parse(parser, buffer.data(), static_cast<int>(n), 0) != XML_STATUS_OK)
            throw std::runtime_error("bad XML in " + path);
    // An empty final call tells expat that the document has ended.
    XML_Parse(parser, nullptr, 0, 1);
    XML_ParserFree(parser);
    zip_fclose(part);
    // Closes the archive without writing anything back. The part opened from it is closed first.
    zip_discard(zip);
    return since(start);
}

// One flat list instead of a record per patient: patient i, counted from 0, starts at index 9 * i.
// The order of the nine must match the column list in insert_patients, which binds them by
// position.
struct PatientValues {
    std::vector<std::string>
        text;  // 9 per patient: opd, name, dob, sex, mobile, address, history, status, created
};

// Dates are already ISO text and the sex is a full word, where the workbook has serial dates and M
// or F. No conversion is left for the timed insert, which only binds these strings.
PatientValues patient_values(int count, Data& data) {
    PatientValues out;
    out.text.reserve(static_cast<std::size_t>(count) * 9);
    for (int r = 1; r <= count; ++r) {
        char opd[16];
        std::snprintf(opd, sizeof opd, "OPD%06d", r);
        const lxw_datetime created = data.date(2005, 19), dob = data.date(1940, 75);
        for (const std::string& s :
             {std::string(opd), data.name(), iso(dob), std::string(data.pick(2) ? "Male" : "Female"),
              data.mobile(), data.address(), std::string(histories[data.pick(7)]),
              std::string(data.pick(5) ? "Open" : "Closed"), iso(created)})
            out.text.push_back(s);
    }
    return out;
}

// Fills the importer's own batch type, so the naive insert and store_visit_batch are given exactly
// the same rows. The ranges follow write_visits, but the values are drawn afresh and are not those
// in the workbook.
import_access::VisitBatch visit_values(int count, int patients, Data& data) {
    import_access::VisitBatch batch;
    batch.reserve(static_cast<std::size_t>(count));
    for (int r = 1; r <= count; ++r) {
        const int fees = 100 * data.pick(50);
        // Minutes since midnight, split into hours and minutes below: 545 becomes 09:05.
        const int minutes = 9 * 60 + data.pick(600);
        batch.add(1 + data.pick(patients), QString::fromStdString(iso(data.date(2005, 19))),
                  QStringLiteral("%1:%2")
                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0')),
                  QString::fromUtf8(treatments[data.pick(10)]), {fees}, {fees - 100 * data.pick(3)},
                  QString::fromUtf8(modes[data.pick(6)]), static_cast<std::size_t>(r));
    }
    return batch;
}

// The expected code is passed in because success differs by call: SQLITE_OK for a prepare,
// SQLITE_DONE for a finished insert. The message belongs to the connection, so it has to be read
// before another call on it replaces it.
void check(sqlite3* db, int rc, int expected) {
    if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

// Patients, one prepared statement, inside the caller's transaction.
void insert_patients(sqlite3* db, const PatientValues& values) {
    // Without a transaction opened by the caller, each step would commit on its own and the figure
    // would mostly show commits.
    sqlite3_stmt* s = nullptr;
    check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO patients (opd_no, name, dob, sex, mobile, address, medical_history,"
                             " status, created_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             -1, &s, nullptr),
          SQLITE_OK);
    // Steps by nine, one patient at a time, so the list's length must be a multiple of nine.
    for (std::size_t i = 0; i < values.text.size(); i += 9) {
        for (int k = 0; k < 9; ++k) {
            const std::string& t = values.text[i + static_cast<std::size_t>(k)];
            // SQLite counts parameters from 1, hence k + 1. SQLITE_STATIC makes it use the bytes
            // in place without a copy, so `values` must stay unchanged until the step is done.
            sqlite3_bind_text(s, k + 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
        check(db, sqlite3_step(s), SQLITE_DONE);
        // A statement that has been stepped must be reset before it accepts new bindings. The old
        // ones survive the reset, but all nine are bound again for the next patient.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// Visits the plain way: one prepared statement, the connection's own cache, indexes kept up row by row.
void insert_visits_naive(sqlite3* db, const import_access::VisitBatch& batch) {
    sqlite3_stmt* s = nullptr;
    check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO workdone (patient_id, work_date, work_time, notes, fees, paid,"
                             " payment_mode) VALUES (?, ?, ?, ?, ?, ?, ?)",
                             -1, &s, nullptr),
          SQLITE_OK);
    for (const auto& e : batch.entries()) {
        // A visit's texts lie end to end from its offset in the order date, time, notes, mode,
        // with only their lengths recorded. With a 10-byte date and a 5-byte time, the notes start
        // 15 bytes in. `t` walks along them, so these lines cannot be reordered freely.
        const char* t = batch.text(e.offset);
        sqlite3_bind_int64(s, 1, e.patient_id);
        sqlite3_bind_text(s, 2, t, static_cast<int>(e.date_len), SQLITE_STATIC);
        t += e.date_len;
        sqlite3_bind_text(s, 3, t, static_cast<int>(e.time_len), SQLITE_STATIC);
        t += e.time_len;
        sqlite3_bind_text(s, 4, t, static_cast<int>(e.notes_len), SQLITE_STATIC);
        t += e.notes_len;
        sqlite3_bind_int64(s, 5, e.fees);
        sqlite3_bind_int64(s, 6, e.paid);
        // Mode is the last column but directly follows the notes in the packed text, so `t`
        // already points at it. Fees and paid are numbers held in the entry and do not move `t`.
        sqlite3_bind_text(s, 7, t, static_cast<int>(e.mode_len), SQLITE_STATIC);
        check(db, sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// A fresh, initialised database in its own folder under `root`.
void fresh_database(const QTemporaryDir& root, const QString& name) {
    // Each phase passes its own name, so it starts without the rows of an earlier one. The path
    // has to be switched before init_db, or the tables would be set up in the previous place.
    const QString dir = QDir(root.path()).filePath(name);
    QDir().mkpath(dir);
    paths::set_executable_dir_for_tests(dir);
    database::init_db();
}

}  // namespace

int main(int argc, char** argv) {
    int patients = 100000, visits = 1000000;
    bool variants = false;
    // The option may stand before, between or after the numbers, which are taken in order.
    // Anything else lands here too, so a misspelt option makes std::stoi throw and ends the run.
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variants") == 0)
            variants = true;
        else
            numbers.emplace_back(argv[i]);
    }
    if (!numbers.empty()) patients = std::stoi(numbers[0]);
    if (numbers.size() > 1) visits = std::stoi(numbers[1]);

    // Holds the workbooks and every database of the run, and deletes them all when main returns.
    QTemporaryDir root;
    const std::string pt = QDir(root.path()).filePath(QStringLiteral("pt.xlsx")).toStdString();
    const std::string wd = QDir(root.path()).filePath(QStringLiteral("workdone.xlsx")).toStdString();

    auto start = Clock::now();
    {
        // One generator serves both writers, so the visits carry on the sequence where the
        // patients left it.
        Data data;
        write_patients(pt, patients, data);
        write_visits(wd, visits, patients, data);
    }
    std::printf("workbooks: %d patients x 124 columns, %d visits x 9 columns, written in %.1f s\n", patients,
                visits, since(start));
    // A peak never goes down, so this shows how much of the later figure was already reached while
    // writing the workbooks.
    std::printf("before import: peak %.0f MiB\n", bench::peak_mib());

    // The import, with its phases marked by its own progress texts.
    fresh_database(root, QStringLiteral("import"));
    // A default time point means that the phase has not been seen yet.
    Clock::time_point first_patient{}, first_visit{}, saving{};
    // The phases are recognised by the first word of the importer's progress texts. If that
    // wording changes there, it must change here, or the marks stay unset and the spans below mean
    // nothing.
    const import_access::ProgressCallback marks = [&](const QString& text) {
        const auto now = Clock::now();
        if (text.startsWith(QLatin1String("Importing")) && first_patient == Clock::time_point{})
            first_patient = now;
        if (text.startsWith(QLatin1String("Preparing")) && first_visit == Clock::time_point{})
            first_visit = now;
        // Unlike the two marks above, the last such text counts, not the first.
        if (text.startsWith(QLatin1String("Saving"))) saving = now;
    };
    start = Clock::now();
    const import_access::ImportSummary summary =
        import_access::import_from_xlsx(QString::fromStdString(pt), QString::fromStdString(wd), marks);
    const double wall = since(start);
    // Read before the readers, the value lists and the batch below allocate anything, as their
    // memory would otherwise be counted as the importer's.
    const double import_peak = bench::peak_mib();
    const auto span = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    // The end is derived from `wall` rather than read from the clock again, so the four phases
    // below add up to the wall time.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wall));

    std::printf("\nimport: %lld patients, %lld visits, %lld errors\n",
                static_cast<long long>(summary.patients), static_cast<long long>(summary.workdone),
                static_cast<long long>(summary.errors.size()));
    for (const QString& e : summary.errors.mid(0, 3)) std::printf("  %s\n", qPrintable(e));
    std::printf("  wall %.2f s, peak memory %.0f MiB\n", wall, import_peak);
    std::printf("  read patient workbook (to patient row 500)   %6.2f s\n", span(start, first_patient));
    std::printf("  patients stored + visit workbook read        %6.2f s\n", span(first_patient, first_visit));
    std::printf("  visit batch prepared                          %6.2f s\n", span(first_visit, saving));
    std::printf("  visit batch stored                            %6.2f s\n", span(saving, end));

    // The readers alone, to split the middle phase.
    try {
        start = Clock::now();
        // Only the listed columns are asked for, ten of the 124. This sheet stays in memory while
        // the visits are read below.
        const xlsx::Sheet s =
            xlsx::read_active_sheet(QString::fromStdString(pt), {{0, 1, 2, 3, 5, 6, 16, 18, 86, 123}});
        std::printf("  (reader alone: patients %.2f s, %zu rows, %.0f MiB held", since(start), s.row_count(),
                    static_cast<double>(s.memory_bytes()) / 1048576.0);
        start = Clock::now();
        // Seven of the nine columns: the visit number (1) and the doctor (5) are left out.
        const xlsx::Sheet v = xlsx::read_active_sheet(QString::fromStdString(wd), {{0, 2, 3, 4, 6, 7, 8}});
        std::printf("; visits %.2f s, %zu rows, %.0f MiB held)\n", since(start), v.row_count(),
                    static_cast<double>(v.memory_bytes()) / 1048576.0);
    } catch (const std::exception& e) {
        // A reader that fails only costs this line of the report; the floor is still measured.
        std::printf("  (reader: %s)\n", e.what());
    }

    // The floor.
    const double tokenise_pt = tokenise(pt), tokenise_wd = tokenise(wd);
    // All values are made before a timer starts, so drawing and formatting them does not count
    // towards the floor.
    Data data;
    const PatientValues pv = patient_values(patients, data);
    const import_access::VisitBatch batch = visit_values(visits, patients, data);
    std::printf("\nvisit batch held compactly: %.0f MiB for %zu visits\n",
                static_cast<double>(batch.memory_bytes()) / 1048576.0, batch.size());

    fresh_database(root, QStringLiteral("floor"));
    double insert_patients_s = 0, insert_visits_s = 0;
    {
        const auto db = database::get_connection();
        start = Clock::now();
        // Both inserts share one transaction. The patients go in first because the visits refer to
        // them by patient_id.
        db->exec("BEGIN");
        insert_patients(db->getHandle(), pv);
        insert_patients_s = since(start);
        insert_visits_naive(db->getHandle(), batch);
        db->exec("COMMIT");
        // The commit falls into the visits' share: with 2 s for the patients and 9 s in all, the
        // visits get 7 s.
        insert_visits_s = since(start) - insert_patients_s;
    }
    // The four parts are added as if done one after another. A floor of 20 s and an import of 30 s
    // print as 1.50x, just on the goal.
    const double floor = tokenise_pt + tokenise_wd + insert_patients_s + insert_visits_s;
    std::printf("\nfloor: tokenise patients %.2f s + visits %.2f s; insert patients %.2f s + visits %.2f s\n",
                tokenise_pt, tokenise_wd, insert_patients_s, insert_visits_s);
    std::printf("  floor %.2f s; import %.2f s = %.2fx the floor (goal 1.5x); peak %.0f MiB (goal 512)\n",
                floor, wall, wall / floor, import_peak);

    // The importer's batch store against the naive visit insert.
    const auto timed_batch = [&](const QString& name, const import_access::BatchTuning& tuning) {
        // The patients are stored and committed before the clock starts, so only the visits are
        // timed, and each tuning starts from the same contents.
        fresh_database(root, name);
        {
            const auto db = database::get_connection();
            db->exec("BEGIN");
            insert_patients(db->getHandle(), pv);
            db->exec("COMMIT");
        }
        const auto t = Clock::now();
        import_access::store_visit_batch(batch, tuning);
        return since(t);
    };
    // An empty initialiser leaves the tuning at its defaults.
    const double tuned = timed_batch(QStringLiteral("tuned"), {});
    std::printf("\nvisit insert: naive %.2f s, as the importer does it %.2f s (%.1fx faster)\n",
                insert_visits_s, tuned, insert_visits_s / tuned);
    if (variants) {
        // One measure at a time: 262144 KiB is a page cache of 256 MiB with the index rebuild off,
        // and the next call has it the other way round.
        const double cache_only =
            timed_batch(QStringLiteral("cache"), {.cache_kib = 262144, .rebuild_indexes = false});
        const double rebuild_only =
            timed_batch(QStringLiteral("rebuild"), {.cache_kib = 0, .rebuild_indexes = true});
        std::printf("  larger page cache only %.2f s; index rebuild only %.2f s\n", cache_only, rebuild_only);
    }
    // Moves the paths off the temporary folder before `root` deletes it on return.
    paths::set_executable_dir_for_tests(QString());
    return 0;
}
