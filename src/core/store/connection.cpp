#include "core/store/connection.h"

#include "core/store/database.h"
#include "core/store/dialect.h"
#include "core/store/local_changes.h"
#include "core/store/server.h"
#include "core/store/unconfirmed_writes.h"
#include "core/store/write_token.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sqlite3.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace database {
namespace {

QVariant column_value(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return QVariant::fromValue<qint64>(column.getInt64());
        case SQLITE_FLOAT:
            return column.getDouble();
        case SQLITE_TEXT:
            return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
        default:
            return {};
    }
}

QStringList column_names(SQLite::Statement& statement) {
    QStringList names;
    for (int i = 0; i < statement.getColumnCount(); ++i)
        names << QString::fromUtf8(statement.getColumnName(i));
    return names;
}

// The names are made once per statement and shared by its rows: a long
// result then costs an allocation per row and per text, not per column.
Row read_row(SQLite::Statement& statement, const QStringList& names) {
    Row row;
    row.reserve(static_cast<std::size_t>(names.size()));
    for (int i = 0; i < names.size(); ++i) row.append(names[i], column_value(statement.getColumn(i)));
    return row;
}

// Whether a statement changes the database, as SQLite itself judges it
// (SQLiteCpp keeps its own prepared handle to itself).
bool writes(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
    const bool read_only = sqlite3_stmt_readonly(statement) != 0;
    sqlite3_finalize(statement);
    return !read_only;
}

}  // namespace

std::unique_ptr<SQLite::Database> get_connection() {
    auto db = std::make_unique<SQLite::Database>(get_db_path().toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA cache_size=-32000");
    return db;
}

void bind_all(SQLite::Statement& statement, const Params& params) {
    int index = 1;
    for (const QVariant& v : params) {
        if (v.isNull()) {
            statement.bind(index);
        } else {
            switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::Long:
                case QMetaType::Short:
                    statement.bind(index, static_cast<int64_t>(v.toLongLong()));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    statement.bind(index, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray bytes = v.toByteArray();
                    statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
                    break;
                }
                default:
                    statement.bind(index, v.toString().toStdString());
                    break;
            }
        }
        ++index;
    }
}

Row read_row(SQLite::Statement& statement) {
    return read_row(statement, column_names(statement));
}

namespace {

// Opening a connection is cheap; filling its page cache again for every
// operation is not (a search reads the whole register). So a session's
// connection is kept for the same thread's next session on the same database
// file instead of being closed. Every session still ends its own transaction,
// and a connection is kept only when no transaction is open on it.
struct IdleConnection {
    QString path;
    FileIdentity file;
    std::unique_ptr<SQLite::Database> db;
};

IdleConnection& idle_connection() {
    thread_local IdleConnection idle;
    return idle;
}

// The server's connections are kept the same way, one per thread and server,
// but in one list that the program empties at its exit. A thread's own
// leftovers (thread_local) are let go after QThread::wait() has already
// returned to whoever waited for it; closing a TLS connection there could run
// while the exiting process has cleaned up the TLS library under it. The list
// and its lock are never destroyed, for the same reason.
struct IdleServerConnection {
    QByteArray conninfo;
    std::unique_ptr<pg::Connection> conn;
};

struct KeptServerConnections {
    std::mutex mutex;
    std::map<const void*, IdleServerConnection> by_thread;
};

KeptServerConnections& kept_server_connections() {
    static auto* kept = new KeptServerConnections;
    return *kept;
}

// Closes the connections still kept, while holding the lock, so that the exit
// waits for a thread that is closing its own meanwhile.
void close_kept_at_exit() {
    KeptServerConnections& kept = kept_server_connections();
    const std::lock_guard lock(kept.mutex);
    kept.by_thread.clear();
}

// Each thread's place in the list, given up (its connection closed) when the
// thread ends, unless the exit has closed it first.
struct ServerConnectionPlace {
    ~ServerConnectionPlace() {
        KeptServerConnections& kept = kept_server_connections();
        const std::lock_guard lock(kept.mutex);
        kept.by_thread.erase(this);
    }
};

const void* server_connection_place() {
    thread_local ServerConnectionPlace place;
    return &place;
}

// The thread's kept connection to `conninfo`, if it is still sound; one to
// another server is closed.
std::unique_ptr<pg::Connection> take_kept_server_connection(const QByteArray& conninfo) {
    const void* place = server_connection_place();
    KeptServerConnections& kept = kept_server_connections();
    IdleServerConnection idle;
    {
        const std::lock_guard lock(kept.mutex);
        const auto it = kept.by_thread.find(place);
        if (it == kept.by_thread.end()) return nullptr;
        idle = std::move(it->second);
        kept.by_thread.erase(it);
    }
    if (idle.conn && idle.conninfo == conninfo && idle.conn->healthy()) return std::move(idle.conn);
    return nullptr;
}

void keep_server_connection(const QByteArray& conninfo, std::unique_ptr<pg::Connection> conn) {
    const void* place = server_connection_place();
    KeptServerConnections& kept = kept_server_connections();
    std::unique_ptr<pg::Connection> replaced;
    const std::lock_guard lock(kept.mutex);
    // Registered after a connection exists, so after the TLS library's own exit
    // handler: handlers run in reverse order, and this one closes first.
    static const bool registered = [] { return std::atexit(close_kept_at_exit) == 0; }();
    (void)registered;
    IdleServerConnection& slot = kept.by_thread[place];
    replaced = std::move(slot.conn);
    slot.conninfo = conninfo;
    slot.conn = std::move(conn);
}

// The schema made at start: how to make it, and the tables and indexes it has.
struct MadeSchema {
    void (*make)(Session&) = nullptr;
    QStringList objects;
};

std::mutex schema_mutex;
MadeSchema made_schema;

MadeSchema schema_made() {
    const std::lock_guard lock(schema_mutex);
    return made_schema;
}

// Whether the file is an older installation's records (it holds the register's
// own tables) lacking a table or index of the schema made at start. A file
// without the register's tables is damaged, not old: nothing hides that.
bool lacks_schema(SQLite::Database& db, const QStringList& objects) {
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
    QSet<QString> present;
    while (names.executeStep()) present.insert(QString::fromStdString(names.getColumn(0).getString()));
    for (const char* register_table : {"patients", "workdone"})
        if (!present.contains(QLatin1String(register_table))) return false;
    for (const QString& name : objects)
        if (!present.contains(name)) return true;
    return false;
}

QByteArray server_conninfo(const server::Settings& settings) {
    return server::conninfo(settings);
}

std::unique_ptr<pg::Connection> connect_server(const QByteArray& conninfo) {
    auto made = std::make_unique<pg::Connection>(conninfo);
    unconfirmed_writes::server_answers();  // writes whose answer was lost are asked about now
    return made;
}

// The table a writing statement changes, for the change notice. Reads (most
// statements, a search on every keystroke) are told by their first letter.
QString written_table(const char* sql) {
    while (*sql == ' ' || *sql == '\n' || *sql == '\t') ++sql;
    const char first = static_cast<char>(*sql & ~0x20);  // upper case for letters
    if (first != 'I' && first != 'U' && first != 'D') return {};
    static const QRegularExpression target(
        QStringLiteral("^\\s*(?:INSERT\\s+(?:OR\\s+\\w+\\s+)?INTO|UPDATE|DELETE\\s+FROM)\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = target.match(QString::fromUtf8(sql));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool starts_writing(const char* sql) {
    return !written_table(sql).isEmpty();
}

}  // namespace

QString server_lost_message(bool saving, bool silent) {
    const QString what = silent ? QStringLiteral("The clinic server is not answering.")
                                : QStringLiteral("The clinic server cannot be reached.");
    return saving ? what + QStringLiteral(" Your last change was not saved.") : what;
}

pg::Error server_lost(const pg::Error& cause, bool saving) {
    const std::string details = cause.details().empty() ? std::string(cause.what()) : cause.details();
    return pg::Error(server_lost_message(saving, cause.silent()).toStdString(), true, cause.sqlstate(),
                     details);
}

std::unique_ptr<pg::Connection> connect_to_server() {
    const auto settings = server::current();
    if (!settings) throw std::logic_error("no clinic server chosen");
    try {
        return connect_server(server_conninfo(*settings));
    } catch (const pg::Error& e) {
        if (e.lost()) throw server_lost(e, true);  // a bulk load
        throw;
    }
}

QString desk_id() {
    static const QString id = QString::number(QRandomGenerator::global()->generate64(), 36);
    return id;
}

void make_schema_on_open(void (*make)(Session&), QStringList objects) {
    const std::lock_guard lock(schema_mutex);
    made_schema = {make, std::move(objects)};
}

FileIdentity FileIdentity::of(const QString& path) {
#ifdef Q_OS_WIN
    // A file held open there can still be overwritten in place (a backup
    // copied over it); its size and times tell.
    const QFileInfo info(path);
    if (!info.exists()) return {};
    const auto ns = [](const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() * 1000000 : 0; };
    return {.exists = true,
            .size = info.size(),
            .modified_ns = ns(info.lastModified()),
            .changed_ns = ns(info.birthTime())};
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {.exists = true,
            .device = static_cast<quint64>(st.st_dev),
            .inode = static_cast<quint64>(st.st_ino),
            .size = static_cast<qint64>(st.st_size),
            .modified_ns = ns(st.st_mtim),
            .changed_ns = ns(st.st_ctim)};
#endif
}

Session::Session() {
    if (const auto settings = server::current()) {
        conninfo_ = server_conninfo(*settings);
        // Otherwise connected at the first statement, which tells whether a failure cost a change.
        pg_ = take_kept_server_connection(conninfo_);
        return;
    }
    IdleConnection& idle = idle_connection();
    path_ = get_db_path();
    if (idle.db) {
        // The kept connection's page cache holds the file as the last session
        // left it. A file deleted, replaced, or overwritten in place since (a
        // backup copied over it) is another database: reading it through that
        // cache gives stale rows, and writing would put them back into it.
        seen_ = FileIdentity::of(path_);
        if (idle.path == path_ && idle.file == seen_) {
            db_ = std::move(idle.db);
            return;
        }
        idle.db.reset();
    }
    // Taken before the file is opened: a file that changes in between then
    // differs at the end, and the connection is not kept.
    seen_ = FileIdentity::of(path_);
    db_ = get_connection();
    if (seen_.exists)
        if (const MadeSchema schema = schema_made(); schema.make && lacks_schema(*db_, schema.objects))
            schema.make(*this);
}

Session::Session(const QString& file) : path_(file), keep_(false) {
    db_ = std::make_unique<SQLite::Database>(file.toStdString(), SQLite::OPEN_READWRITE, 5000);
    db_->exec("PRAGMA foreign_keys = ON");
}

Session::Session(const server::Settings& settings) : keep_(false) {
    conninfo_ = server_conninfo(settings);
    try {
        pg_ = connect_server(conninfo_);
    } catch (const pg::Error& e) {
        if (e.lost()) throw server_lost(e, false);
        throw;
    }
}

Session::~Session() {
    if (server()) {
        if (!pg_) return;
        if (in_transaction_) {
            try {
                pg_->exec("ROLLBACK");
            } catch (...) {
                return;  // the connection closes; the server discards the transaction with it
            }
        }
        if (!keep_ || !pg_->healthy()) return;
        keep_server_connection(conninfo_, std::move(pg_));
        return;
    }
    if (in_transaction_) {
        try {
            db_->exec("ROLLBACK");
        } catch (...) {
            return;  // the connection closes; SQLite discards the transaction with it
        }
    }
    if (!keep_) return;
    if (!sqlite3_get_autocommit(db_->getHandle())) return;
    // Taken after this session's own commit and its copy into the file. A
    // session that stored nothing leaves the file as it found it; if it has
    // changed meanwhile, this connection may have read it half old, half new.
    const FileIdentity file = FileIdentity::of(path_);
    if (!file.valid() || (!committed_ && !(file == seen_))) return;
    IdleConnection& idle = idle_connection();
    idle.path = path_;
    idle.file = file;
    idle.db = std::move(db_);
}

SQLite::Database& Session::db() {
    if (!db_) throw std::logic_error("no database file on a server session");
    return *db_;
}

// Runs a statement on the server. A kept connection can have died while it
// waited (the server restarted): when nothing has run on it in this session,
// it is replaced and the statement sent once more. A lost connection then
// reads as the message every action shows.
template <class F>
auto Session::on_server(F&& statement) {
    try {
        if (!pg_) pg_ = connect_server(conninfo_);
        try {
            auto result = statement();
            sent_ = true;
            return result;
        } catch (const pg::Error& e) {
            // A server gone silent is not tried again: that would wait as long once more.
            if (!e.lost() || e.silent() || sent_ || in_transaction_) throw;
            pg_ = connect_server(conninfo_);
            auto result = statement();
            sent_ = true;
            return result;
        }
    } catch (const pg::Error& e) {
        if (e.lost()) throw server_lost(e, saving_);
        throw;
    }
}

pg::Connection& Session::connected() {
    if (!server()) throw std::logic_error("no clinic server on a file session");
    if (!pg_) {
        try {
            pg_ = connect_server(conninfo_);
        } catch (const pg::Error& e) {
            if (e.lost()) throw server_lost(e, saving_);
            throw;
        }
    }
    return *pg_;
}

void Session::note_written(const char* sql) {
    const QString table = written_table(sql);
    if (!table.isEmpty() && !written_.contains(table)) written_ << table;
}

Rows Session::query(const char* sql, const Params& params) {
    if (server()) {
        if (starts_writing(sql)) {
            begin_write();
            note_written(sql);
        }
        return on_server([&] { return pg_->query(dialect::for_server(sql), params); });
    }
    SQLite::Statement statement(*db_, sql);
    bind_all(statement, params);
    const QStringList names = column_names(statement);
    Rows rows;
    while (statement.executeStep()) rows.push_back(read_row(statement, names));
    return rows;
}

std::optional<Row> Session::query_one(const char* sql, const Params& params) {
    if (server()) {
        Rows rows = query(sql, params);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    }
    SQLite::Statement statement(*db_, sql);
    bind_all(statement, params);
    // An INSERT ... RETURNING reads its new row back: it writes, so it belongs to the transaction.
    if (!in_transaction_ && writes(db_->getHandle(), sql)) begin_write();
    if (in_transaction_) note_written(sql);
    if (!statement.executeStep()) return std::nullopt;
    return read_row(statement);
}

int Session::write(const char* sql, const Params& params) {
    if (server()) {
        begin_write();
        note_written(sql);
        return on_server([&] { return pg_->write(dialect::for_server(sql), params); });
    }
    SQLite::Statement statement(*db_, sql);
    bind_all(statement, params);
    begin_write();
    note_written(sql);
    return statement.exec();
}

void Session::exec_raw(const char* sql) {
    if (server()) {
        on_server([&] {
            pg_->exec(dialect::for_server(sql));
            return 0;
        });
        return;
    }
    db_->exec(sql);
}

void Session::begin_write() {
    if (in_transaction_) return;
    saving_ = true;
    if (server()) {
        on_server([&] {
            pg_->exec("BEGIN");
            return 0;
        });
        in_transaction_ = true;
        return;
    }
    db_->exec("BEGIN DEFERRED");
    in_transaction_ = true;
}

qint64 Session::last_insert_rowid() const {
    if (server()) {
        if (!pg_) return 0;
        const Rows rows = pg_->query("SELECT lastval() AS id");
        return rows.empty() ? 0 : rows.front().integer(QStringLiteral("id"));
    }
    return db_->getLastInsertRowid();
}

void Session::commit() {
    if (!in_transaction_) return;
    if (server()) {
        // The live records' writes carry a token of their own, stored with them: a
        // commit whose answer is lost can be looked up once the server answers.
        const QByteArray token = keep_ ? write_token::make() : QByteArray();
        bool sent = false;
        int pid = 0;
        qint64 sent_at_ms = 0;
        try {
            if (!written_.isEmpty())
                pg_->query(dialect::for_server(dialect::notify_change()),
                           {desk_id() + QLatin1Char('|') + written_.join(QLatin1Char(','))});
            pid = pg_->backend_pid();
            if (token.isEmpty()) {
                sent = true;
                pg_->exec("COMMIT");
            } else {
                // One round trip: the token's own characters are letters and digits only.
                const QByteArray sql = write_token::insert(token) + "; COMMIT";
                sent = true;
                sent_at_ms = QDateTime::currentMSecsSinceEpoch();
                switch (write_token::testing::cut()) {
                    case write_token::testing::Cut::AfterCommit:
                        pg_->cut_after(sql);
                        break;
                    case write_token::testing::Cut::BeforeCommit:
                        pg_->cut_after("SELECT 1");
                        break;
                    case write_token::testing::Cut::No:
                        break;
                }
                pg_->exec(sql);
            }
        } catch (const pg::Error& e) {
            if (!e.lost()) throw;
            // A commit whose answer never came may or may not have been stored.
            if (sent && !token.isEmpty()) {
                if (write_token::testing::cut() != write_token::testing::Cut::No)
                    write_token::testing::after_cut();
                const qint64 since = QDateTime::currentMSecsSinceEpoch() - sent_at_ms;
                switch (write_token::look_up(conninfo_, token, pid, since)) {
                    case write_token::Found::Stored:
                        pg_.reset();
                        in_transaction_ = false;
                        committed_ = true;
                        write_token::confirmed();
                        return;
                    case write_token::Found::NotStored:
                        break;
                    case write_token::Found::Unknown:
                        // Asked again once the server answers; the desk is told then.
                        unconfirmed_writes::keep(token, pid, sent_at_ms);
                        throw unconfirmed_writes::lost(e);
                }
            }
            throw server_lost(e, true);
        }
        in_transaction_ = false;
        committed_ = true;
        if (keep_) local_changes::_committed(written_);
        return;
    }
    db_->exec("COMMIT");
    in_transaction_ = false;
    committed_ = true;
    copy_log_back(*db_);
    // The thread's own database only: a copy being prepared elsewhere is no view's.
    if (keep_) local_changes::_committed(written_);
}

void copy_log_back(SQLite::Database& db) noexcept {
    // Best effort: the change is committed either way, and the next commit tries again.
    try {
        db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (...) {
    }
}

}  // namespace database
