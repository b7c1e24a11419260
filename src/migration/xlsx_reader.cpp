/*
 * Supplies Sheet and read_active_sheet without reading a workbook: a sheet reports zero rows,
 * columns and bytes, its cells are default Values, and read_active_sheet throws Error.
 */
#include "migration/xlsx_reader.h"

namespace xlsx {

struct Sheet::Impl {};

Sheet::Sheet() = default;
Sheet::~Sheet() = default;
Sheet::Sheet(Sheet&&) noexcept = default;
Sheet& Sheet::operator=(Sheet&&) noexcept = default;

int Sheet::width() const { return 0; }
std::size_t Sheet::row_count() const { return 0; }
Value Sheet::cell(std::size_t, int) const { return {}; }
std::size_t Sheet::memory_bytes() const { return 0; }

Sheet read_active_sheet(const QString&, const Options&) { throw Error("The workbook reader is not built yet."); }

}  // namespace xlsx
