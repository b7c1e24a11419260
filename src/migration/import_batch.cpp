#include "migration/import_batch.h"

#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/dialect.h"
#include "core/store/pg.h"
#include "core/store/server.h"
#include "xlsx/xlsx_text.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace import_access {
namespace {

// Below this many visits, keeping the indexes up to date row by row is cheap.
constexpr std::size_t rebuild_min_rows = 10000;

void append_utf8(std::string& out, const QString& text) {
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    for (; p < end; ++p) {
        char32_t c = p->unicode();
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && p + 1 < end && p[1].isLowSurrogate()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1].unicode() - 0xDC00u);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
        }
        xlsx::detail::append_utf8(out, c);
    }
}

std::uint32_t length_since(const std::string& text, std::size_t start) {
    const std::size_t n = text.size() - start;
    if (n > UINT32_MAX) throw std::length_error("a visit's text is too long");
    return static_cast<std::uint32_t>(n);
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

StatementPtr prepare(SQLite::Database& db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db.getHandle(), sql, -1, &raw, nullptr);
    StatementPtr statement(raw);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
    return statement;
}

void bind_text(sqlite3_stmt* s, int index, const char* text, std::uint32_t length) {
    sqlite3_bind_text(s, index, text, static_cast<int>(length), SQLITE_STATIC);
}

std::runtime_error too_large(const VisitBatch::Entry& e, const char* column) {
    return std::runtime_error("visit row " + std::to_string(e.row) + ": the " + column +
                              " value is too large to store as a whole number");
}

struct IndexDef {
    std::string name;
    std::string sql;
};

// The visit table's own indexes (not those SQLite makes for constraints).
std::vector<IndexDef> visit_indexes(SQLite::Database& db) {
    std::vector<IndexDef> out;
    SQLite::Statement q(db,
                        "SELECT name, sql FROM sqlite_master"
                        " WHERE type='index' AND tbl_name='workdone' AND sql IS NOT NULL");
    while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    return out;
}

std::string quoted(const std::string& identifier) {
    std::string out = "\"";
    for (const char c : identifier) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    return out + "\"";
}

bool worth_rebuilding(SQLite::Database& db, std::size_t rows) {
    if (rows < rebuild_min_rows) return false;
    // The highest id stands in for the number of visits already stored: a
    // rebuild sorts them all again, so it pays only when the batch is large beside them.
    SQLite::Statement q(db, "SELECT COALESCE(MAX(id), 0) FROM workdone");
    q.executeStep();
    return static_cast<qint64>(rows) * 2 >= q.getColumn(0).getInt64();
}

// One visit as a row of the server's COPY text.
void append_copy_row(std::string& out, const VisitBatch& batch, const VisitBatch::Entry& e) {
    const char* text = batch.text(e.offset);
    out += std::to_string(e.patient_id);
    out += '\t';
    if (e.has_date)
        pg::append_copy_text(out, text, e.date_len);
    else
        out += pg::COPY_NULL;
    text += e.date_len;
    out += '\t';
    pg::append_copy_text(out, text, e.time_len);
    text += e.time_len;
    out += '\t';
    pg::append_copy_text(out, text, e.notes_len);
    text += e.notes_len;
    out += '\t';
    out += std::to_string(e.fees);
    out += '\t';
    out += std::to_string(e.paid);
    out += '\t';
    pg::append_copy_text(out, text, e.mode_len);
    out += '\n';
}

// On the clinic server: one COPY in one transaction on a connection of its
// own, and the other desks told of the new visits before the commit.
void store_on_server(const VisitBatch& batch) {
    const std::unique_ptr<pg::Connection> conn = database::connect_to_server();
    // Rolls back unless committed (a connection that has gone takes its transaction with it).
    const auto roll_back = [&] {
        try {
            if (conn->healthy()) conn->exec("ROLLBACK");
        } catch (...) {
        }
    };
    try {
        conn->exec("BEGIN");
        std::size_t next = 0;
        const qint64 copied = conn->copy_in(dialect::copy_visits(), [&](std::string& piece) {
            // About a megabyte at a time, so the text of a large batch is never held whole.
            while (next < batch.size() && piece.size() < (1u << 20)) {
                const VisitBatch::Entry& e = batch.entries()[next++];
                if (!e.fees_fit) throw too_large(e, "fees");
                if (!e.paid_fit) throw too_large(e, "paid");
                append_copy_row(piece, batch, e);
            }
            return next < batch.size();
        });
        if (copied > 0)
            conn->query(dialect::for_server(dialect::notify_change()),
                        {database::desk_id() + QStringLiteral("|workdone")});
        conn->exec("COMMIT");
    } catch (const pg::Error& e) {
        roll_back();
        if (e.lost()) throw database::server_lost(e, true);
        throw;
    } catch (...) {
        roll_back();
        throw;
    }
}

}  // namespace

void VisitBatch::reserve(std::size_t rows) {
    entries_.reserve(rows);
    text_.reserve(rows * 48);
}

void VisitBatch::add(qint64 patient_id, const std::optional<QString>& work_date, const QString& work_time,
                     const QString& notes, WholeNumber fees, WholeNumber paid, const QString& payment_mode,
                     std::size_t row) {
    const std::size_t start = text_.size();
    Entry e{.patient_id = patient_id,
            .fees = fees.value,
            .paid = paid.value,
            .offset = start,
            .row = static_cast<std::uint32_t>(row),
            .has_date = work_date.has_value(),
            .fees_fit = fees.fits,
            .paid_fit = paid.fits};
    std::size_t mark = start;
    if (work_date) append_utf8(text_, *work_date);
    e.date_len = length_since(text_, mark);
    mark = text_.size();
    append_utf8(text_, work_time);
    e.time_len = length_since(text_, mark);
    mark = text_.size();
    append_utf8(text_, notes);
    e.notes_len = length_since(text_, mark);
    mark = text_.size();
    append_utf8(text_, payment_mode);
    e.mode_len = length_since(text_, mark);
    entries_.push_back(e);
}

std::size_t VisitBatch::memory_bytes() const {
    return entries_.capacity() * sizeof(Entry) + text_.capacity();
}

void store_visit_batch(const VisitBatch& batch, const BatchTuning& tuning) {
    if (server::active()) {
        store_on_server(batch);
        return;
    }
    const std::unique_ptr<SQLite::Database> db = database::get_connection();
    if (tuning.cache_kib > 0) db->exec("PRAGMA cache_size=-" + std::to_string(tuning.cache_kib));
    // Rolls back in its destructor unless committed, indexes included. The
    // write lock is taken at once, so no other writer can slip in between the
    // look at the indexes and the first insert.
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);

    std::vector<IndexDef> indexes;
    if (tuning.rebuild_indexes && worth_rebuilding(*db, batch.size())) {
        indexes = visit_indexes(*db);
        for (const IndexDef& index : indexes) db->exec("DROP INDEX " + quoted(index.name));
    }

    const StatementPtr insert = prepare(*db,
                                        "INSERT INTO workdone (patient_id, work_date, work_time, notes,"
                                        " fees, paid, payment_mode) VALUES (?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* s = insert.get();
    for (const VisitBatch::Entry& e : batch.entries()) {
        if (!e.fees_fit) throw too_large(e, "fees");
        if (!e.paid_fit) throw too_large(e, "paid");
        const char* text = batch.text(e.offset);
        sqlite3_bind_int64(s, 1, e.patient_id);
        if (e.has_date)
            bind_text(s, 2, text, e.date_len);
        else
            sqlite3_bind_null(s, 2);
        text += e.date_len;
        bind_text(s, 3, text, e.time_len);
        text += e.time_len;
        bind_text(s, 4, text, e.notes_len);
        text += e.notes_len;
        sqlite3_bind_int64(s, 5, e.fees);
        sqlite3_bind_int64(s, 6, e.paid);
        bind_text(s, 7, text, e.mode_len);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) throw SQLite::Exception(db->getHandle(), rc);
    }

    for (const IndexDef& index : indexes) db->exec(index.sql);
    transaction.commit();
    database::copy_log_back(*db);
}

}  // namespace import_access
