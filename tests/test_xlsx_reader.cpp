// The .xlsx reader: workbooks written by libxlsxwriter for every kind of cell,
// hand-made packages for what that library never writes, and damaged files.

#include "xlsx/xlsx_archive.h"
#include "xlsx/xlsx_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

using xlsx::Value;

// A typed text form, so that a whole number never passes for a real or a text.
std::string describe(const Value& value) {
    // One overload for each type a cell can hold, chosen by std::visit. The word in front keeps
    // equal-looking values apart: qint64{12} gives "int 12" and 12.0 gives "real 12".
    struct Visitor {
        std::string operator()(std::monostate) const { return "none"; }
        std::string operator()(qint64 v) const { return "int " + std::to_string(v); }
        std::string operator()(double v) const {
            char buffer[40];
            // Seventeen significant digits are enough to tell any two different doubles apart.
            std::snprintf(buffer, sizeof buffer, "real %.17g", v);
            return buffer;
        }
        std::string operator()(const QString& v) const { return "text \"" + v.toStdString() + "\""; }
        std::string operator()(bool v) const { return v ? "bool true" : "bool false"; }
        std::string operator()(const QDateTime& v) const {
            // The formatted text is the same in every time zone, so a value that is not in UTC is
            // marked; otherwise the comparison would miss it.
            return std::string("datetime ") + (v.timeSpec() == Qt::UTC ? "" : "(not UTC) ") +
                   v.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
        }
        std::string operator()(const QTime& v) const {
            return "time " + v.toString("HH:mm:ss.zzz").toStdString();
        }
        std::string operator()(const QDate& v) const {
            return "date " + v.toString("yyyy-MM-dd").toStdString();
        }
        std::string operator()(const xlsx::Duration& v) const { return "duration " + std::to_string(v.days); }
        std::string operator()(const xlsx::ErrorValue& v) const { return "error " + v.text.toStdString(); }
    };
    return std::visit(Visitor{}, value);
}

// Expected moments are in UTC, in line with the mark that describe() puts on any other time zone.
Value datetime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// ---- Hand-made packages -------------------------------------------------

struct Part {
    // The path inside the package, such as "xl/workbook.xml", with forward slashes and no leading
    // one.
    std::string name;
    std::string data;
};

// With a password, every part is encrypted (when this libzip can encrypt; else returns false).
bool write_zip(const QString& path, const std::vector<Part>& parts, const char* password = nullptr) {
    int error = 0;
    // Truncating lets a test write the same path again and again, as read_book() does, without
    // entries left over from the package before.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    if (!archive) return false;
    bool encrypted = true;
    for (const Part& part : parts) {
        // The last argument 0 means that libzip neither frees nor copies the data. It reads the
        // buffers in zip_close(), so the parts must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, part.data.data(), part.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0);
        if (password && zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_128,
                                                password) != 0) {
            // The part is still written, only unencrypted. The package is therefore complete, and
            // it is up to the caller to skip a test that needs encryption.
            encrypted = false;
        }
    }
    // Nothing is packed or written before this call, so write errors show up here.
    EXPECT_EQ(zip_close(archive), 0);
    return encrypted;
}

const char* const kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Ends in a slash; the kind of relationship, such as "worksheet" or "styles", is appended to it.
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string sheet_xml(const std::string& rows) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet ") + kMain + "><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// A workbook whose sheets hold the given <sheetData> contents.
struct Book {
    // Entry i becomes the part sheet(i+1).xml, the sheet name S(i+1) and the relationship
    // rId(i+1), so the first sheet is S1 with rId1.
    std::vector<std::string> sheets;
    std::string workbook_head;   // e.g. <workbookPr/> and <bookViews>
    std::string shared_strings;  // the <si> items; no part when empty
    std::string cell_formats;    // <numFmts> and <cellXfs>; no styles part when empty
    // Changes only the target written in the relationship. The parts stay under xl/worksheets/, so
    // another value must still lead there.
    std::string sheet_target_prefix = "worksheets/";

    // The order of the result is relied on by other tests: the workbook is at index 1 and the last
    // worksheet comes at the end. parts_file() callers change p[1] and p.back() by position, so a
    // new part must not be put before or after these.
    std::vector<Part> parts() const {
        std::string sheets_xml, rels;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            sheets_xml += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "worksheet\" Target=\"" +
                    sheet_target_prefix + "sheet" + n + ".xml\"/>";
        }
        std::vector<Part> parts{
            {"_rels/.rels",
             std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                 kRel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml", std::string("<workbook ") + kMain + ">" + workbook_head + "<sheets>" +
                                    sheets_xml + "</sheets></workbook>"},
        };
        if (!shared_strings.empty()) {
            // The letters in rIdS and rIdT keep these ids apart from the numbered ones of the
            // sheets.
            rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel +
                    "sharedStrings\" Target=\"sharedStrings.xml\"/>";
            parts.push_back(
                {"xl/sharedStrings.xml", std::string("<sst ") + kMain + ">" + shared_strings + "</sst>"});
        }
        if (!cell_formats.empty()) {
            rels +=
                std::string("<Relationship Id=\"rIdT\" Type=\"") + kRel + "styles\" Target=\"styles.xml\"/>";
            parts.push_back({"xl/styles.xml",
                             std::string("<styleSheet ") + kMain + ">" + cell_formats + "</styleSheet>"});
        }
        // Added only now because the optional parts above append their own relationships to rels
        // first.
        parts.push_back(
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                 "</Relationships>"});
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheet_xml(sheets[i])});
        }
        return parts;
    }
};

// Formats: s="1" a date (built-in 14), s="2" a custom date, s="3" [h]:mm.
const char* const kDateFormats =
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy hh:mm"/>)"
    R"(<numFmt numFmtId="165" formatCode="[h]:mm"/></numFmts>)"
    R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>)";

// gtest builds a new fixture for each test, so each has a folder of its own and file names cannot
// clash between tests.
class XlsxReaderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Writes to the same book.xlsx on every call, so only the last book is on disk. The returned
    // sheet is what a test compares.
    xlsx::Sheet read_book(const Book& book, const xlsx::Options& options = {}) {
        const QString file = path("book.xlsx");
        write_zip(file, book.parts());
        return xlsx::read_active_sheet(file, options);
    }

    // Runs `write` on a fresh libxlsxwriter workbook and reads the result.
    xlsx::Sheet read_written(const std::function<void(lxw_workbook*, lxw_worksheet*)>& write,
                             bool constant_memory = false) {
        const QByteArray file = QFile::encodeName(path("written.xlsx"));
        lxw_workbook_options options{};
        // In this mode libxlsxwriter writes rows out as it goes instead of holding the sheet in
        // memory, which also changes how text is stored.
        options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        write(workbook, sheet);
        // Closing writes the file and frees the workbook with its sheets and formats, so it has to
        // come before the read, and no pointer handed to `write` may be used afterwards.
        EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
        return xlsx::read_active_sheet(QString::fromLocal8Bit(file));
    }

    QTemporaryDir dir_;
};

// ---- Every kind of cell, as libxlsxwriter writes it ---------------------

struct WrittenCase {
    const char* what;
    // Receives the row that belongs to the case and writes its one cell into column A there.
    std::function<void(lxw_workbook*, lxw_worksheet*, lxw_row_t)> write;
    Value expected;
};

// The workbook owns the format and frees it on closing, so callers never release it.
lxw_format* number_format(lxw_workbook* workbook, const char* code) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_num_format(format, code);
    return format;
}

// The lambda copies the pointer to the format code and not the text, so the code must outlive the
// write; string literals do. Without a code the cell gets no format and stays a plain number.
auto number(double value, const char* code = nullptr) {
    return [=](lxw_workbook* wb, lxw_worksheet* ws, lxw_row_t row) {
        worksheet_write_number(ws, row, 0, value, code ? number_format(wb, code) : nullptr);
    };
}

// Must be mutable, because worksheet_write_datetime() takes a pointer to a non-const value and
// gets the lambda's own copy.
auto moment(lxw_datetime when, const char* code) {
    return [=](lxw_workbook* wb, lxw_worksheet* ws, lxw_row_t row) mutable {
        worksheet_write_datetime(ws, row, 0, &when, number_format(wb, code));
    };
}

// Puts all cases into one workbook, case i in row i, and compares typed descriptions. A date is
// stored as a plain number, so only the number format tells the reader what it is: the letters d,
// m, y, h and s count only outside quotes, escapes and brackets, except that [h] and [mm] mean
// elapsed time.
TEST_F(XlsxReaderTest, ReadsEveryKindOfCellAsWritten) {
    // Serial dates count days from 1900-01-01 as 1 and include a 29 February 1900 that never
    // existed. Up to 59 the count therefore starts from 1899-12-31, and from 61 on from
    // 1899-12-30: 59 gives 28 February and 61 gives 1 March. Serial 60 has no real day and reads
    // as 28 February. Serials below 1 are times of day: 1 - 1e-10 lies about 0.009 ms before
    // midnight, rounds up to serial 1 and so reads as 1900-01-01.
    const std::vector<WrittenCase> cases = {
        {"whole number", number(42), qint64{42}},
        {"negative whole number", number(-7), qint64{-7}},
        {"real number", number(150.75), 150.75},
        {"whole number past 16 digits is stored with an exponent", number(1e20), 1e20},
        {"text", [](auto, auto ws, auto row) { worksheet_write_string(ws, row, 0, "Asha Rao", nullptr); },
         QString("Asha Rao")},
        {"text beyond ASCII",
         [](auto, auto ws, auto row) { worksheet_write_string(ws, row, 0, "Dr. Ünal ₹", nullptr); },
         QString("Dr. Ünal ₹")},
        {"true", [](auto, auto ws, auto row) { worksheet_write_boolean(ws, row, 0, 1, nullptr); }, true},
        {"false", [](auto, auto ws, auto row) { worksheet_write_boolean(ws, row, 0, 0, nullptr); }, false},
        {"formula with a cached number",
         [](auto, auto ws, auto row) { worksheet_write_formula_num(ws, row, 0, "=40+2", nullptr, 42); },
         qint64{42}},
        {"formula with a cached text",
         [](auto, auto ws, auto row) {
             // The last argument is stored as the formula's result. The reader returns this stored
             // text; neither side calculates the formula.
             worksheet_write_formula_str(ws, row, 0, "=\"a\"&\"b\"", nullptr, "ab");
         },
         QString("ab")},
        {"date", moment({2023, 5, 17, 0, 0, 0}, "yyyy-mm-dd"), datetime(2023, 5, 17)},
        {"date and time, milliseconds kept", moment({2020, 1, 2, 3, 4, 5.678}, "dd/mm/yyyy hh:mm:ss"),
         datetime(2020, 1, 2, 3, 4, 5, 678)},
        {"built-in date format 14",
         [](auto wb, auto ws, auto row) {
             lxw_format* format = workbook_add_format(wb);
             // Format 14 is built in, so the file holds only its number and no format code. The
             // reader has to know by itself that it is a date; 45063 is 17 May 2023.
             format_set_num_format_index(format, 14);
             worksheet_write_number(ws, row, 0, 45063, format);
         },
         datetime(2023, 5, 17)},
        {"time of day below one day", moment({0, 0, 0, 9, 45, 30}, "hh:mm"), QTime(9, 45, 30)},
        {"midnight as a time of day", number(0, "hh:mm"), QTime(0, 0)},
        {"elapsed hours", number(1.5, "[h]:mm"), xlsx::Duration{1.5}},
        {"elapsed minutes", number(0.25, "[mm]:ss"), xlsx::Duration{0.25}},
        {"quoted d, m and y are not a date", number(12, R"(0" days, monthly")"), qint64{12}},
        {"escaped letters are not a date", number(3.5, R"(0.0\ \d\a\y\s)"), 3.5},
        {"colour in brackets is not a date", number(5, "[Red]0;[Blue]-0"), qint64{5}},
        {"only the first section decides", number(5, R"(0;"dd")"), qint64{5}},
        {"serial 1 is 1900-01-01", number(1, "yyyy-mm-dd"), datetime(1900, 1, 1)},
        {"serial 59 is 1900-02-28", number(59, "yyyy-mm-dd"), datetime(1900, 2, 28)},
        {"serial 60, the day that never was, reads as 1900-02-28", number(60, "yyyy-mm-dd"),
         datetime(1900, 2, 28)},
        {"serial 61 is 1900-03-01", number(61, "yyyy-mm-dd"), datetime(1900, 3, 1)},
        {"a negative serial stays a number", number(-3, "yyyy-mm-dd"), qint64{-3}},
        {"a fraction a hair below midnight rounds to the next day", number(1 - 1e-10, "hh:mm"),
         datetime(1900, 1, 1)},
    };
    const xlsx::Sheet sheet = read_written([&](lxw_workbook* wb, lxw_worksheet* ws) {
        for (std::size_t i = 0; i < cases.size(); ++i) cases[i].write(wb, ws, static_cast<lxw_row_t>(i));
    });
    // Each case stores one cell in its own row, so a smaller count means that a cell was lost. The
    // loop below depends on row i belonging to case i.
    ASSERT_EQ(sheet.row_count(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(describe(sheet.cell(i, 0)), describe(cases[i].expected)) << cases[i].what;
    }
}

TEST_F(XlsxReaderTest, ConstantMemoryWorkbooksUseInlineStrings) {
    const xlsx::Sheet sheet = read_written(
        [](lxw_workbook*, lxw_worksheet* ws) {
            // Rows have to be written from top to bottom in this mode, since a finished row can no
            // longer be changed.
            worksheet_write_string(ws, 0, 0, "Cash", nullptr);
            worksheet_write_string(ws, 0, 1, "a longer note about the visit", nullptr);
            worksheet_write_number(ws, 1, 1, 1500, nullptr);
        },
        true);
    EXPECT_EQ(describe(sheet.cell(0, 0)), describe(QString("Cash")));
    EXPECT_EQ(describe(sheet.cell(0, 1)), describe(QString("a longer note about the visit")));
    // The number sits in column B with nothing before it, so its place must come from the file and
    // not from a count of cells.
    EXPECT_EQ(describe(sheet.cell(1, 1)), describe(qint64{1500}));
}

TEST_F(XlsxReaderTest, ReadsZip64Workbooks) {
    // Large exports are written with ZIP64 records; small ones may carry them too.
    const QByteArray file = QFile::encodeName(path("zip64.xlsx"));
    lxw_workbook_options options{};
    // Forces the ZIP64 records, which a workbook of this size would not need. read_written() has
    // no switch for this, so the workbook is made by hand here.
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(workbook, nullptr);
    worksheet_write_string(ws, 0, 0, "id", nullptr);
    worksheet_write_number(ws, 1, 0, 12, nullptr);
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    const xlsx::Sheet sheet = xlsx::read_active_sheet(QString::fromLocal8Bit(file));
    EXPECT_EQ(describe(sheet.cell(0, 0)), describe(QString("id")));
    EXPECT_EQ(describe(sheet.cell(1, 0)), describe(qint64{12}));
}

TEST_F(XlsxReaderTest, ReadsTheSheetThatWasActiveWhenSaved) {
    const xlsx::Sheet sheet = read_written([](lxw_workbook* wb, lxw_worksheet* first) {
        worksheet_write_string(first, 0, 0, "first", nullptr);
        lxw_worksheet* second = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(second, 0, 0, "second", nullptr);
        // Without this call the first sheet would stay the active one. Its different text shows
        // which sheet was read.
        worksheet_activate(second);
    });
    EXPECT_EQ(describe(sheet.cell(0, 0)), describe(QString("second")));
}

// ---- What a row is -------------------------------------------------------

TEST_F(XlsxReaderTest, RowsRunFromRowOneToTheLastStoredRowAndToTheSheetsWidth) {
    // libxlsxwriter counts rows and columns from 0, like sheet.cell(): the cells written are A2,
    // C5 and AO4.
    const xlsx::Sheet sheet = read_written([](lxw_workbook* wb, lxw_worksheet* ws) {
        worksheet_write_number(ws, 1, 0, 1, nullptr);  // row 1 left out, row 2 holds A only
        worksheet_write_number(ws, 4, 2, 3, nullptr);  // rows 3-4 skipped
        lxw_format* bold = workbook_add_format(wb);
        format_set_bold(bold);
        // libxlsxwriter drops a blank cell that has no format, so the bold format is what gets
        // this cell into the file.
        worksheet_write_blank(ws, 3, 40, bold);  // a stray formatted cell far to the right
    });
    // Column index 40 is the furthest cell stored, so the width is 41, although that cell holds no
    // value.
    EXPECT_EQ(sheet.width(), 41);
    ASSERT_EQ(sheet.row_count(), 5u);
    for (std::size_t row = 0; row < 5; ++row) {
        for (int column = 0; column < sheet.width(); ++column) {
            // Only these two places may hold a value. The blank at row 3, column 40 counts for the
            // width but must read as empty like the rest.
            const bool stored = (row == 1 && column == 0) || (row == 4 && column == 2);
            EXPECT_EQ(std::holds_alternative<std::monostate>(sheet.cell(row, column)), !stored)
                << row << "," << column;
        }
    }
    EXPECT_EQ(describe(sheet.cell(4, 2)), describe(qint64{3}));
    // Past the width and past the last row there is nothing, and asking costs nothing.
    EXPECT_EQ(describe(sheet.cell(4, 41)), "none");
    EXPECT_EQ(describe(sheet.cell(5, 0)), "none");
    // The sheet spans 5 rows by 41 columns, 205 places, with two values in them. The bound keeps
    // the memory tied to the values stored, so that one stray cell cannot make a sheet expensive.
    EXPECT_LT(sheet.memory_bytes(), 4096u);
}

TEST_F(XlsxReaderTest, ChosenColumnsKeepTheirValuesWhileEveryCellCountsForTheWidth) {
    Book book;
    // H2 has the column index 7 and is the furthest cell, so it sets the width to 8 even though
    // its column is not asked for.
    book.sheets = {R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>)"
                   R"(<row r="2"><c r="A2"><v>4</v></c><c r="H2"><v>5</v></c></row>)"};
    // Column numbers start at 0, so A and C are kept. B1 and H2 are in the file but read as empty.
    const xlsx::Sheet sheet = read_book(book, {.columns = {0, 2}});
    EXPECT_EQ(sheet.width(), 8);
    EXPECT_EQ(describe(sheet.cell(0, 0)), describe(qint64{1}));
    EXPECT_EQ(describe(sheet.cell(0, 1)), "none");
    EXPECT_EQ(describe(sheet.cell(0, 2)), describe(qint64{3}));
    EXPECT_EQ(describe(sheet.cell(1, 7)), "none");
}

// ---- What libxlsxwriter never writes ------------------------------------

struct HandCase {
    const char* what;
    Book book;
    // The first row's length is taken as the expected width, so there must be at least one row,
    // and empty places are spelled out with `none`.
    std::vector<std::vector<Value>> rows;  // the whole sheet, row by row, to its width
};

Book sheet_only(const std::string& rows) {
    Book book;
    book.sheets = {rows};
    return book;
}

// The cells refer to the <si> items by their position, counted from 0.
Book with_strings(const std::string& rows, const std::string& strings) {
    Book book = sheet_only(rows);
    book.shared_strings = strings;
    return book;
}

// All of these books share kDateFormats, so s="1" to s="3" mean the same in each. The head goes in
// front of <sheets>, where the 1904 date setting belongs.
Book with_formats(const std::string& rows, const std::string& head = {}) {
    Book book = sheet_only(rows);
    book.cell_formats = kDateFormats;
    book.workbook_head = head;
    return book;
}

// With 1904 dates serial 0 is 1904-01-01, so 1 gives 2 January and 43601.25 gives 17 May 2023 at
// 06:00, the day that 45063 stands for in the 1900 count. Style s="9" points past the four cell
// formats, and its value stays a plain number. Numbers keep their written form: "12.0" and "1E3"
// are reals, " 5 " is whole, and twenty nines do not fit into 64 bits and become a real.
TEST_F(XlsxReaderTest, ReadsHandMadeWorkbooks) {
    // A default value stands for an empty cell and fills the gaps in the expected rows.
    const Value none;
    Book second_active;
    second_active.sheets = {R"(<row><c t="inlineStr"><is><t>first</t></is></c></row>)",
                            R"(<row><c t="inlineStr"><is><t>second</t></is></c></row>)"};
    // activeTab counts from 0, so 1 means the second sheet.
    second_active.workbook_head = R"(<bookViews><workbookView activeTab="1"/></bookViews>)";
    Book absolute_target = sheet_only(R"(<row r="1"><c r="A1"><v>7</v></c></row>)");
    // A leading slash makes the target count from the package root; without one it counts from the
    // workbook's folder, xl/. Both have to reach the same part.
    absolute_target.sheet_target_prefix = "/xl/worksheets/";

    // A row or cell without r takes the place after the one before: after row 4 comes 5, and after
    // B4 comes C4, so that sheet is five rows by three columns. In text, _xHHHH_ stands for one
    // UTF-16 unit. _x005F_ is an underscore and shields what follows, so "_x005F_x0041_" reads as
    // "_x0041_" and not as "A". Two units in a row can form one character, while "_x12_" lacks the
    // four digits and stays as it is.
    const std::vector<HandCase> cases = {
        {"inline strings, rich runs joined, phonetic runs left out",
         sheet_only(
             R"(<row r="1"><c r="A1" t="inlineStr"><is><t>plain</t></is></c>)"
             R"(<c r="B1" t="inlineStr"><is><r><rPr><b/></rPr><t>Ra</t></r><r><t xml:space="preserve">o </t></r>)"
             R"(<rPh sb="0" eb="1"><t>ラオ</t></rPh></is></c></row>)"),
         {{QString("plain"), QString("Rao ")}}},
        {"an inline string kept in <v> by a lax writer",
         sheet_only(R"(<row r="1"><c r="A1" t="inlineStr"><v>lax</v></c></row>)"),
         {{QString("lax")}}},
        {"rows and cells without r follow the one before",
         sheet_only(
             R"(<row><c><v>1</v></c><c><v>2</v></c></row><row r="4"><c r="B4"><v>3</v></c><c><v>4</v></c></row>)"
             R"(<row><c><v>5</v></c></row>)"),
         {{qint64{1}, qint64{2}, none},
          {none, none, none},
          {none, none, none},
          {none, qint64{3}, qint64{4}},
          {qint64{5}, none, none}}},
        {"cells out of order in a row, the later of two in one place counts",
         sheet_only(R"(<row r="1"><c r="C1"><v>3</v></c><c r="A1"><v>1</v></c><c r="C1"><v>9</v></c></row>)"),
         {{qint64{1}, none, qint64{9}}}},
        {"shared strings with rich text, phonetics and escapes",
         with_strings(
             R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)",
             R"(<si><t>a_x000D_b_x005F_x0041_</t></si>)"
             R"(<si><r><t>Na</t></r><r><rPr><i/></rPr><t>me</t></r><rPh><t>ネ</t></rPh></si>)"),
         {{QString("Name"), QString("a\rb_x0041_"), QString("Name")}}},
        {"escapes in inline strings and cached formula text, pairs for characters past 64K",
         sheet_only(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x_x000A_y</t></is></c>)"
                    R"(<c r="B1" t="str"><f>A1</f><v>_xD83D__xDE00_!_x12_</v></c></row>)"),
         {{QString("x\ny"), QString::fromUtf8("\xF0\x9F\x98\x80!_x12_")}}},
        {"errors, booleans, ISO dates and uncalculated formulas",
         sheet_only(
             R"(<row r="1"><c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="B1" t="e"><v>#N/A</v></c>)"
             R"(<c r="C1" t="b"><v>1</v></c><c r="D1" t="d"><v>2021-03-04</v></c>)"
             R"(<c r="E1" t="d"><v>2021-03-04T05:06:07.5Z</v></c><c r="F1"><f>A1</f></c></row>)"),
         {{xlsx::ErrorValue{"#DIV/0!"}, xlsx::ErrorValue{"#N/A"}, true, QDate(2021, 3, 4),
           datetime(2021, 3, 4, 5, 6, 7, 500), none}}},
        {"1900 dates, times and durations through styles",
         with_formats(
             R"(<row r="1"><c r="A1" s="1"><v>45063</v></c><c r="B1" s="2"><v>45063.75</v></c>)"
             R"(<c r="C1" s="2"><v>0.5</v></c><c r="D1" s="3"><v>1.5</v></c><c r="E1" s="9"><v>2</v></c></row>)"),
         {{datetime(2023, 5, 17), datetime(2023, 5, 17, 18), QTime(12, 0), xlsx::Duration{1.5}, qint64{2}}}},
        {"1904 dates",
         with_formats(
             R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>1</v></c><c r="C1" s="2"><v>43601.25</v></c></row>)",
             R"(<workbookPr date1904="1"/>)"),
         {{QTime(0, 0), datetime(1904, 1, 2), datetime(2023, 5, 17, 6)}}},
        {"activeTab on the second sheet", second_active, {{QString("second")}}},
        {"a relationship target from the package root", absolute_target, {{qint64{7}}}},
        {"a stray cell far to the right makes the width; <dimension> is not trusted",
         sheet_only(R"(<row r="2"><c r="A2"><v>1</v></c><c r="E2" s="0"/></row>)"),
         {{none, none, none, none, none}, {qint64{1}, none, none, none, none}}},
        {"numbers stored as the file writes them",
         sheet_only(R"(<row r="1"><c r="A1"><v>12.0</v></c><c r="B1"><v>1E3</v></c>)"
                    R"(<c r="C1"><v>99999999999999999999</v></c><c r="D1"><v> 5 </v></c></row>)"),
         {{12.0, 1000.0, 1e20, qint64{5}}}},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.what);
        const xlsx::Sheet sheet = read_book(c.book);
        // Stops the whole test when the shape is wrong, since comparing cell by cell would then
        // say little. The trace above names the case.
        ASSERT_EQ(sheet.row_count(), c.rows.size());
        ASSERT_EQ(static_cast<std::size_t>(sheet.width()), c.rows[0].size());
        for (std::size_t row = 0; row < c.rows.size(); ++row) {
            for (std::size_t column = 0; column < c.rows[row].size(); ++column) {
                EXPECT_EQ(describe(sheet.cell(row, static_cast<int>(column))), describe(c.rows[row][column]))
                    << "row " << row << ", column " << column;
            }
        }
    }
}

TEST_F(XlsxReaderTest, NamespacePrefixesAreIgnored) {
    std::vector<Part> parts = sheet_only("").parts();
    // The last part is the worksheet. Every element in it carries the prefix, while the other
    // parts of the package keep the plain form.
    parts.back().data =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
        R"(<x:row r="1"><x:c r="B1" t="inlineStr"><x:is><x:t>ok</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)";
    write_zip(path("prefixed.xlsx"), parts);
    const xlsx::Sheet sheet = xlsx::read_active_sheet(path("prefixed.xlsx"));
    EXPECT_EQ(describe(sheet.cell(0, 1)), describe(QString("ok")));
}

TEST_F(XlsxReaderTest, ReadsFromMemoryAsFromAFile) {
    write_zip(path("m.xlsx"), sheet_only(R"(<row r="1"><c r="A1"><v>7</v></c></row>)").parts());
    QFile file(path("m.xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The buffer is passed as pointer and length, so `bytes` is kept in a variable that lives
    // through the read.
    const xlsx::Sheet sheet = xlsx::read_active_sheet_from_memory(bytes.constData(), bytes.size());
    EXPECT_EQ(describe(sheet.cell(0, 0)), describe(qint64{7}));
}

// ---- Bad input ------------------------------------------------------------

struct BadCase {
    const char* what;
    // Creates the file at the given path. The first case leaves it out on purpose, so that the
    // path leads nowhere.
    std::function<void(const QString& file)> make;
    // Only a part is compared, so the rest of the wording and the file name may change freely.
    const char* message;  // a part of the error's text
};

void write_bytes(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    // ASSERT_TRUE leaves only this helper and not the test that called it. The file is closed when
    // `out` goes out of scope, so the bytes are on disk on return.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
}

auto book_file(Book book) {
    // Captures a copy, because the lambda runs in the loop further down, long after the book
    // passed in is gone.
    return [book](const QString& file) { write_zip(file, book.parts()); };
}

// Starts from a good one-cell workbook and lets `change` spoil it, so that each case differs from
// a readable file in one point only. The vector holds the package relationships, the workbook, its
// relationships and the worksheet, in this order.
auto parts_file(std::function<void(std::vector<Part>&)> change) {
    return [change](const QString& file) {
        std::vector<Part> parts = sheet_only(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").parts();
        change(parts);
        write_zip(file, parts);
    };
}

TEST_F(XlsxReaderTest, BadInputIsAClearError) {
    // The limits are tested one step past the edge: the last column is XFD, so XFE is refused, and
    // the last row is 1048576, so 1048577 is. Shared strings count from 0, so index 3 with a
    // single item is past the end, and the message has to name the cell, the index and the number
    // of items.
    const std::vector<BadCase> cases = {
        {"no such file", [](const QString&) {}, "No such file"},
        {"an empty file", [](const QString& f) { write_bytes(f, ""); }, "The file is empty."},
        {"a text file", [](const QString& f) { write_bytes(f, "name,mobile\nAsha,98450\n"); },
         "not an .xlsx workbook"},
        {"an encrypted or old-format workbook",
         [](const QString& f) {
             write_bytes(f, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
         },
         "encrypted"},
        {"a truncated file",
         [](const QString& f) {
             write_zip(f, sheet_only(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").parts());
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // A zip keeps its directory at the end, so cutting the file in half takes the list of
             // entries away.
             file.resize(file.size() / 2);
         },
         "damaged or incomplete"},
        {"a part whose packed data is damaged",
         [](const QString& f) {
             std::string rows;
             // Enough rows to make the packed sheet reach well past the bytes that are changed
             // below.
             for (int r = 1; r <= 2000; ++r) {
                 // The remainder differs in every one of the 2000 rows (7919, 5831, 3743 and so
                 // on), so the data does not pack down to almost nothing.
                 rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 7919 % 10007) +
                         "</v></c></row>";
             }
             write_zip(f, sheet_only(rows).parts());
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             const qsizetype sheet =
                 bytes.indexOf("xl/worksheets/sheet1.xml");  // its local header comes first
             // Starts 2000 bytes after the name, inside the packed data, and XOR with a mask other
             // than 0 changes every byte it touches. The headers and the directory stay intact, so
             // the archive still opens and the error comes only when the part is unpacked.
             for (qsizetype i = sheet + 2000; i < sheet + 2100; ++i)
                 bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
             // readAll() has left the position at the end. The length is unchanged, so writing
             // from the start replaces the content exactly.
             file.seek(0);
             file.write(bytes);
         },
         "the part xl/worksheets/sheet1.xml cannot be unpacked"},
        {"a zip that is not a workbook",
         [](const QString& f) {
             // Opens as a zip without trouble; what it lacks is the package relationships that
             // lead to a workbook.
             write_zip(f, {{"content.xml", "<office/>"}});
         },
         "no workbook part"},
        {"a missing worksheet part", parts_file([](std::vector<Part>& p) { p.pop_back(); }),
         "xl/worksheets/sheet1.xml is missing"},
        {"malformed XML", parts_file([](std::vector<Part>& p) { p.back().data = sheet_xml("<row><c>"); }),
         "not well-formed XML"},
        {"a document type with entities", parts_file([](std::vector<Part>& p) {
             // The entity b would expand to three copies of a, 30 characters in all. The expected
             // message is about the declaration itself, so the size of the expansion plays no
             // part.
             p.back().data =
                 R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;">]>)"
                 R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>)";
         }),
         "declares a document type"},
        {"an external entity", parts_file([](std::vector<Part>& p) {
             // Index 1 is the workbook, so this also shows that document types are refused outside
             // the worksheets.
             p[1].data = R"(<!DOCTYPE workbook SYSTEM "file:///etc/passwd"><workbook/>)";
         }),
         "declares a document type"},
        {"shared strings referred to but missing",
         book_file(sheet_only(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")), "holds none"},
        {"a shared string past the end",
         book_file(with_strings(R"(<row r="1"><c r="B1" t="s"><v>3</v></c></row>)", "<si><t>x</t></si>")),
         "cell B1 refers to shared string 3, but the workbook holds only 1"},
        {"a cell reference past the last column",
         book_file(sheet_only(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")), "\"XFE1\""},
        {"a row number past the last row", book_file(sheet_only(R"(<row r="1048577"><c><v>1</v></c></row>)")),
         "\"1048577\""},
        {"rows out of order",
         book_file(sheet_only(R"(<row r="3"><c><v>1</v></c></row><row r="2"><c><v>1</v></c></row>)")),
         "out of order"},
        {"no sheets",
         parts_file([](std::vector<Part>& p) { p[1].data = std::string("<workbook ") + kMain + "/>"; }),
         "holds no sheets"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the first element is the case's index, which gives each case its own
        // file. This works only because c is a reference into the vector and not a copy.
        const QString file = path(QString("bad-%1.xlsx").arg(&c - cases.data()));
        c.make(file);
        try {
            (void)xlsx::read_active_sheet(file);
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler below and fails the test as well, so each refusal has to be an xlsx::Error.
            ADD_FAILURE() << "read without an error";
        } catch (const xlsx::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST_F(XlsxReaderTest, APasswordProtectedZipIsAClearError) {
    // write_zip() returns false when this libzip cannot encrypt. The file then holds readable
    // parts, and the check below would have nothing to refuse.
    if (!write_zip(path("locked.xlsx"), sheet_only(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").parts(),
                   "secret")) {
        GTEST_SKIP() << "this libzip cannot encrypt";
    }
    try {
        (void)xlsx::read_active_sheet(path("locked.xlsx"));
        ADD_FAILURE() << "read without an error";
    } catch (const xlsx::Error& error) {
        // The text is checked too, so that the user is told about the password and not about a
        // damaged file.
        EXPECT_NE(std::string(error.what()).find("protected with a password"), std::string::npos)
            << error.what();
    }
}

TEST_F(XlsxReaderTest, NeverWritesTheFile) {
    const QString file = path("ro.xlsx");
    write_zip(file, sheet_only(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").parts());
    // Without write permission, an attempt to open the file for writing fails for an ordinary
    // user. The time of the last change, taken after this step, covers the runs where it would
    // succeed.
    QFile::setPermissions(file, QFile::ReadOwner);
    const QDateTime before = QFileInfo(file).lastModified();
    EXPECT_EQ(xlsx::read_active_sheet(file).row_count(), 1u);
    EXPECT_EQ(QFileInfo(file).lastModified(), before);
}

// ---- The unpacked-size cap, also when the zip directory lies ---------------

class NullHandler : public xlsx::detail::XmlHandler {
public:
    // The cap concerns the bytes unpacked and not their meaning, so the parsed events are thrown
    // away.
    void start(const char*, const char**) override {}
    void end(const char*) override {}
    void text(const char*, int) override {}
};

// Sets the unpacked size that the zip's headers give for every entry.
void falsify_sizes(QByteArray& zip, quint32 size) {
    // Goes through every record with the given signature and overwrites the four bytes at `offset`
    // from its start. The lowest byte comes first: 1000 is 0x3E8 and is written as E8 03 00 00.
    const auto patch = [&](const char* signature, int offset) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        }
    };
    // A zip gives the unpacked size twice, 22 bytes into an entry's local header and 24 bytes into
    // its record in the directory. Both are changed, so that the two still agree.
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
}

TEST_F(XlsxReaderTest, APartPastItsCapIsRefusedEvenWhenTheHeadersLie) {
    // Two hundred thousand spaces pack down to very little, so the size of the file gives no hint
    // of what comes out.
    const std::string big = sheet_xml(std::string(200000, ' '));
    write_zip(path("big.xlsx"), {{"xl/worksheets/sheet1.xml", big}});
    NullHandler handler;
    const auto archive = xlsx::detail::Archive::open_file(path("big.xlsx"));
    // A part exactly as large as its cap is still allowed; only more than that is refused.
    EXPECT_NO_THROW(archive.parse("xl/worksheets/sheet1.xml", big.size(), handler));
    EXPECT_THROW(archive.parse("xl/worksheets/sheet1.xml", 100000, handler), xlsx::Error);

    QFile file(path("big.xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The headers now claim 1000 bytes, well below the cap of 100000. A check of the stated size
    // alone would let the part through, so the bytes have to be counted while they are unpacked.
    falsify_sizes(bytes, 1000);
    try {
        // Opening is inside the try as well, because an error from there would also end up in the
        // handler, where the message check tells it from the one wanted. `bytes` is declared
        // outside and outlives the archive.
        const auto lying =
            xlsx::detail::Archive::open_memory(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        lying.parse("xl/worksheets/sheet1.xml", 100000, handler);
        ADD_FAILURE() << "read past the cap";
    } catch (const xlsx::Error& error) {
        EXPECT_NE(std::string(error.what()).find("unpacks to more than 100000 bytes"), std::string::npos)
            << error.what();
    }
}

// Inputs that once crashed the reader under the fuzzer (with AddressSanitizer
// on, a regression shows as a crash here). Each must read or be refused.
TEST(XlsxReaderFuzzFindings, ReadOrRefusedNeverACrash) {
    const QDir folder(TUSKVALE_TEST_DATA "/fuzz");
    const QStringList files = folder.entryList(QDir::Files);
    // QDir lists a missing folder as empty, and without this check the test would then pass
    // without having read a single file.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        try {
            const xlsx::Sheet sheet = xlsx::read_active_sheet(folder.filePath(name));
            // Visits the cells too, since a damaged file may pass the read and fail only on
            // access. The bounds keep the time short when a file claims a huge sheet.
            for (std::size_t row = 0; row < sheet.row_count() && row < 100; ++row) {
                for (int column = 0; column < sheet.width() && column < 200; ++column)
                    (void)sheet.cell(row, column);
            }
        } catch (const xlsx::Error& error) {
            // Being refused is a good result here, but the error must carry a text.
            EXPECT_STRNE(error.what(), "");
        }
    }
}

}  // namespace
