/*
 * Drives a read of the active worksheet and answers cell lookups on the result. A read goes in a
 * fixed order: locate the parts, take over the date system, load the styles, parse the worksheet,
 * then resolve shared strings, each step feeding a later one. What remains is one packed array of
 * cells, sorted by column within each row, with row_start marking where rows begin. A lookup finds
 * the packed cell first and only then turns it into a Value, so strings and dates are built on
 * demand.
 */
#include "xlsx/xlsx_reader.h"

#include "xlsx/xlsx_archive.h"
#include "xlsx/xlsx_cells.h"
#include "xlsx/xlsx_dates.h"
#include "xlsx/xlsx_workbook.h"
#include "xlsx/xlsx_worksheet.h"

#include <algorithm>
#include <bit>

namespace xlsx {

using detail::Cell;
using detail::Kind;

// row_start has one entry more than there are rows, so a row's cells run from its own entry to the
// next. Null means that no cell is stored at that place.
const Cell* Sheet::Impl::find(std::size_t row, int column) const {
    if (row + 1 >= row_start.size() || column < 0 || column >= width) return nullptr;
    const Cell* first = cells.data() + row_start[row];
    const Cell* last = cells.data() + row_start[row + 1];
    // Rows are mostly dense, so the cell usually sits at its own column's place.
    const auto place = static_cast<std::ptrdiff_t>(column);
    if (place < last - first && first[place].column == column) return first + place;
    // Columns rise strictly within a row, so the cell at index n has column n or more, and a
    // missed cell can only lie before its place. With columns 0, 2 and 3 stored, a lookup of 2
    // meets 3 at index 2 and searches the first two.
    const Cell* end = place < last - first ? first + place : last;
    const Cell* found = std::lower_bound(first, end, column,
                                         [](const Cell& cell, int wanted) { return cell.column < wanted; });
    return found != end && found->column == column ? found : nullptr;
}

Value Sheet::Impl::value(const Cell& cell) const {
    const auto utf16 = [](std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };
    switch (cell.kind) {
        case Kind::Integer:
            return static_cast<qint64>(cell.bits);
        case Kind::Real:
            return std::bit_cast<double>(cell.bits);
        case Kind::Boolean:
            return cell.bits != 0;
        case Kind::Serial:
            return detail::serial_to_value(std::bit_cast<double>(cell.bits), date1904);
        case Kind::Duration:
            return Duration{std::bit_cast<double>(cell.bits)};
        case Kind::Text:
            return utf16(text(cell));
        case Kind::Error:
            return ErrorValue{utf16(text(cell))};
        case Kind::IsoDate:
            return detail::iso_to_value(text(cell));
        case Kind::SharedIndex:
            break;  // resolved before the sheet is handed out
    }
    return {};
}

Sheet::Sheet() : impl_(std::make_unique<Impl>()) {}
// Defaulted here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
Sheet::~Sheet() = default;
Sheet::Sheet(Sheet&&) noexcept = default;
Sheet& Sheet::operator=(Sheet&&) noexcept = default;

int Sheet::width() const {
    // A moved-from sheet has no Impl and reads as empty.
    return impl_ ? impl_->width : 0;
}

std::size_t Sheet::row_count() const {
    return impl_ ? impl_->row_start.size() - 1 : 0;
}

Value Sheet::cell(std::size_t row, int column) const {
    if (!impl_) return {};
    const Cell* cell = impl_->find(row, column);
    return cell ? impl_->value(*cell) : Value{};
}

std::size_t Sheet::memory_bytes() const {
    if (!impl_) return 0;
    return impl_->cells.capacity() * sizeof(Cell) + impl_->pool.capacity() +
           impl_->row_start.capacity() * sizeof(std::uint64_t);
}

namespace {

void read_into(const detail::Archive& archive, const Options& options, Sheet::Impl& sheet) {
    const detail::WorkbookParts parts = detail::locate_parts(archive);
    // Must be set before the worksheet is read: the worksheet handler takes its limit for date
    // serials from it when constructed.
    sheet.date1904 = parts.date1904;
    const std::vector<detail::FormatKind> styles = detail::read_styles(archive, parts.styles);
    detail::SharedRefs refs;
    detail::read_worksheet(archive, parts.sheet, styles, options.columns, sheet, refs);
    // Strings are read after the sheet, so that only those its kept cells use are stored.
    detail::resolve_shared_strings(archive, parts.shared_strings, refs, sheet);
}

// Allocation failures inside the reader become an Error like any other.
template <typename Work>
void guarded(Work work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw detail::out_of_memory();
    }
}

}  // namespace

std::string column_letters(int column) {
    std::string letters;
    // There is no zero digit, hence the c - 1. Column 27 starts as 28, gives 'B' and leaves 1,
    // which gives 'A': "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters;
}

Sheet read_active_sheet(const QString& path, const Options& options) {
    Sheet sheet;
    guarded([&] { read_into(detail::Archive::open_file(path), options, *sheet.impl_); });
    return sheet;
}

Sheet read_active_sheet_from_memory(const void* data, std::size_t size, const Options& options) {
    Sheet sheet;
    guarded([&] { read_into(detail::Archive::open_memory(data, size), options, *sheet.impl_); });
    return sheet;
}

}  // namespace xlsx
