/*
 * Turns the raw strings of workbook XML into references, indexes, numbers and UTF-8 text. The
 * parsers report bad input through their return value instead of throwing, so the caller decides
 * whether it is damage or can be tolerated. Range limits are checked digit by digit, which keeps
 * the running totals from overflowing. Unescaping works on one pass over the text and hands each
 * decoded character to the UTF-8 encoder.
 */
#include "xlsx/xlsx_text.h"

#include "xlsx/xlsx_cells.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace xlsx::detail {

// Writes to ref only on success. An empty text succeeds with column -1 and row 0, and the caller
// then places the cell by position.
bool parse_cell_ref(const char* text, CellRef& ref) {
    const char* p = text;
    int column = 0;
    bool letters = false;
    for (;; ++p) {
        const char c = *p;
        int letter;
        if (c >= 'A' && c <= 'Z') {
            letter = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            letter = c - 'a';
        } else {
            break;
        }
        // Letters count from 1 here, so that "A" and "AA" differ: "BC" gives 2, then 2 * 26 + 3 =
        // 55, stored as column 54.
        column = column * 26 + letter + 1;
        if (column > kMaxColumns) return false;
        letters = true;
    }
    if (*p == '$') ++p;  // absolute references do not belong in cells, but cost nothing
    int row = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        row = row * 10 + (*p - '0');
        if (row > kMaxRows) return false;
    }
    if (*p != '\0') return false;
    ref.column = letters ? column - 1 : -1;
    ref.row = row;
    return true;
}

// Leaves value untouched on failure, so a caller's default survives. Since result never exceeds
// limit between digits, limit * 10 + 9 must fit in 64 bits for the check to hold.
bool parse_index(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    text = trim(text);
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
        if (result > limit) return false;
    }
    value = result;
    return true;
}

bool parse_index(const char* text, std::uint64_t limit, std::uint64_t& value) {
    std::uint64_t result = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        result = result * 10 + static_cast<std::uint64_t>(*p - '0');
        if (result > limit) return false;
    }
    // Only plain digits take the fast path; an empty text or any other character goes to the
    // overload that trims.
    if (*p != '\0' || p == text)
        return parse_index(std::string_view(text), limit, value);  // spaces, or worse
    value = result;
    return true;
}

// The result points into the caller's text and lives no longer than it.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

NumberKind parse_number(std::string_view text, qint64& integer, double& real) {
    text = trim(text);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return NumberKind::None;
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        const auto [end, error] = std::from_chars(first, last, integer);
        if (error == std::errc() && end == last) return NumberKind::Integer;
        // An integer too large for 64 bits goes on to be read as a real; 9223372036854775808 is
        // the first positive one to do so.
        if (error != std::errc::result_out_of_range) return NumberKind::None;
    }
    const auto [end, error] = std::from_chars(first, last, real, std::chars_format::general);
    // A number too large for a double, such as 1e999, is refused, as is text left over after the
    // number.
    if (error != std::errc() || end != last || !std::isfinite(real)) return NumberKind::None;
    return NumberKind::Real;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an escape starting at text[i], or -1.
int escape_at(std::string_view text, std::size_t i) {
    // The length check comes first so that the fixed offsets stay inside the text, even when i is
    // already at its end.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int digit = hex_digit(text[k]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

}  // namespace

// Expects a valid code point that is not a surrogate. U+20AC takes the three-byte form: E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_unescaped(std::string& out, std::string_view text) {
    std::size_t i = text.find("_x");
    if (i == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.append(text.substr(0, i));
    while (i < text.size()) {
        const int unit = escape_at(text, i);
        if (unit < 0) {
            // Only one byte is copied, so an escape that starts inside a failed one is still
            // found: "_x_x0041_" becomes "_xA".
            out += text[i++];
            continue;
        }
        // Decoded output is not scanned again, so an escaped underscore protects what follows:
        // "_x005F_x000D_" yields the literal "_x000D_".
        i += 7;
        char32_t c = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Characters past the first 64K arrive as two escapes, one per UTF-16 half.
            const int low = escape_at(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                    (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                // A half without its partner has no UTF-8 form. Only this escape is consumed; the
                // next one is decoded on its own turn.
                c = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

}  // namespace xlsx::detail
