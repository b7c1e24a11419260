/*
 * Copies the live SQLite database to a file, checks such a copy and puts one back. snapshot_live()
 * holds one read transaction while it copies pages, check_copy() opens the result without touching
 * it, and restore_into_live() writes it over the live database through SQLite, or swaps the file
 * when the live one cannot be opened. The id marks can be read from one database and raised in
 * another, so that ids already given out are not used again. For a session on a server, the id
 * functions hand over to server_db.
 */
#include "core/backup/database.h"

#include "core/backup/database_state.h"
#include "core/backup/server_database.h"
#include "core/store/connection.h"
#include "core/store/database.h"
#include "core/store/server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <sqlite3.h>

namespace backup::db {
namespace {

// Cancelling and progress are handled between steps, so this sets how soon either is noticed. With
// pages of 4096 bytes a step is 4 MiB.
constexpr int pages_per_step = 1024;

// A raw connection that closes itself.
struct Handle {
    // SQLite usually sets this even when opening fails, so error() can still give the reason and
    // the destructor must still close it. Closing null does nothing.
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

void exec(sqlite3* db, const char* sql, const QString& what) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, as `message` is SQLite's own memory.
        const QString reason = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw BackupError(QStringLiteral("%1: %2").arg(what, reason));
    }
}

// Opens a file for reading only, as it is: no lock, no journal, nothing written beside it.
void open_unchanged(const QString& path, Handle& h) {
    // Encoding the path keeps a character such as ? or # in a folder name from ending it early.
    // With immutable=1 SQLite takes no locks and ignores any log beside the file, so the file must
    // be complete and must not change while open.
    const QByteArray uri = QUrl::fromLocalFile(QDir(path).absolutePath()).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        throw BackupError(QStringLiteral("Cannot open the database copy %1: %2")
                              .arg(QDir::toNativeSeparators(path), h.error()));
}

// Throws Damaged with the engine's words when the tables cannot be read.
Counts read_counts(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT (SELECT COUNT(*) FROM patients), (SELECT COUNT(*) FROM workdone)";
    // A missing table fails here, while a damaged page may show only when stepping; both end as
    // Damaged.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw Damaged(QString::fromUtf8(sqlite3_errmsg(db)));
    Counts counts;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        counts.patients = sqlite3_column_int64(statement, 0);
        counts.visits = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) throw Damaged(QString::fromUtf8(sqlite3_errmsg(db)));
    return counts;
}

// An empty result means that nothing was found. Only the first row is read: it is either "ok" or
// the first problem. A failure to run the check comes back as a message too.
QString first_quick_check_message(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    QString message;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        message = QString::fromUtf8(text ? text : "");
        if (message == QLatin1String("ok")) message.clear();
    } else {
        message = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    return message;
}

}  // namespace

Counts snapshot_live(const QString& target, Cancel cancel, const PageProgress& progress, QByteArray* stamp) {
    auto source = database::get_connection();
    sqlite3* src = source->getHandle();
    // The stamp is taken with the writers held off, and the read begins before they go on.
    std::optional<WriteHold> hold;
    if (stamp) {
        // When the hold is not obtained the stamp is left empty and the snapshot still goes ahead.
        hold.emplace();
        *stamp = hold->held() ? live_stamp() : QByteArray();
    }
    // One read transaction for the counts and every page: the snapshot is one
    // moment, while other connections go on writing to the log.
    exec(src, "BEGIN", QStringLiteral("Cannot read the database"));
    // Ends the read on each way out, exceptions included. It is declared after `source`, so it
    // runs before the connection goes.
    struct EndRead {
        sqlite3* db;
        ~EndRead() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } end_read{src};
    // BEGIN alone does not start a read in SQLite; the first SELECT does. It must therefore come
    // before the hold is released, or a write could slip in between the stamp and the snapshot.
    exec(src, "SELECT COUNT(*) FROM sqlite_master", QStringLiteral("Cannot read the database"));
    hold.reset();
    // Read inside the same transaction, so the counts match the pages copied below.
    Counts counts = read_counts(src);

    files::count_write(target);
    Handle dest;
    if (sqlite3_open_v2(target.toUtf8().constData(), &dest.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        throw WriteError(
            QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(target), dest.error()));
    // Spares the waits for the disk while copying. The copy is not certain to survive a power cut
    // until something flushes it.
    exec(dest.db, "PRAGMA synchronous=OFF", QStringLiteral("Cannot write the database copy"));

    sqlite3_backup* copy = sqlite3_backup_init(dest.db, "main", src, "main");
    if (!copy) throw BackupError(QStringLiteral("Cannot copy the database: %1").arg(dest.error()));
    int rc = SQLITE_OK;
    // SQLITE_OK means that pages remain. Busy and locked are passing states, tried again after 50
    // ms until the caller cancels; any other code ends the loop, and only SQLITE_DONE is success.
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (cancel && cancel->load()) {
            sqlite3_backup_finish(copy);
            throw Cancelled();
        }
        rc = sqlite3_backup_step(copy, pages_per_step);
        if (progress)
            progress(sqlite3_backup_pagecount(copy) - sqlite3_backup_remaining(copy),
                     sqlite3_backup_pagecount(copy));
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) QThread::msleep(50);
    }
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        throw BackupError(
            QStringLiteral("Cannot copy the database: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    // The copy takes the live file's log mode; make it a plain file that opens on its own.
    exec(dest.db, "PRAGMA journal_mode=DELETE", QStringLiteral("Cannot write the database copy"));
    return counts;
}

// The structure is checked first, then the tables are counted, so a file that is sound but lacks
// them is also reported as Damaged.
Counts check_copy(const QString& path) {
    Handle h;
    open_unchanged(path, h);
    const QString message = first_quick_check_message(h.db);
    if (!message.isEmpty()) throw Damaged(message);
    return read_counts(h.db);
}

// The second path is empty when there is no log. Recent changes may be only in the log, so the
// first file alone may not be the whole database.
std::pair<QString, QString> live_files() {
    const QString path = database::get_db_path();
    const QString log = path + QStringLiteral("-wal");
    return {path, QFileInfo(log).isFile() ? log : QString()};
}

namespace {

// Puts `source` in place of a live file that cannot be opened: its log goes
// first (it belongs to the damaged file), then a whole copy is renamed over it.
void replace_live_file(const QString& source) {
    const QString live = database::get_db_path();
    const QString incoming = live + QStringLiteral(".restoring");
    // A leftover of an earlier attempt would be in the way of the new copy.
    QFile::remove(incoming);
    files::copy_hashed(source, incoming, {}, nullptr, {});
    // The copy is complete and on disk before anything live is touched, so a failure up to here
    // leaves the old files as they were.
    files::flush_to_disk(QFileInfo(live).absolutePath(), {incoming});
    for (const char* suffix : {"-wal", "-shm"}) {
        QFile log(live + QLatin1String(suffix));
        if (log.exists() && !log.remove())
            throw WriteError(QStringLiteral("Cannot remove %1: %2")
                                 .arg(QDir::toNativeSeparators(log.fileName()), log.errorString()));
    }
    std::error_code error;
    // Replaces an existing file, which QFile::rename() refuses to do. The copy lies in the same
    // folder, so this is a change of name and not another copying.
    std::filesystem::rename(std::filesystem::path(incoming.toStdU16String()),
                            std::filesystem::path(live.toStdU16String()), error);
    if (error)
        throw WriteError(QStringLiteral("Cannot replace %1: %2")
                             .arg(QDir::toNativeSeparators(live), QString::fromStdString(error.message())));
}

}  // namespace

// The source is opened first, so a copy that cannot be opened stops the restore before the live
// database is touched. `may_replace_file` allows the swap of files, used only when no live
// connection can be made.
void restore_into_live(const QString& source, bool may_replace_file) {
    Handle src;
    open_unchanged(source, src);
    std::unique_ptr<SQLite::Database> live;
    try {
        live = database::get_connection();
    } catch (const std::exception& e) {
        if (!may_replace_file)
            throw BackupError(
                QStringLiteral("The database %1 cannot be opened (%2). Close Tuskvale and start it "
                               "again: it then offers to restore a backup.")
                    .arg(QDir::toNativeSeparators(database::get_db_path()), QString::fromUtf8(e.what())));
        replace_live_file(source);
        return;
    }
    sqlite3_backup* copy = sqlite3_backup_init(live->getHandle(), "main", src.db, "main");
    if (!copy)
        throw BackupError(QStringLiteral("Cannot restore the database: %1")
                              .arg(QString::fromUtf8(sqlite3_errmsg(live->getHandle()))));
    // All pages in one step: one write transaction on the live database.
    const int rc = sqlite3_backup_step(copy, -1);
    // Finishing an incomplete copy rolls it back, so when the step fails, even because the
    // database is busy, the live data stays as it was. Nothing is retried here.
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        throw BackupError(
            QStringLiteral("Cannot restore the database: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    database::copy_log_back(*live);
}

// An empty text means no problem. A database that cannot be opened is reported through the text as
// well, not by an exception.
QString quick_check_live() {
    if (server::active()) return {};  // nothing of the file is in use
    try {
        auto live = database::get_connection();
        return first_quick_check_message(live->getHandle());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Pairs of offset and length in the file's header: {24, 4} is bytes 24 to 27. Files with the same
// rows can differ in these bytes, because they follow the writes made and not only the contents.
std::vector<std::pair<qint64, qint64>> counter_bytes() {
    // File change counter, schema cookie, version-valid-for number.
    return {{24, 4}, {40, 4}, {92, 4}};
}

IdMarks id_marks(database::Session& s) {
    if (s.server()) return server_db::id_marks(s);
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table. Without it the query
    // below would fail, so no marks are returned.
    IdMarks marks;
    // AUTOINCREMENT keeps each table's largest id here, deleted rows included.
    if (!s.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'"))
        return marks;
    for (const Row& row : s.query("SELECT name, seq FROM sqlite_sequence"))
        marks.emplace_back(row.text(QStringLiteral("name")), row.integer(QStringLiteral("seq")));
    return marks;
}

void raise_id_marks(database::Session& s, const IdMarks& marks) {
    if (s.server()) return server_db::raise_id_marks(s, marks);
    for (const auto& [table, mark] : marks) {
        // A table that this database does not have is skipped, as a mark for it would serve
        // nothing.
        if (!s.query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table})) continue;
        // Marks only go up: with a mark of 120, a stored 95 becomes 120 and a stored 130 stays. A
        // table that has had no insert yet has no row here, so one is added.
        if (s.query_one("SELECT 1 FROM sqlite_sequence WHERE name = ?", {table}))
            s.write("UPDATE sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?", {mark, table, mark});
        else
            s.write("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", {table, mark});
    }
}

}  // namespace backup::db
