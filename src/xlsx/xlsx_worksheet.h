#pragma once
// Reading a worksheet part into the compact rows of Sheet::Impl, and the
// shared strings its cells refer to.

#include "xlsx/xlsx_archive.h"
#include "xlsx/xlsx_cells.h"
#include "xlsx/xlsx_dates.h"

#include <string>
#include <vector>

namespace xlsx::detail {

// Which shared strings the kept cells use, so that only those are stored.
class SharedRefs {
public:
    // No shared-strings part can hold this many strings within its cap.
    static constexpr std::uint64_t kLimit = std::uint64_t{1} << 26;

    void mark(std::uint64_t index);
    bool test(std::uint64_t index) const;
    bool empty() const { return words_.empty(); }
    // Builds the counts that rank() needs; call once all marks are in.
    void seal();
    // How many marked indexes lie below `index`.
    std::size_t rank(std::uint64_t index) const;

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> before_;
};

// Reads the worksheet `part` into `sheet`, keeping only `columns` (all when empty).
void read_worksheet(const Archive& archive, const std::string& part, const std::vector<FormatKind>& styles,
                    const std::vector<int>& columns, Sheet::Impl& sheet, SharedRefs& refs);

// Replaces the sheet's shared-string cells by their texts from `part`.
void resolve_shared_strings(const Archive& archive, const std::string& part, SharedRefs& refs,
                            Sheet::Impl& sheet);

}  // namespace xlsx::detail
