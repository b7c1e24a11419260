/*
 * Parses the worksheet into packed cells and afterwards fills in the shared strings they refer to.
 * While the sheet is parsed, a cell with a shared string stores just its index and marks it in
 * SharedRefs. The strings part is then read once, only marked strings are kept, and each index is
 * swapped for its text by rank. Sheet text and shared strings go into the same pool, which is only
 * appended to, so offsets already held by cells stay valid. Cells must arrive row by row in
 * ascending order, but may be out of order within a row.
 */
#include "xlsx/xlsx_worksheet.h"

#include "xlsx/xlsx_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace xlsx::detail {

namespace {

// Takes a 0-based column and a 1-based row: (1, 5) is "B5".
std::string cell_name(int column, std::size_t row) {
    return column_letters(column) + std::to_string(row);
}

// Text of up to 8 bytes, such as "#N/A", is kept inside bits itself; longer text goes to the pool
// and bits holds its offset. The length is set in both cases, as neither form has a terminator.
void store_text(Cell& cell, Kind kind, std::string_view text, PodBuffer<char>& pool) {
    cell.kind = kind;
    cell.length = static_cast<std::uint32_t>(text.size());
    cell.bits = 0;
    cell.short_text = text.size() <= sizeof cell.bits;
    if (cell.short_text) {
        std::memcpy(&cell.bits, text.data(), text.size());
    } else {
        cell.bits = pool.size();
        pool.append(text.data(), text.size());
    }
}

enum class CellType : std::uint8_t { Number, Shared, Inline, Formula, Boolean, Failure, IsoDate };

// Looks at the first letter only, except to tell "s" from "str". A cell with no t attribute never
// gets here and is a number.
CellType cell_type(const char* t) {
    switch (t[0]) {
        case 'n':
            return CellType::Number;
        case 's':
            return t[1] == '\0' ? CellType::Shared : CellType::Formula;  // "s" or "str"
        case 'i':
            return CellType::Inline;
        case 'b':
            return CellType::Boolean;
        case 'e':
            return CellType::Failure;
        case 'd':
            return CellType::IsoDate;
        default:
            return CellType::Formula;  // an unknown type keeps its text rather than losing it
    }
}

// Follows the nesting of row, cell and value through flags. A cell's start fixes its place and
// style, its text gathers in value_, and its end decides the kind and stores it. finish() must be
// called after the parse, as the last row is still open then.
class WorksheetHandler : public XmlHandler {
public:
    WorksheetHandler(const std::vector<FormatKind>& styles, const std::vector<int>& columns,
                     Sheet::Impl& sheet, SharedRefs& refs)
        : styles_(styles), sheet_(sheet), refs_(refs) {
        keep_all_ = columns.empty();
        // A flag for each possible column makes the check per cell a plain index. Requested
        // columns outside the sheet's range are ignored.
        if (!keep_all_) keep_.assign(kMaxColumns, false);
        for (const int column : columns) {
            if (column >= 0 && column < kMaxColumns) keep_[static_cast<std::size_t>(column)] = true;
        }
        // Read once here, so the sheet's date1904 must already be set.
        limit_ = serial_limit(sheet.date1904);
        sheet_.row_start.clear();
        value_.reserve(256);
    }

    void start(const char* name, const char** attributes) override {
        switch (name[0]) {
            case 'c':
                if (name[1] == '\0' && in_row_) begin_cell(attributes);
                return;
            case 'v':
                if (name[1] == '\0' && in_cell_ && !in_inline_) {
                    value_.clear();
                    has_value_ = true;
                    // For a column that is not kept the text is never gathered, but the cell still
                    // counts towards the width.
                    collecting_ = wanted_;
                }
                return;
            case 't':
                // value_ is not cleared here, so the runs of rich text join up: "ab" and "c" in
                // two t elements give "abc". Phonetic readings (rPh) repeat the text in another
                // script and are left out.
                if (name[1] == '\0' && in_inline_ && phonetic_ == 0) collecting_ = wanted_;
                return;
            case 'i':
                if (name[1] == 's' && name[2] == '\0' && in_cell_ && type_ == CellType::Inline) {
                    in_inline_ = true;
                    value_.clear();
                    has_value_ = true;
                }
                return;
            case 'r':
                if (std::strcmp(name, "row") == 0) {
                    if (in_data_) begin_row(attributes);
                } else if (in_inline_ && std::strcmp(name, "rPh") == 0) {
                    ++phonetic_;
                }
                return;
            case 's':
                if (std::strcmp(name, "sheetData") == 0) in_data_ = true;
                return;
            default:
                return;
        }
    }

    void end(const char* name) override {
        switch (name[0]) {
            case 'c':
                if (name[1] == '\0' && in_cell_) finish_cell();
                return;
            case 'v':
            case 't':
                // Switched off at once, so that white space between elements does not end up in
                // the value.
                if (name[1] == '\0') collecting_ = false;
                return;
            case 'i':
                if (name[1] == 's' && name[2] == '\0') in_inline_ = false;
                return;
            case 'r':
                if (std::strcmp(name, "row") == 0) {
                    end_row();
                } else if (phonetic_ > 0 && std::strcmp(name, "rPh") == 0) {
                    --phonetic_;
                }
                return;
            case 's':
                if (std::strcmp(name, "sheetData") == 0) in_data_ = false;
                return;
            default:
                return;
        }
    }

    void text(const char* data, int length) override {
        // The parser may deliver one text in several pieces, hence the append.
        if (collecting_) value_.append(data, static_cast<std::size_t>(length));
    }

    void finish() {
        // Must come before the end marker is added, since sorting the last row relies on
        // row_start.back() being that row's start.
        close_row();
        sheet_.row_start.push_back(sheet_.cells.size());
        sheet_.width = width_;
        sheet_.cells.shrink_to_fit();
        sheet_.pool.shrink_to_fit();
        sheet_.row_start.shrink_to_fit();
    }

private:
    void begin_row(const char** attributes) {
        in_row_ = true;
        // Stays 0 for a row without a number until its first cell settles it. current_row_ still
        // holds the previous row until end_row().
        row_number_ = 0;
        last_column_ = -1;
        for (const char** a = attributes; *a; a += 2) {
            if (a[0][0] == 'r' && a[0][1] == '\0') {
                std::uint64_t number = 0;
                if (!parse_index(a[1], kMaxRows, number) || number == 0) {
                    throw damaged(std::string("a row has the number \"") + a[1] + "\", which is not valid");
                }
                row_number_ = static_cast<int>(number);
            }
        }
    }

    // Runs for rows without cells too, so that an unnumbered row after an empty row 5 becomes row
    // 6. Empty rows get no entry in row_start of their own accord, so trailing ones do not count
    // as rows.
    void end_row() {
        if (!in_row_) return;
        in_row_ = false;
        // A row without a number follows the one before it.
        current_row_ = row_number_ != 0 ? row_number_ : current_row_ + 1;
    }

    // Makes row `number` (1-based) the one that receives cells.
    void open_row(int number) {
        // The common case from the second cell of a row on. Two row elements with the same number
        // also land here and merge into one row.
        if (number == open_row_) return;
        if (number < open_row_) {
            throw damaged("its rows are out of order (row " + std::to_string(number) + " comes after row " +
                          std::to_string(open_row_) + ")");
        }
        // Has to happen before new starts are pushed, because close_row() finds its row through
        // the last one.
        close_row();
        // Skipped rows get the same start as the new one and so read as empty. With two cells in
        // row 1 and one in row 3, the starts are 0, 2, 2, and finish() adds 3.
        while (sheet_.row_start.size() < static_cast<std::size_t>(number)) {
            sheet_.row_start.push_back(sheet_.cells.size());
        }
        open_row_ = number;
    }

    // Restores column order in a row whose cells came out of order.
    void close_row() {
        // Rows already in order skip the sort. This also covers the call made before any row is
        // open, when row_start is still empty.
        if (!unsorted_) {
            last_stored_ = -1;
            return;
        }
        Cell* first = sheet_.cells.data() + sheet_.row_start.back();
        Cell* last = sheet_.cells.data() + sheet_.cells.size();
        // The sort must be stable, or the file order of two cells in one column would be lost and
        // the wrong one might survive below.
        std::stable_sort(first, last, [](const Cell& a, const Cell& b) { return a.column < b.column; });
        // Of two cells in one place, the later one counts.
        Cell* out = first;
        for (Cell* c = first; c != last; ++c) {
            // Skips a cell when its right neighbour has the same column: B, A, B sorts to A, B, B
            // and keeps A and the second B.
            if (c + 1 != last && (c + 1)->column == c->column) continue;
            *out++ = *c;
        }
        sheet_.cells.resize_down(static_cast<std::size_t>(out - sheet_.cells.data()));
        unsorted_ = false;
        last_stored_ = -1;
    }

    // Places the cell and opens its row even if the column is not kept, so that row count and
    // width do not depend on the chosen columns.
    void begin_cell(const char** attributes) {
        in_cell_ = true;
        has_value_ = false;
        type_ = CellType::Number;
        std::uint64_t style = 0;
        CellRef ref;
        for (const char** a = attributes; *a; a += 2) {
            // The attributes that matter here all have one-letter names.
            if (a[0][1] != '\0') continue;
            switch (a[0][0]) {
                case 'r':
                    if (!parse_cell_ref(a[1], ref)) {
                        throw damaged(std::string("a cell has the reference \"") + a[1] +
                                      "\", which is not valid");
                    }
                    break;
                case 's':
                    if (!parse_index(a[1], 0xFFFFFFFFu, style)) style = 0;
                    break;
                case 't':
                    type_ = cell_type(a[1]);
                    break;
                default:
                    break;
            }
        }
        // The row's number comes from <row>; a cell's own row number stands in only when <row> has none.
        if (row_number_ == 0) row_number_ = ref.row > current_row_ ? ref.row : current_row_ + 1;
        // A number given on the row was checked against the limit already, but one counted up from
        // the row before was not.
        if (row_number_ > kMaxRows) throw damaged("it has more rows than a worksheet can hold");
        open_row(row_number_);
        // A cell without a reference follows the one before it.
        column_ = ref.column >= 0 ? ref.column : last_column_ + 1;
        if (column_ >= kMaxColumns)
            throw damaged("row " + std::to_string(row_number_) + " has too many cells");
        last_column_ = column_;
        width_ = std::max(width_, column_ + 1);
        wanted_ = keep_all_ || keep_[static_cast<std::size_t>(column_)];
        // A style index past the end of the list is treated as a plain number format.
        style_ = style < styles_.size() ? styles_[style] : FormatKind::Number;
    }

    void finish_cell() {
        in_cell_ = false;
        // Reset here as well, so that nothing left open in this cell can leak into the next.
        in_inline_ = false;
        collecting_ = false;
        phonetic_ = 0;
        // Nothing is stored for a cell without a value, such as one that only carries a style; it
        // reads as no value.
        if (!wanted_ || !has_value_) return;
        Cell cell{};
        cell.column = static_cast<std::uint16_t>(column_);
        // Text is stored untrimmed, and even when empty, unlike the kinds below, where surrounding
        // white space means nothing.
        if (type_ == CellType::Inline || type_ == CellType::Formula) {
            scratch_.clear();
            append_unescaped(scratch_, value_);
            store_text(cell, Kind::Text, scratch_, sheet_.pool);
            return store(cell);
        }
        const std::string_view value = trim(value_);
        if (value.empty()) return;  // a formula that was never calculated, or an empty value
        switch (type_) {
            case CellType::Shared: {
                std::uint64_t index = 0;
                // The bitmap in SharedRefs grows to the largest index marked, so the limit also
                // bounds its memory.
                if (!parse_index(value, SharedRefs::kLimit - 1, index)) {
                    throw damaged("cell " + cell_name(column_, static_cast<std::size_t>(row_number_)) +
                                  " refers to a shared string that does not exist");
                }
                cell.kind = Kind::SharedIndex;
                cell.bits = index;
                // Has to be marked now: the strings part is read later, and unmarked strings are
                // dropped there.
                refs_.mark(index);
                break;
            }
            case CellType::Boolean:
                cell.kind = Kind::Boolean;
                cell.bits = (value == "1" || value == "true" || value == "TRUE") ? 1 : 0;
                break;
            case CellType::Failure:
                store_text(cell, Kind::Error, value, sheet_.pool);
                break;
            case CellType::IsoDate:
                store_text(cell, Kind::IsoDate, value, sheet_.pool);
                break;
            default:
                number_cell(cell, value);
                break;
        }
        store(cell);
    }

    // The cell's style decides whether the number is a date, a duration or just a number.
    void number_cell(Cell& cell, std::string_view value) {
        qint64 integer = 0;
        double real = 0;
        const NumberKind number = parse_number(value, integer, real);
        if (number == NumberKind::None) {
            // Not a number after all: keep what the file says rather than drop it.
            return store_text(cell, Kind::Text, value, sheet_.pool);
        }
        if (style_ != FormatKind::Number) {
            const double serial = number == NumberKind::Integer ? static_cast<double>(integer) : real;
            // Durations have no range check, so negative ones and very long ones are kept.
            if (style_ == FormatKind::Duration) {
                cell.kind = Kind::Duration;
                cell.bits = std::bit_cast<std::uint64_t>(serial);
                return;
            }
            // A date format on a number that is no valid serial is ignored, and the number keeps
            // its own kind: -1 stays the integer -1.
            if (serial >= 0 && serial < limit_) {
                cell.kind = Kind::Serial;
                cell.bits = std::bit_cast<std::uint64_t>(serial);
                return;
            }
        }
        if (number == NumberKind::Integer) {
            cell.kind = Kind::Integer;
            cell.bits = static_cast<std::uint64_t>(integer);
        } else {
            cell.kind = Kind::Real;
            cell.bits = std::bit_cast<std::uint64_t>(real);
        }
    }

    void store(const Cell& cell) {
        // Equality counts as well, so that a repeated column goes through the duplicate removal in
        // close_row().
        if (cell.column <= last_stored_) unsorted_ = true;
        last_stored_ = cell.column;
        sheet_.cells.push_back(cell);
    }

    const std::vector<FormatKind>& styles_;
    Sheet::Impl& sheet_;
    SharedRefs& refs_;
    std::vector<bool> keep_;
    bool keep_all_ = true;
    double limit_ = 0;

    bool in_data_ = false, in_row_ = false, in_cell_ = false, in_inline_ = false;
    bool collecting_ = false, has_value_ = false, wanted_ = false, unsorted_ = false;
    int phonetic_ = 0;
    int current_row_ = 0;  // number of the last row element read
    int row_number_ = 0;   // number of the row being read, 0 until known
    int open_row_ = 0;     // the row that receives cells
    // last_column_ is the last cell seen and places cells without a reference; last_stored_ is the
    // last cell kept and detects disorder. They differ when a column is skipped or a cell has no
    // value.
    int last_column_ = -1, last_stored_ = -1, column_ = 0, width_ = 0;
    CellType type_ = CellType::Number;
    FormatKind style_ = FormatKind::Number;
    std::string value_, scratch_;
};

// Walks the strings in index order and keeps the marked ones, so the position of a string in texts
// equals its rank in refs.
class SharedStringsHandler : public XmlHandler {
public:
    SharedStringsHandler(const SharedRefs& refs, PodBuffer<char>& pool) : refs_(refs), pool_(pool) {}

    void start(const char* name, const char**) override {
        if (std::strcmp(name, "si") == 0) {
            in_item_ = true;
            // count has not been raised for this item yet, so it is the item's own index.
            wanted_ = refs_.test(count);
            value_.clear();
        } else if (in_item_ && name[0] == 't' && name[1] == '\0') {
            collecting_ = wanted_ && phonetic_ == 0;
        } else if (in_item_ && std::strcmp(name, "rPh") == 0) {
            ++phonetic_;
        }
    }
    void end(const char* name) override {
        if (name[0] == 't' && name[1] == '\0') {
            collecting_ = false;
        } else if (phonetic_ > 0 && std::strcmp(name, "rPh") == 0) {
            --phonetic_;
        } else if (in_item_ && std::strcmp(name, "si") == 0) {
            if (wanted_) {
                scratch_.clear();
                append_unescaped(scratch_, value_);
                Cell cell{};
                // Goes into the sheet's own pool, so the finished cell can be copied into the
                // sheet as it is.
                store_text(cell, Kind::Text, scratch_, pool_);
                texts.push_back(cell);
            }
            in_item_ = false;
            collecting_ = false;
            phonetic_ = 0;
            // Unmarked strings count too, or later indexes would no longer match the file's.
            ++count;
        }
    }
    void text(const char* data, int length) override {
        if (collecting_) value_.append(data, static_cast<std::size_t>(length));
    }

    std::uint64_t count = 0;
    std::vector<Cell> texts;  // of the marked strings, in order

private:
    const SharedRefs& refs_;
    PodBuffer<char>& pool_;
    bool in_item_ = false, wanted_ = false, collecting_ = false;
    int phonetic_ = 0;
    std::string value_, scratch_;
};

}  // namespace

// One bit per string: index 70 is bit 6 of word 1. Marking an index twice has no further effect.
void SharedRefs::mark(std::uint64_t index) {
    const std::size_t word = static_cast<std::size_t>(index >> 6);
    if (word >= words_.size()) words_.resize(word + 1);
    words_[word] |= std::uint64_t{1} << (index & 63);
}

bool SharedRefs::test(std::uint64_t index) const {
    const std::size_t word = static_cast<std::size_t>(index >> 6);
    return word < words_.size() && (words_[word] >> (index & 63) & 1) != 0;
}

// Stores for each word how many marks lie before it. Marks added later would make these totals
// stale, so seal() comes after the last mark() and before the first rank().
void SharedRefs::seal() {
    before_.assign(words_.size(), 0);
    std::uint32_t total = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
        before_[w] = total;
        total += static_cast<std::uint32_t>(std::popcount(words_[w]));
    }
}

// Counts the marks below index, which must itself be marked. With 3, 5 and 70 marked, before_ is
// 0, 2: rank(5) is 0 + 1 = 1 and rank(70) is 2 + 0 = 2.
std::size_t SharedRefs::rank(std::uint64_t index) const {
    const std::size_t word = static_cast<std::size_t>(index >> 6);
    const std::uint64_t below = words_[word] & ((std::uint64_t{1} << (index & 63)) - 1);
    return before_[word] + static_cast<std::size_t>(std::popcount(below));
}

void read_worksheet(const Archive& archive, const std::string& part, const std::vector<FormatKind>& styles,
                    const std::vector<int>& columns, Sheet::Impl& sheet, SharedRefs& refs) {
    WorksheetHandler handler(styles, columns, sheet, refs);
    archive.parse(part, kWorksheetCap, handler);
    handler.finish();
}

void resolve_shared_strings(const Archive& archive, const std::string& part, SharedRefs& refs,
                            Sheet::Impl& sheet) {
    // When no cell refers to a shared string, the strings part is not even opened.
    if (refs.empty()) return;
    if (part.empty()) throw damaged("its cells refer to shared strings, but it holds none");
    refs.seal();
    SharedStringsHandler handler(refs, sheet.pool);
    archive.parse(part, kPartCap, handler);
    for (std::size_t row = 0; row + 1 < sheet.row_start.size(); ++row) {
        for (std::uint64_t i = sheet.row_start[row]; i < sheet.row_start[row + 1]; ++i) {
            Cell& cell = sheet.cells[i];
            if (cell.kind != Kind::SharedIndex) continue;
            // Checked before the lookup: a marked index past the end of the part has no entry in
            // texts, so its rank would point outside.
            if (cell.bits >= handler.count) {
                throw damaged("cell " + cell_name(cell.column, row + 1) + " refers to shared string " +
                              std::to_string(cell.bits) + ", but the workbook holds only " +
                              std::to_string(handler.count));
            }
            // Saved because the copy below overwrites the whole cell, and the cells in texts carry
            // no column of their own. Cells with the same string end up sharing one pool entry.
            const std::uint16_t column = cell.column;
            cell = handler.texts[refs.rank(cell.bits)];
            cell.column = column;
        }
    }
    sheet.pool.shrink_to_fit();
}

}  // namespace xlsx::detail
