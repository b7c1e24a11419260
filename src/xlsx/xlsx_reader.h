#pragma once
// Streaming reader of .xlsx workbooks (libzip + expat, no DOM): opens a file
// read-only and gives the active worksheet's rows as cell values.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace xlsx {

// A workbook that cannot be read; the message is meant for a person.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An elapsed duration in days, from a [h]:mm, [m] or [s] number format.
struct Duration {
    double days = 0;
    bool operator==(const Duration&) const = default;
};

// An error cell, with its text such as "#N/A".
struct ErrorValue {
    QString text;
    bool operator==(const ErrorValue&) const = default;
};

// One cell value. std::monostate is "no value". QDateTime is a date-and-time
// (held in UTC, so no time zone or daylight saving shifts it), QTime a time
// of day (date-formatted numbers below one day), QDate a date-only ISO cell.
using Value = std::variant<std::monostate, qint64, double, QString, bool, QDateTime, QTime, QDate, Duration,
                           ErrorValue>;

struct Options {
    // When not empty, only these columns (0-based) keep their values; every
    // stored cell still counts towards the sheet's width.
    std::vector<int> columns;
};

// The active worksheet, read whole. Rows run from row 1 to the last stored
// row; every row is `width()` cells wide, unstored cells reading as no value.
class Sheet {
public:
    Sheet();
    ~Sheet();
    Sheet(Sheet&&) noexcept;
    Sheet& operator=(Sheet&&) noexcept;

    // The greatest column of any stored cell, plus one (0 for an empty sheet).
    int width() const;
    std::size_t row_count() const;
    // The value at (row, column), both 0-based; column must be below width().
    // (A place past the width or past the last row reads as no value.)
    Value cell(std::size_t row, int column) const;
    // Bytes held for the rows (for benchmarks).
    std::size_t memory_bytes() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    friend Sheet read_active_sheet(const QString& path, const Options& options);
    friend Sheet read_active_sheet_from_memory(const void* data, std::size_t size, const Options& options);
};

// A column's letters as a spreadsheet shows them: 0 is "A", 25 "Z", 26 "AA".
std::string column_letters(int column);

// Reads the active worksheet of the workbook at `path`. Throws Error for a
// file that is not a readable workbook: not a zip, damaged, encrypted, parts
// missing or not well-formed, a document type declared, or a part unpacking to
// more than its cap (2 GiB for the worksheet, 256 MiB for any other part).
Sheet read_active_sheet(const QString& path, const Options& options = {});

// The same for a workbook already in memory (`data` must outlive the call).
Sheet read_active_sheet_from_memory(const void* data, std::size_t size, const Options& options = {});

}  // namespace xlsx
