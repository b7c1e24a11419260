#pragma once
// Small parsers for the texts a workbook stores: cell references, numbers,
// and the _xHHHH_ escapes of characters that XML cannot carry.

#include <QtGlobal>
#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx::detail {

// "BC12": column 54 (0-based), row 12 (1-based). Either part may be absent
// (column -1, row 0); anything else, or a value past the sheet's limits, fails.
struct CellRef {
    int column = -1;
    int row = 0;
};
bool parse_cell_ref(const char* text, CellRef& ref);

// Plain decimal digits, nothing else; fails past `limit`.
bool parse_index(std::string_view text, std::uint64_t limit, std::uint64_t& value);
// The same for an attribute's value, without measuring it first.
bool parse_index(const char* text, std::uint64_t limit, std::uint64_t& value);

enum class NumberKind { None, Integer, Real };
// A number as a cell stores it: whole when the text has no '.', 'e' or 'E' and
// fits in 64 bits, else real. Surrounding white space is allowed.
NumberKind parse_number(std::string_view text, qint64& integer, double& real);

std::string_view trim(std::string_view text);

// Appends the character `c` in UTF-8 (the importers' texts go through it too).
void append_utf8(std::string& out, char32_t c);

// Appends `text` with every _xHHHH_ escape replaced by its character, in UTF-8.
void append_unescaped(std::string& out, std::string_view text);

}  // namespace xlsx::detail
