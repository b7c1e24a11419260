#pragma once
// Small .xlsx workbooks for the importer and import dialog tests, written with
// libxlsxwriter: cells are placed one by one, dates and times with a number
// format so that they read back as dates and times.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <variant>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// What a test puts into a cell; std::monostate leaves the cell unwritten.
using CellInput = std::variant<std::monostate, double, QString, bool, QDate, QTime, QDateTime>;

class TestWorkbook {
public:
    explicit TestWorkbook(const QString& path);
    ~TestWorkbook();
    TestWorkbook(const TestWorkbook&) = delete;
    TestWorkbook& operator=(const TestWorkbook&) = delete;

    void put(int row, int column, const CellInput& value);
    // Row 0 filled with titles from column A up to `width` columns.
    void header(int width);
    // Writes the file; throws when libxlsxwriter fails.
    void close();

private:
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* time_ = nullptr;
    lxw_format* date_time_ = nullptr;
};
