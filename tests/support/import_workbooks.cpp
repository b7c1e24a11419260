/*
 * Builds a one-sheet workbook through libxlsxwriter. The constructor makes the workbook, its sheet
 * and the three number formats, put chooses the write call by the type the cell value holds, and
 * close writes the file. The library frees sheet and formats together with the workbook, so
 * nothing can be put after close.
 */
#include "support/import_workbooks.h"

#include <stdexcept>
#include <xlsxwriter.h>

TestWorkbook::TestWorkbook(const QString& path) {
    workbook_ = workbook_new(path.toUtf8().constData());
    if (!workbook_) throw std::runtime_error("cannot create " + path.toStdString());
    sheet_ = workbook_add_worksheet(workbook_, nullptr);
    date_ = workbook_add_format(workbook_);
    format_set_num_format(date_, "yyyy-mm-dd");
    time_ = workbook_add_format(workbook_);
    format_set_num_format(time_, "hh:mm:ss");
    date_time_ = workbook_add_format(workbook_);
    format_set_num_format(date_time_, "yyyy-mm-dd hh:mm");
}

TestWorkbook::~TestWorkbook() {
    // Also writes the file when close was not called, but drops the error, since a destructor must
    // not throw.
    if (workbook_) workbook_close(workbook_);
}

void TestWorkbook::put(int row, int column, const CellInput& value) {
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(column);
    if (const auto* d = std::get_if<double>(&value)) {
        worksheet_write_number(sheet_, r, c, *d, nullptr);
    } else if (const auto* s = std::get_if<QString>(&value)) {
        worksheet_write_string(sheet_, r, c, s->toUtf8().constData(), nullptr);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        worksheet_write_boolean(sheet_, r, c, *b, nullptr);
    } else if (const auto* day = std::get_if<QDate>(&value)) {
        lxw_datetime dt{day->year(), day->month(), day->day(), 0, 0, 0};
        worksheet_write_datetime(sheet_, r, c, &dt, date_);
    } else if (const auto* t = std::get_if<QTime>(&value)) {
        // Excel keeps a time as a fraction of a day: 18:00 is 64800 seconds, stored as 0.75.
        const double seconds = t->msecsSinceStartOfDay() / 1000.0;
        worksheet_write_number(sheet_, r, c, seconds / 86400.0, time_);
    } else if (const auto* dt = std::get_if<QDateTime>(&value)) {
        const QDate d = dt->date();
        const QTime t = dt->time();
        lxw_datetime x{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
        worksheet_write_datetime(sheet_, r, c, &x, date_time_);
    }
}

void TestWorkbook::header(int width) {
    for (int c = 0; c < width; ++c) put(0, c, QStringLiteral("col%1").arg(c));
}

void TestWorkbook::close() {
    // The member is cleared first because workbook_close frees the workbook even when it reports
    // an error; otherwise the destructor would close it again after the throw.
    lxw_workbook* w = workbook_;
    workbook_ = nullptr;
    const lxw_error error = workbook_close(w);
    if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
}
