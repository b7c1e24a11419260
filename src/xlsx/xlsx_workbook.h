#pragma once
// The workbook's directory parts: which part holds the active worksheet, its
// shared strings and styles, the date system, and what each cell style shows.

#include "xlsx/xlsx_archive.h"
#include "xlsx/xlsx_dates.h"

#include <string>
#include <vector>

namespace xlsx::detail {

struct WorkbookParts {
    std::string sheet;           // the active worksheet
    std::string shared_strings;  // empty when the workbook has none
    std::string styles;          // empty when the workbook has none
    bool date1904 = false;
};

// Follows the package relationships to the workbook and from it to the sheet
// that was selected when it was saved (the first one when none was).
WorkbookParts locate_parts(const Archive& archive);

// For each cell style (the index in a cell's s attribute), what its number
// format shows.
std::vector<FormatKind> read_styles(const Archive& archive, const std::string& part);

// A relationship target resolved against the folder of the part that names
// it ("xl/"), or taken from the package root when it starts with '/'.
std::string resolve_target(const std::string& base_folder, const std::string& target);

}  // namespace xlsx::detail
