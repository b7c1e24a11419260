#pragma once
// The visit batch of an import run: converted visit rows held compactly
// (numbers plus one UTF-8 text arena) and stored all together or not at all.

#include "migration/import_convert.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace import_access {

class VisitBatch {
public:
    void reserve(std::size_t rows);
    // `row` is the visit's position in its worksheet, named when the batch fails on it.
    void add(qint64 patient_id, const std::optional<QString>& work_date, const QString& work_time,
             const QString& notes, WholeNumber fees, WholeNumber paid, const QString& payment_mode,
             std::size_t row);
    std::size_t size() const { return entries_.size(); }
    // Bytes held (for benchmarks).
    std::size_t memory_bytes() const;

    struct Entry {
        qint64 patient_id;
        qint64 fees;
        qint64 paid;
        std::uint64_t offset;  // work_date, work_time, notes, payment_mode follow one another
        std::uint32_t date_len, time_len, notes_len, mode_len;
        std::uint32_t row;
        bool has_date, fees_fit, paid_fit;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    const char* text(std::uint64_t offset) const { return text_.data() + offset; }

private:
    std::vector<Entry> entries_;
    std::string text_;
};

// How the batch connection works; neither changes what is stored or what
// other connections see before the commit.
struct BatchTuning {
    // Page cache of the batch connection, in KiB (0 keeps the connection's default).
    int cache_kib = 262144;
    // Drop the visit table's indexes inside the batch transaction and build
    // them afresh before the commit, when the batch is large enough for a
    // rebuild to beat index upkeep row by row.
    bool rebuild_indexes = true;
};

// Inserts every entry, in order, with one prepared statement in one
// transaction on a connection of its own; throws (after the rollback) when
// the connection, any entry or the commit fails. On the clinic server the
// entries go in one COPY instead (the tuning is the file's), and the other
// desks hear of them when they are committed.
void store_visit_batch(const VisitBatch& batch, const BatchTuning& tuning = {});

}  // namespace import_access
