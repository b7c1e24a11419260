#pragma once
// The data store's connection rule, for the store itself and the importers:
// a thread's kept connection, sessions that write in one deferred transaction,
// and values bound from QVariant. Screens use core/store/database.h instead.

#include "core/store/pg.h"
#include "core/store/row.h"
#include "core/store/server.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace database {

using Params = std::vector<QVariant>;

// An open connection: 5 s busy wait, foreign keys on, WAL, synchronous NORMAL,
// a 32,000 KiB page cache.
std::unique_ptr<SQLite::Database> get_connection();

// Binds QVariant values (null, integers, reals, text, bytes) to a statement, from index 1.
void bind_all(SQLite::Statement& statement, const Params& params);
// The current result row of a statement, keyed by column name.
Row read_row(SQLite::Statement& statement);

// Which file a path names and how it stands: the file itself (device and
// inode where the system has them), its size and its modification and
// status-change times. Two equal identities taken at two moments say that the
// file was neither replaced nor rewritten in place between them.
struct FileIdentity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified_ns = 0;
    qint64 changed_ns = 0;
    static FileIdentity of(const QString& path);
    bool valid() const { return exists; }
    bool operator==(const FileIdentity&) const = default;
};

// The message every action shows when the clinic server cannot be reached:
// "The clinic server cannot be reached." (or "… is not answering." when it
// went silent), with "Your last change was not saved." when the action was saving.
QString server_lost_message(bool saving = true, bool silent = false);
// The same as a failure, libpq's own words (from `cause`) kept as its details.
pg::Error server_lost(const pg::Error& cause, bool saving);
// A connection of its own to the clinic server this run keeps its records on
// (for a bulk load), never kept for a session. Throws when none is chosen, and
// the message above when it cannot be reached.
std::unique_ptr<pg::Connection> connect_to_server();
// This desk's mark on the change notices it sends (the same for the process's life).
QString desk_id();

// One operation on one connection. Reads run outside a transaction; a
// deferred transaction begins right before the first writing statement.
// commit() ends it; a Session destroyed without commit() rolls it back. The
// connection, with no transaction left open, is then kept for the thread's
// next Session, which reuses it only while the database file stands exactly as
// this one left it (a file copied over it meanwhile is opened afresh).
//
// With a clinic server chosen (core/store/server.h) the session runs on the
// thread's kept server connection instead: the same statements, translated
// once (core/store/dialect.h); a kept connection found dead on the session's
// first statement is replaced and the statement sent again, so a desk
// recovers by itself when the server returns. A session that wrote tells the
// other desks which tables changed, within its own transaction, and, once
// committed, this desk's views (core/store/local_changes.h).
class Session {
public:
    Session();
    // A session on another database file (a copy being prepared, say): the
    // same rules, on a connection of its own that is never kept, with the
    // file's journal mode left as it is.
    explicit Session(const QString& file);
    // A session on a given server (a copy being made there): a connection of
    // its own, never kept, with the session's rules.
    explicit Session(const server::Settings& settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Rows query(const char* sql, const Params& params = {});
    // The first row; a statement that writes (INSERT ... RETURNING) runs in the transaction.
    std::optional<Row> query_one(const char* sql, const Params& params = {});
    // A statement that changes rows; returns the number of rows it changed.
    int write(const char* sql, const Params& params = {});
    // A statement run as it is, outside any transaction (schema, pragmas).
    void exec_raw(const char* sql);
    // Begins the transaction now if none is open (for statements prepared by the caller).
    void begin_write();
    qint64 last_insert_rowid() const;
    void commit();
    // Whether this session has begun a transaction that it has not yet ended.
    bool in_transaction() const { return in_transaction_; }
    // Whether this session runs on the clinic server.
    bool server() const { return !conninfo_.isEmpty(); }
    SQLite::Database& db();
    pg::Connection& server_connection() { return connected(); }

private:
    template <class F>
    auto on_server(F&& statement);
    void note_written(const char* sql);
    // The server connection, made now when the session has none yet.
    pg::Connection& connected();

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<pg::Connection> pg_;
    QByteArray conninfo_;
    QStringList written_;  // tables this session changed, for this desk's views and the other desks
    bool sent_ = false;    // a statement has run on this session's connection
    bool saving_ = false;  // a statement that writes has been sent (or is being sent)
    QString path_;
    FileIdentity seen_;  // the database file as this session began
    bool in_transaction_ = false;
    bool committed_ = false;
    bool keep_ = true;  // whether the connection may serve the thread's next session
};

// Once the schema has been made at start, with these tables and indexes
// (`objects`), a connection opened afresh on an existing database file (a
// thread's first, or one that replaces a kept connection whose file has
// changed: a copy from an older installation put in place while the program
// runs) that lacks any of them runs `make(session)`, the schema's
// `CREATE ... IF NOT EXISTS`, so that file gets what it lacks.
void make_schema_on_open(void (*make)(Session&), QStringList objects);

// Copies the committed contents of the write-ahead log back into the database
// file. Connections are kept open, so no last close does it; after this a copy
// of the database file alone (a backup taken while the program runs) holds
// every committed change. Called after each commit.
void copy_log_back(SQLite::Database& db) noexcept;

// Runs `body(Session&)` under the connection rule and returns its result:
// commit when the body ends normally, rollback when an exception leaves it.
template <class F>
auto with_session(F&& body) {
    Session session;
    if constexpr (std::is_void_v<std::invoke_result_t<F, Session&>>) {
        body(session);
        session.commit();
    } else {
        auto result = body(session);
        session.commit();
        return result;
    }
}

}  // namespace database
