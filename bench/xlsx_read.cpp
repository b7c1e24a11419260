// How fast the workbook reader reads the two big sheets of a clinic's history
// (100,000 patients × 124 columns, 1,000,000 visits × 9 columns), against the
// floor of merely unpacking the worksheet part and tokenising it with expat.
//
//   bench/xlsx_read [folder]   (workbooks are written there, or reused when present)

#include "support/support.h"
#include "xlsx/xlsx_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <expat.h>
#include <functional>
#include <string>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// Workbooks already in the given folder are reused, so a change to these counts shows only after
// they are deleted.
constexpr int kPatients = 100000;
constexpr int kPatientColumns = 124;
// With its header row this still fits the 1,048,576 rows a worksheet can hold.
constexpr int kVisits = 1000000;
constexpr int kVisitColumns = 9;

// The columns the importers read.
const std::vector<int> kPatientRead = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 18, 24, 86, 123};
// Zero-based positions, leaving out 1 and 5, the id and doctor columns of write_visits.
const std::vector<int> kVisitRead = {0, 2, 3, 4, 6, 7, 8};

// The writers index these lists with literal remainders (8, 8, 6 and 5), so a change of length
// must be carried into them.
const char* const kFirst[] = {"Asha", "Ravi", "Meena", "Arjun", "Lakshmi", "Kiran", "Divya", "Suresh"};
const char* const kLast[] = {"Rao", "Kumar", "Iyer", "Nair", "Reddy", "Shetty", "Pillai", "Menon"};
const char* const kNotes[] = {"Scaling and polishing",    "RCT first sitting, 36",  "Extraction 48, LA given",
                              "Composite filling 11, 21", "Review after two weeks", "Crown preparation 46"};
// The empty entry leaves a gap: libxlsxwriter skips an empty string that has no format, so no cell
// is written.
const char* const kModes[] = {"Cash", "UPI", "Card", "", "Cheque"};

void write_patients(const QString& path) {
    lxw_workbook_options options{};
    // Each row is flushed when the next one begins, so rows must be written from top to bottom.
    // Strings are stored inline in the worksheet part, not in a shared table, so the pass over
    // that part alone covers the text too.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    // A date is stored as a plain number; only this format marks the cell as a date.
    format_set_num_format(date, "dd-mm-yyyy");
    for (int c = 0; c < kPatientColumns; ++c)
        worksheet_write_string(sheet, 0, c, ("Column " + std::to_string(c)).c_str(), nullptr);
    char text[96];
    for (int r = 1; r <= kPatients; ++r) {
        worksheet_write_number(sheet, r, 0, r, nullptr);
        std::snprintf(text, sizeof text, "OPD%06d", r);
        worksheet_write_string(sheet, r, 1, text, nullptr);
        // Days stop at 28, so every month is valid: row 100 gives 17-05-2012.
        lxw_datetime created = {2010 + r % 14, 1 + r % 12, 1 + r % 28, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 2, &created, date);
        // The surname moves on once per eight rows, so 64 consecutive rows cover all 64 pairs; row
        // 9 is "Ravi Kumar".
        std::snprintf(text, sizeof text, "%s %s", kFirst[r % 8], kLast[(r / 8) % 8]);
        worksheet_write_string(sheet, r, 3, text, nullptr);
        worksheet_write_number(sheet, r, 4, 5 + r % 80, nullptr);
        worksheet_write_string(sheet, r, 5, r % 3 ? "Female" : "Male", nullptr);
        std::snprintf(text, sizeof text, "98%08d", r * 37 % 100000000);
        worksheet_write_string(sheet, r, 6, text, nullptr);
        for (int c = 7; c < kPatientColumns; ++c) {
            // Columns 16, 18, 86 and 123 hold the kinds of value the importers look for; the
            // remaining ones are filler of text, numbers and gaps.
            if (c == 16) {
                // Only every fifth row gets the text; the empty string writes no cell.
                worksheet_write_string(sheet, r, c, r % 5 ? "" : "Diabetic, on metformin", nullptr);
            } else if (c == 18) {
                std::snprintf(text, sizeof text, "%d, %d Cross, Jayanagar, Bengaluru 5600%02d", r % 400,
                              r % 9, r % 99);
                worksheet_write_string(sheet, r, c, text, nullptr);
            } else if (c == 86) {
                lxw_datetime born = {1940 + r % 70, 1 + r % 12, 1 + r % 28, 0, 0, 0};
                worksheet_write_datetime(sheet, r, c, &born, date);
            } else if (c == 123) {
                worksheet_write_string(sheet, r, c, r % 10 ? "Open" : "Closed", nullptr);
            } else if ((r + c) % 4 == 0) {
                continue;  // an empty cell now and then
            } else if (c % 3 == 0) {
                worksheet_write_string(sheet, r, c, kModes[(r + c) % 5], nullptr);
            } else {
                worksheet_write_number(sheet, r, c, (r * c) % 1000, nullptr);
            }
        }
    }
    // Closing assembles the file and frees the workbook, so a write failure such as a full disk
    // may surface only here.
    if (workbook_close(book) != LXW_NO_ERROR) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void write_visits(const QString& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd-mm-yyyy");
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "hh:mm");
    const char* headers[] = {"patient_id", "id",   "work_date", "work_time", "notes",
                             "doctor",     "fees", "paid",      "mode"};
    for (int c = 0; c < kVisitColumns; ++c) worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    for (int r = 1; r <= kVisits; ++r) {
        // The product reaches 7,919,000,000 and needs 64 bits. As 7919 shares no factor with
        // 100,000, each run of 100,000 visits meets every patient once, ten visits each in all.
        // Row 1 goes to patient 7920.
        worksheet_write_number(sheet, r, 0, static_cast<double>(1 + (std::int64_t{r} * 7919) % kPatients),
                               nullptr);
        worksheet_write_number(sheet, r, 1, r, nullptr);
        lxw_datetime day = {2012 + r % 12, 1 + r % 12, 1 + r % 28, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 2, &day, date);
        // A time is a fraction of a day: 630 minutes, 10:30, is 0.4375. The values run from 09:00
        // to 18:59.
        worksheet_write_number(sheet, r, 3, (9 * 60 + r % 600) / 1440.0, time);
        worksheet_write_string(sheet, r, 4, kNotes[r % 6], nullptr);
        worksheet_write_string(sheet, r, 5, "Dr. Rao", nullptr);
        worksheet_write_number(sheet, r, 6, 100 * (1 + r % 50), nullptr);
        // Every seventh visit is 50 short: row 7 has fees of 800 and paid 750.
        worksheet_write_number(sheet, r, 7, 100 * (1 + r % 50) - (r % 7 ? 0 : 50), nullptr);
        worksheet_write_string(sheet, r, 8, kModes[r % 5], nullptr);
    }
    if (workbook_close(book) != LXW_NO_ERROR) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Takes the fastest run, because other load on the machine can only add time.
double best_of(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// Empty callbacks, so that the last floor figure shows what expat spends on reporting elements and
// text before a reader does anything with them.
void XMLCALL no_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL no_end(void*, const XML_Char*) {}
void XMLCALL no_text(void*, const XML_Char*, int) {}

// Unpacks the worksheet part and, unless `tokenise` is false, runs expat over it.
std::uint64_t floor_pass(const QString& path, bool tokenise, bool handlers) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // The name libxlsxwriter gives to the first worksheet; a reused workbook needs its sheet under
    // the same name.
    zip_file_t* file = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0);
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (handlers) {
        XML_SetElementHandler(parser, no_start, no_end);
        XML_SetCharacterDataHandler(parser, no_text);
    }
    std::uint64_t total = 0;
    std::vector<char> plain(256 * 1024);
    for (;;) {
        // Reading straight into expat's buffer saves a copy. The buffer has to be requested again
        // before each XML_ParseBuffer call.
        void* buffer = tokenise ? XML_GetBuffer(parser, 256 * 1024) : plain.data();
        const zip_int64_t got = zip_fread(file, buffer, 256 * 1024);
        if (got < 0) break;
        total += static_cast<std::uint64_t>(got);
        // The read of 0 bytes is passed on as the final piece, which tells expat the document has
        // ended; hence the exit test comes after it.
        if (tokenise) XML_ParseBuffer(parser, static_cast<int>(got), got == 0);
        if (got == 0) break;
    }
    XML_ParserFree(parser);
    zip_fclose(file);
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return total;
}

void measure(const char* name, const QString& path, const std::vector<int>& columns) {
    // An untimed pass that yields the unpacked size and also brings the file into the system's
    // cache before the timed passes.
    const std::uint64_t bytes = floor_pass(path, false, false);
    // Each figure adds one stage to the one before, so the differences show the cost of tokenising
    // and then of the callbacks.
    const double inflate = best_of(3, [&] { floor_pass(path, false, false); });
    const double bare = best_of(3, [&] { floor_pass(path, true, false); });
    const double empty = best_of(3, [&] { floor_pass(path, true, true); });
    std::printf("%s: %s, worksheet part %.0f MiB unpacked (file %.1f MiB)\n", name, qPrintable(path),
                bytes / 1048576.0, QFile(path).size() / 1048576.0);
    std::printf("  floor: inflate only %.2f s, inflate + expat %.2f s, with empty handlers %.2f s\n", inflate,
                bare, empty);

    for (const bool some : {true, false}) {
        xlsx::Options options;
        // Left at its default for the second round, which reads every column.
        if (some) options.columns = columns;
        std::size_t rows = 0, memory = 0;
        int width = 0;
        double peak = 0;
        const double read = best_of(3, [&] {
            bench::reset_peak();
            // Read straight after the reset, this is the memory already resident, so the
            // difference below is what the read added at its peak. `peak` keeps the last of the
            // three runs.
            const double before = bench::peak_mib();
            // The sheet is destroyed at the end of each run, so its release is part of the timed
            // read.
            const xlsx::Sheet sheet = xlsx::read_active_sheet(path, options);
            peak = bench::peak_mib() - before;
            rows = sheet.row_count();
            width = sheet.width();
            memory = sheet.memory_bytes();
        });
        // The ratio is taken against expat without handlers: 3.0 s over a floor of 1.5 s prints
        // 2.00×.
        std::printf(
            "  read %s: %.2f s = %.2f× the expat floor; %zu rows × %d; held %.1f MiB; peak +%.0f MiB\n",
            some ? "with the importer's columns" : "all columns", read, read / bare, rows, width,
            memory / 1048576.0, peak);
    }

    xlsx::Options options;
    options.columns = columns;
    // Read once outside the timer, so the figure below covers only the cell() calls.
    const xlsx::Sheet sheet = xlsx::read_active_sheet(path, options);
    std::size_t values = 0;
    const double walk = best_of(3, [&] {
        // Reset in each run, or the count would come out three times too high.
        values = 0;
        for (std::size_t r = 0; r < sheet.row_count(); ++r) {
            // Counts the cells whose value holds something other than its first alternative.
            for (const int c : columns) values += sheet.cell(r, c).index() != 0;
        }
    });
    std::printf("  cell() over the importer's columns: %.2f s for %zu values\n", walk, values);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir temporary;
    // A folder given on the command line keeps its workbooks for later runs; the temporary one is
    // deleted at exit.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    const QString patients = QDir(folder).filePath("bench_pt.xlsx");
    const QString visits = QDir(folder).filePath("bench_workdone.xlsx");
    for (const auto& [path, write] :
         {std::pair{patients, &write_patients}, std::pair{visits, &write_visits}}) {
        // Reuse goes by file name alone, so a changed writer takes effect only once the old
        // workbook is gone.
        if (QFile::exists(path)) continue;
        QElapsedTimer timer;
        timer.start();
        write(path);
        std::printf("wrote %s in %.1f s\n", qPrintable(path), timer.nsecsElapsed() / 1e9);
    }
    measure("patients", patients, kPatientRead);
    measure("visits", visits, kVisitRead);
    return 0;
}
